// Utf8: validation, lossy repair and encoding.

#include "Logic/Source/Utf8.hpp"

#include <cstdint>
#include <cstring>

namespace Logic::Utf8 {

// Tests, repairs and encodes UTF-8. ValidSequenceLengthAt judges the sequence at one offset, and
// both IsValidUtf8 and ToValidUtf8Lossy walk a text by its answer: the first gives up at a 0, the
// second writes a replacement and goes on. AppendUtf8 works apart from them and does not check its
// code point.
std::size_t ValidSequenceLengthAt(std::string_view bytes, std::size_t offset) {
  if (offset >= bytes.size()) return 0;
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[offset + i]); };
  const std::uint8_t lead = at(0);
  if (lead < 0x80) return 1;
  // The second byte's range depends on the lead: it rules out overlong
  // forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII. They reach the
  // final branch, as do stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the later bytes are read, or a sequence cut off by the end of the text would
  // be read past it.
  if (bytes.size() - offset < length) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((at(k) & 0xC0) != 0x80) return 0;
  return length;
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of ASCII, the bulk of every document, are taken eight bytes at a time.
    if (bytes.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      // The mask picks the top bit of each byte, so zero means eight ASCII bytes, whatever the
      // host's byte order.
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t length = ValidSequenceLengthAt(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string ToValidUtf8Lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = ValidSequenceLengthAt(bytes, i);
    if (length == 0) {
      text += kReplacement;
      // Moves on by a single byte, so good text right after a bad byte survives: E2 41 becomes
      // U+FFFD and "A", while a cut-off E2 82 becomes two replacements.
      ++i;
      continue;
    }
    text += bytes.substr(i, length);
    i += length;
  }
  return text;
}

void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    // The lead byte takes the bits above the low six: U+00E9 gives C3 A9.
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace Logic::Utf8
