#pragma once
// A small JSON tree for the built-in world generator: values are built in
// memory and written compactly with object keys in ascending byte order.
// Build-time only; single thread.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Tools::WorldJson {

class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Value() = default;
  static Value Bool(bool value);
  static Value Unsigned(std::uint64_t value);
  static Value Signed(std::int64_t value);
  // A number written exactly as given, e.g. "0.5".
  static Value Literal(std::string_view number);
  static Value Text(std::string_view text);
  static Value Array();
  static Value Object();

  // Object members; Set replaces an existing member of the same key.
  Value& Set(std::string_view key, Value value);
  // Array elements.
  Value& Append(Value value);

  std::string Write() const;

 private:
  void WriteTo(std::string& out) const;

  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  std::string text_;  // Number literal or string contents.
  std::vector<Value> elements_;
  std::map<std::string, Value> members_;  // std::string compares bytes as unsigned.
};

}  // namespace Tools::WorldJson
