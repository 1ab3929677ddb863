#pragma once
// AsciiText: ASCII-only case folding for names compared "in ASCII lower case"
// (file extensions, region codes, shortcut modifiers). Pure; any thread.

#include <string>
#include <string_view>

namespace Logic::AsciiText {

// `text` with A-Z turned into a-z; every other byte is kept.
inline std::string AsciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace Logic::AsciiText
