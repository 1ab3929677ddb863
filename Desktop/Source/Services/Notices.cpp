// Notices: the built-in text and the command that reads it.

#include "Desktop/Source/Services/Notices.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"

#include <cassert>

namespace Desktop::Notices {

// Looks up the embedded notices text and hands a copy to the main window only, checking the label
// before the lookup. A missing file stops debug builds at the assert and reads as empty text where
// asserts are disabled.
std::string_view NoticesText() {
  const auto text = Platform::EmbeddedFiles::FindEmbeddedFile(NoticesFiles(), "Notices.txt");
  assert(text && "the build embeds Notices.txt");
  return text.value_or(std::string_view());
}

Logic::Expected<std::string> ReadLegalNotices(std::string_view window_label) {
  if (window_label != "main")
    return Logic::Fail(ErrorCodes::kCommandRejected, "Capture settings are restricted to the main window.");
  return std::string(NoticesText());
}

}  // namespace Desktop::Notices
