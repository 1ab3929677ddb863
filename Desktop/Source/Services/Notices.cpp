// Notices: the built-in text.

#include "Desktop/Source/Services/Notices.hpp"

#include <cassert>

namespace Desktop::Notices {

std::string_view NoticesText() {
  const auto text = Platform::EmbeddedFiles::FindEmbeddedFile(NoticesFiles(), "Notices.txt");
  assert(text && "the build embeds Notices.txt");
  return text.value_or(std::string_view());
}

}  // namespace Desktop::Notices
