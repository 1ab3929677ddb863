#pragma once
// JsonQuote: a text as a JSON string literal, in the one form every JSON
// this program writes uses: the JSON kit's writer, the hand-built JSON of the
// page bridge (the injected host script and the page's own requests).
// Header-only so the WebAssembly build needs no extra source. Pure.

#include <array>
#include <string>
#include <string_view>

namespace Logic::JsonQuote {

namespace Detail {

// 0: written as it is; 'u': \u00xx; else the letter after the backslash.
constexpr std::array<char, 256> MakeEscapes() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}
inline constexpr std::array<char, 256> kEscapes = MakeEscapes();

}  // namespace Detail

// Hands the literal of `text` to `append` (called with std::string_view
// pieces, the quotes included): `"` `\` \b \t \n \f \r escaped by letter,
// other control characters as \u00xx (lower-case hex), everything else ("/",
// DEL, non-ASCII) raw. Runs of plain bytes go out as one piece.
template <class Append>
void AppendJsonString(std::string_view text, Append&& append) {
  static constexpr char kHex[] = "0123456789abcdef";
  append(std::string_view("\""));
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char escape = Detail::kEscapes[byte];
    if (escape == 0) continue;
    append(text.substr(run, i - run));
    if (escape == 'u') {
      const char sequence[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
      append(std::string_view(sequence, 6));
    } else {
      const char sequence[2] = {'\\', escape};
      append(std::string_view(sequence, 2));
    }
    run = i + 1;
  }
  append(text.substr(run));
  append(std::string_view("\""));
}

// The literal of `text` as one string.
inline std::string QuoteJsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendJsonString(text, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace Logic::JsonQuote
