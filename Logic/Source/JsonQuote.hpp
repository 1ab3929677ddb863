#pragma once
// QuoteJsonString: a text as a JSON string literal, for the small hand-built
// JSON of the page bridge (the injected host script and the page's own
// requests). Header-only so the WebAssembly build needs no extra source. Pure.

#include <cstdio>
#include <string>
#include <string_view>

namespace Logic::JsonQuote {

// Escapes the quote, the backslash, \n, \r and \t, and every other control
// character below 0x20 as \u00xx; everything else, non-ASCII included, stays raw.
inline std::string QuoteJsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace Logic::JsonQuote
