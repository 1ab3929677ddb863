#pragma once
// AsciiText: ASCII-only case folding for names compared "in ASCII lower case"
// (file extensions, region codes, shortcut modifiers, HTTP header and host
// names). Pure; any thread.

#include <algorithm>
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

// True when both texts are equal once A-Z are taken as a-z.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace Logic::AsciiText
