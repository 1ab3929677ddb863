#pragma once
// Json::Error: the one error of the JSON kit (strict reader, lenient reader,
// record decoders) with its debug text. Plain value type; any thread.
//
//   Error("Duplicate JSON key", line: 3, column: 14)   // from the reader
//   Error("missing field `Region`", line: 0, column: 0) // from a record decoder
//
// Reader errors carry the 1-based line and column of the byte where the fault
// was found (columns count bytes). Decoder errors work on an already parsed
// value and carry line 0 and column 0.

#include <cstdint>
#include <string>
#include <string_view>

namespace Tracking::Json {

struct Error {
  std::string Message;
  uint64_t Line = 0;
  uint64_t Column = 0;

  friend bool operator==(const Error&, const Error&) = default;
};

// A decoder error: the message alone, no position.
inline Error DecodeError(std::string message) { return Error{std::move(message), 0, 0}; }

// Appends `text` as a double-quoted literal: `"` and `\` get a backslash,
// tab, line feed and carriage return become \t \n \r, every other control
// character (and DEL) becomes \u{xx} in lower-case hex. Other bytes, non-ASCII
// included, are copied. Shared by every debug text of the program.
void AppendQuotedText(std::string& out, std::string_view text);

// Appends `Error("message", line: L, column: C)`.
void WriteErrorText(const Error& error, std::string& out);
std::string ErrorText(const Error& error);

}  // namespace Tracking::Json
