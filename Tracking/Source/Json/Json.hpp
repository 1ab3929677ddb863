#pragma once
// The strict JSON kit: the value type, the strict reader (stored documents,
// downloads, worker lines), the lenient reader (page arguments) and the
// compact writer. Pure functions and value types; any thread.
//
// Reading:
//
//   auto value = Json::ParseStrictJson(R"({"B":1,"A":[true,null,-3,2.5]})");
//   if (!value) return Json::ErrorText(value.error());  // Error("...", line: 1, column: 7)
//   const Json::Value* a = value->Find("A");          // members sorted by key
//   for (const Json::Member& member : *value->AsObject()) use(member.Key, member.Value);
//
// Writing (keys in the order the record's table gives, free values sorted):
//
//   std::string out;
//   Json::Writer writer(out);
//   writer.StartObject();
//   writer.Key("Format"); writer.String("Dravel.Sessions");
//   writer.Key("Version"); writer.Unsigned(4);
//   writer.Key("Evidence"); writer.Write(evidence);  // a Json::Value
//   writer.EndObject();
//   // out == {"Format":"Dravel.Sessions","Version":4,"Evidence":...}
//
// With a cap, `Json::Writer writer(out, limit)` stops appending as soon as the
// next piece would pass the cap; Overflowed() then tells the caller.
//
// Numbers: an integer literal that fits is kept exactly, as Unsigned (u64)
// when not negative, as Signed (i64) when negative; "-0" is the Unsigned 0.
// Everything else (a fraction, an exponent, an integer beyond 64 bits) is a
// finite Double; "-0.0" stays the Double -0.0. Doubles are written in the
// shortest form that reads back to the same double, with ".0" added when that
// form has neither "." nor an exponent, so a written double reads back as a
// double: 100.0 -> "100.0", 1e300 -> "1e+300", 1e-7 -> "1e-07".

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Json/JsonError.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Tracking::Json {

class Value;
struct Member;
using Array = std::vector<Value>;

// An object's members, kept in ascending byte order of their keys, each key
// once. Lookups are binary searches.
class Object {
 public:
  // Defined below, once Member is complete (clang needs that).
  Object();
  Object(const Object& other);
  Object(Object&& other) noexcept;
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object();
  // Sorts `members` by key. Keys must be distinct (asserted in debug builds).
  static Object FromMembers(std::vector<Member> members);

  size_t size() const;
  bool empty() const;
  const Member* begin() const;
  const Member* end() const;
  const Member& operator[](size_t index) const;

  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Inserts in key order; replaces the value when the key is present.
  void Set(std::string key, Value value);

  friend bool operator==(const Object&, const Object&);

 private:
  friend class JsonHandler;  // Places members it has put in key order itself.
  std::vector<Member> members_;  // Sorted by Key, unique.
};

enum class Kind : uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

// One JSON value. Numbers keep their exact kind (see the file comment).
class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool value) : data_(value) {}
  Value(uint64_t value) : data_(value) {}
  // A negative value is Signed; 0 and above are Unsigned.
  Value(int64_t value);
  Value(unsigned value) : Value(static_cast<uint64_t>(value)) {}
  Value(int value) : Value(static_cast<int64_t>(value)) {}
  Value(double value) : data_(value) {}
  Value(std::string value) : data_(std::move(value)) {}
  Value(std::string_view value) : data_(std::string(value)) {}
  Value(const char* value) : data_(std::string(value)) {}
  Value(Array value) : data_(std::move(value)) {}
  Value(Object value) : data_(std::move(value)) {}

  Kind GetKind() const { return static_cast<Kind>(data_.index()); }
  bool IsNull() const { return GetKind() == Kind::Null; }
  bool IsInteger() const { return GetKind() == Kind::Unsigned || GetKind() == Kind::Signed; }

  // Each returns nullptr when the value is of another kind.
  const bool* AsBool() const { return std::get_if<bool>(&data_); }
  const uint64_t* AsUnsigned() const { return std::get_if<uint64_t>(&data_); }
  const int64_t* AsSigned() const { return std::get_if<int64_t>(&data_); }  // always < 0
  const double* AsDouble() const { return std::get_if<double>(&data_); }
  const std::string* AsString() const { return std::get_if<std::string>(&data_); }
  const Array* AsArray() const { return std::get_if<Array>(&data_); }
  Array* AsArray() { return std::get_if<Array>(&data_); }
  const Object* AsObject() const { return std::get_if<Object>(&data_); }
  Object* AsObject() { return std::get_if<Object>(&data_); }

  // The member `key` of an object; nullptr for a missing key or a non-object.
  const Value* Find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object> data_;
};

