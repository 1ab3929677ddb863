// JsonError.cpp: debug texts of JSON errors and of quoted fixed texts.

#include "Tracking/Source/Json/JsonError.hpp"

namespace Tracking::Json {

// Turns errors into one-line debug texts. ErrorText passes an empty string to WriteErrorText,
// which appends message, line and column in a fixed form and sends the message through
// AppendQuotedText, so that its quotes and control characters cannot break the literal.
void AppendQuotedText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass for a control character
    // below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out.append("\\\""); continue;
      case '\\': out.append("\\\\"); continue;
      case '\t': out.append("\\t"); continue;
      case '\n': out.append("\\n"); continue;
      case '\r': out.append("\\r"); continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      out.append("\\u{");
      if (byte >= 0x10) out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
      out.push_back('}');
      continue;
    }
    out.push_back(c);
  }
  out.push_back('"');
}

void WriteErrorText(const Error& error, std::string& out) {
  out.append("Error(");
  AppendQuotedText(out, error.Message);
  out.append(", line: ");
  out.append(std::to_string(error.Line));
  out.append(", column: ");
  out.append(std::to_string(error.Column));
  out.push_back(')');
}

std::string ErrorText(const Error& error) {
  std::string out;
  WriteErrorText(error, out);
  return out;
}

}  // namespace Tracking::Json
