// WorldJson: compact writer of the generator's JSON tree.

#include "Tools/Source/WorldJson.hpp"

#include <cstdio>

namespace Tools::WorldJson {

// Builds a JSON tree from factory-made values and writes it recursively into one string. Each
// factory sets the kind, and WriteTo uses only the storage belonging to that kind. Numbers are
// kept as text from the start, so 64-bit integers keep every digit. Set and Append return the
// value itself, which lets calls be chained.
Value Value::Bool(bool value) {
  Value result;
  result.kind_ = Kind::Bool;
  result.boolean_ = value;
  return result;
}

Value Value::Unsigned(std::uint64_t value) { return Literal(std::to_string(value)); }

Value Value::Signed(std::int64_t value) { return Literal(std::to_string(value)); }

// The text is not checked; the caller must pass a valid JSON number.
Value Value::Literal(std::string_view number) {
  Value result;
  result.kind_ = Kind::Number;
  result.text_ = number;
  return result;
}

Value Value::Text(std::string_view text) {
  Value result;
  result.kind_ = Kind::String;
  result.text_ = text;
  return result;
}

Value Value::Array() {
  Value result;
  result.kind_ = Kind::Array;
  return result;
}

Value Value::Object() {
  Value result;
  result.kind_ = Kind::Object;
  return result;
}

// The kind is not checked: members set on anything but an Object are stored yet never written.
Value& Value::Set(std::string_view key, Value value) {
  members_.insert_or_assign(std::string(key), std::move(value));
  return *this;
}

Value& Value::Append(Value value) {
  elements_.push_back(std::move(value));
  return *this;
}

std::string Value::Write() const {
  std::string out;
  WriteTo(out);
  return out;
}

namespace {

// Bytes from 0x20 up pass through unchanged, so UTF-8 input stays UTF-8.
void WriteString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

void Value::WriteTo(std::string& out) const {
  switch (kind_) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += boolean_ ? "true" : "false"; return;
    case Kind::Number: out += text_; return;
    case Kind::String: WriteString(out, text_); return;
    case Kind::Array: {
      out.push_back('[');
      for (std::size_t i = 0; i < elements_.size(); ++i) {
        if (i != 0) out.push_back(',');
        elements_[i].WriteTo(out);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      // The map iterates in key order, so insertion order never affects the output.
      for (const auto& [key, value] : members_) {
        if (!first) out.push_back(',');
        first = false;
        WriteString(out, key);
        out.push_back(':');
        value.WriteTo(out);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace Tools::WorldJson
