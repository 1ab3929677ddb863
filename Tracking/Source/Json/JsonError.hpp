#pragma once
// Json::Error: the one error of the JSON kit (strict reader, lenient reader,
// record decoders) with its debug text, and BytesError, what the byte-limited
// reader refuses. Plain value types; any thread.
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
#include <variant>

namespace Tracking::Json {

struct Error {
  std::string Message;
  uint64_t Line = 0;
  uint64_t Column = 0;

  friend bool operator==(const Error&, const Error&) = default;
};

// A decoder error: the message alone, no position.
inline Error DecodeError(std::string message) { return Error{std::move(message), 0, 0}; }

// More bytes than the limit of ParseJsonBytes, refused before any parsing.
struct TooManyBytes {
  friend bool operator==(const TooManyBytes&, const TooManyBytes&) = default;
};

// Why ParseJsonBytes refused its input: the byte limit, or the strict
// reader's error. Callers above the kit turn it into their own error.
using BytesError = std::variant<TooManyBytes, Error>;

// Appends `text` as a double-quoted literal: `"` and `\` get a backslash,
// tab, line feed and carriage return become \t \n \r, every other control
// character (and DEL) becomes \u{xx} in lower-case hex. Other bytes, non-ASCII
// included, are copied. Shared by every debug text of the program.
void AppendQuotedText(std::string& out, std::string_view text);

// Appends `Error("message", line: L, column: C)`.
void WriteErrorText(const Error& error, std::string& out);
std::string ErrorText(const Error& error);

}  // namespace Tracking::Json
