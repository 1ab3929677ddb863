#pragma once
// Utf8: the validity test of UTF-8 text, its lossy repair for display, and
// the encoder of one code point. Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace Logic::Utf8 {

// The byte length (1 to 4) of the well-formed sequence that starts at
// `offset`, or 0 when none starts there (a stray continuation byte, an
// overlong form, a surrogate, a code point past U+10FFFF, a cut-off sequence,
// or `offset` at or past the end).
std::size_t ValidSequenceLengthAt(std::string_view bytes, std::size_t offset);

// True when the bytes are well-formed UTF-8 (shortest forms, no surrogates,
// at most U+10FFFF). The empty text is valid.
bool IsValidUtf8(std::string_view bytes);

// The bytes with each one that starts no well-formed sequence replaced by
// U+FFFD; well-formed sequences stay as they are. For texts that must be shown
// whatever they hold, such as folder names.
std::string ToValidUtf8Lossy(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace Logic::Utf8