struct Member {
  std::string Key;
  Json::Value Value;

  friend bool operator==(const Member&, const Member&) = default;
};

inline Object::Object() = default;
inline Object::Object(const Object& other) = default;
inline Object::Object(Object&& other) noexcept = default;
inline Object& Object::operator=(const Object& other) = default;
inline Object& Object::operator=(Object&& other) noexcept = default;
inline Object::~Object() = default;
inline size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline const Member* Object::begin() const { return members_.data(); }
inline const Member* Object::end() const { return members_.data() + members_.size(); }
inline const Member& Object::operator[](size_t index) const { return members_[index]; }
inline bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }
inline const Value* Value::Find(std::string_view key) const {
  const Object* object = AsObject();
  return object ? object->Find(key) : nullptr;
}

// Nesting limit of both readers: 127 levels of arrays and objects are read,
// the 128th is refused ("Recursion limit exceeded").
inline constexpr size_t kMaxDepth = 127;

// The strict reader (RFC 8259, UTF-8 validated): one value, surrounded only by
// space, tab, LF or CR; a key repeated in one object stops the read with
// "Duplicate JSON key"; a lone surrogate escape is refused; a number beyond
// the double range is refused ("Number too big to be stored in double." for
// an exponent past it, "Nonfinite number" for a value that rounds past it).
// Errors carry the line and column of the byte at fault: the closing quote of
// a repeated key, the bracket that opens level 128, the last byte of a number
// or string the handler refuses, else the byte where RapidJSON stopped.
[[nodiscard]] Logic::Expected<Value, Error> ParseStrictJson(std::string_view bytes);

// The lenient reader for page arguments: like the strict one, but a repeated
// key keeps its last value.
[[nodiscard]] Logic::Expected<Value, Error> ParseLenientJson(std::string_view bytes);

// The strict reader behind a byte limit, for JSON already in memory.
// Longer input: TooManyBytes, before any parsing; a reader failure: its Error.
[[nodiscard]] Logic::Expected<Value, BytesError> ParseJsonBytes(std::string_view bytes, uint64_t byte_limit);

// The compact writer: no whitespace; strings in the one literal form of
// Logic::JsonQuote (`"` `\` \b \t \n \f \r by letter, other control
// characters as \u00xx, everything else raw). Object keys and commas are the
// caller's order; the writer only places commas and colons. Not thread-safe;
// one document at a time.
class Writer {
 public:
  explicit Writer(std::string& out, size_t cap = std::numeric_limits<size_t>::max())
      : out_(out), cap_(cap) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Null();
  void Bool(bool value);
  void Unsigned(uint64_t value);
  void Signed(int64_t value);
  void Double(double value);  // Non-finite values are written as null.
  void String(std::string_view text);
  void StartObject();
  void Key(std::string_view key);
  void EndObject();
  void StartArray();
  void EndArray();
  // A free value: objects with their keys in ascending byte order.
  void Write(const Value& value);
  // A value another writer wrote, placed as it is (empty: placed elsewhere,
  // as when a document is written around a part kept from before).
  void Raw(std::string_view json);
  // Optional values of records: the value, or null when absent.
  void OptionalString(const std::optional<std::string>& text);
  void OptionalUnsigned(const std::optional<uint64_t>& value);
  void OptionalSigned(const std::optional<int64_t>& value);
  void OptionalBool(const std::optional<bool>& value);
  void OptionalValue(const std::optional<Value>& value);

  // True once a piece did not fit the cap; nothing of that piece or any later
  // one was appended.
  bool Overflowed() const { return overflowed_; }

 private:
  void Append(std::string_view bytes);
  void BeforeValue();
  void AppendEscaped(std::string_view text);

  std::string& out_;
  const size_t cap_;
  bool need_comma_ = false;
  bool overflowed_ = false;
};

// The compact text of a free value.
std::string WriteText(const Value& value);

// The shortest text that reads back as the same double, with ".0" added when
// it has neither "." nor an exponent: 100.0 -> "100.0", 0.1 -> "0.1".
void AppendDouble(std::string& out, double value);

}  // namespace Tracking::Json
