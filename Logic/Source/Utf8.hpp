#pragma once
// Utf8: the validity test of UTF-8 text and the encoder of one code point.
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace Logic::Utf8 {

// True when the bytes are well-formed UTF-8 (shortest forms, no surrogates,
// at most U+10FFFF). The empty text is valid.
bool IsValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace Logic::Utf8
