// Json.cpp: the value type, the two readers over RapidJSON's SAX reader and
// the compact writer.

#include "Tracking/Source/Json/Json.hpp"

#include "Logic/Source/FloatText.hpp"
#include "Logic/Source/JsonQuote.hpp"
#include "Tracking/Source/Json/JsonHandler.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>

namespace Tracking::Json {

// ---- Value and Object ----

Value::Value(int64_t value) {
  // Zero and above go into the unsigned alternative, so an integer has one kind however it was
  // passed: Value(int64_t{5}) equals Value(uint64_t{5}).
  if (value < 0) {
    data_ = value;
  } else {
    data_ = static_cast<uint64_t>(value);
  }
}

namespace {
// Must give the same order as the comparison in LowerBound, or binary searches would miss keys
// that are present.
bool KeyLess(const Member& a, const Member& b) { return a.Key.compare(b.Key) < 0; }
}  // namespace

Object Object::FromMembers(std::vector<Member> members) {
  if (!std::is_sorted(members.begin(), members.end(), KeyLess)) {
    std::sort(members.begin(), members.end(), KeyLess);
  }
  // After sorting, equal keys stand side by side, so comparing neighbours finds every duplicate.
  // With NDEBUG the check is gone and distinct keys rest on the caller.
  assert(std::adjacent_find(members.begin(), members.end(), [](const Member& a, const Member& b) {
           return a.Key == b.Key;
         }) == members.end());
  Object object;
  object.members_ = std::move(members);
  return object;
}

namespace {
// A template so that both the const and the mutable Find get a fitting iterator. The result is the
// first member whose key is not below `key`, so callers still test for the end and for equality.
template <class Members>
auto LowerBound(Members& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const Member& member, std::string_view k) { return member.Key.compare(k) < 0; });
}
}  // namespace

const Value* Object::Find(std::string_view key) const {
  const auto at = LowerBound(members_, key);
  return at != members_.end() && at->Key == key ? &at->Value : nullptr;
}

Value* Object::Find(std::string_view key) {
  const auto at = LowerBound(members_, key);
  return at != members_.end() && at->Key == key ? &at->Value : nullptr;
}

void Object::Set(std::string key, Value value) {
  const auto at = LowerBound(members_, key);
  if (at != members_.end() && at->Key == key) {
    at->Value = std::move(value);
    return;
  }
  // The lower bound is also the place that keeps the order: "B" set among "A" and "C" goes in
  // before "C". Inserting moves members, so pointers from an earlier Find must not be used
  // afterwards.
  members_.insert(at, Member{std::move(key), std::move(value)});
}

// ---- Readers ----

// Line (1-based, counted by LF) and column (1-based, in bytes) of `offset`.
Error ErrorAt(std::string_view bytes, size_t offset, std::string message) {
  // An offset past the end is taken as the position just after the last byte, which keeps the loop
  // inside the text.
  offset = std::min(offset, bytes.size());
  uint64_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (bytes[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{std::move(message), line, offset - line_start + 1};
}

namespace {

Logic::Expected<Value, Error> Parse(std::string_view bytes, RepeatedKeys repeated_keys) {
  JsonHandler handler(repeated_keys);
  // One scan of the whole input up front lets the handler skip its surrogate search in each string
  // and key when no such escape can occur.
  handler.SetSurrogateEscapesPossible(MayHoldSurrogateEscape(bytes));
  TRY_VOID(ReadInto(bytes, handler));
  return handler.TakeRoot();
}

}  // namespace

Logic::Expected<Value, Error> ParseStrictJson(std::string_view bytes) {
  return Parse(bytes, RepeatedKeys::Refuse);
}

Logic::Expected<Value, Error> ParseLenientJson(std::string_view bytes) {
  return Parse(bytes, RepeatedKeys::KeepLast);
}

Logic::Expected<Value, BytesError> ParseJsonBytes(std::string_view bytes, uint64_t byte_limit) {
  if (bytes.size() > byte_limit) return Logic::Unexpected(BytesError(TooManyBytes{}));
  auto value = ParseStrictJson(bytes);
  if (!value) return Logic::Unexpected(BytesError(std::move(value).error()));
  return std::move(*value);
}

// ---- Writer ----

namespace {

// Fills `buffer` (at least kDoubleBuffer bytes) with the text of AppendDouble.
constexpr size_t kDoubleBuffer = 48;
std::string_view FormatDouble(char* buffer, double value) {
  // Two bytes are held back so that the ".0" below always fits.
  const auto result = Logic::FloatText::ToShortestChars(buffer, buffer + kDoubleBuffer - 2, value);
  size_t length = static_cast<size_t>(result.ptr - buffer);
  // Without the suffix, "100" would read back as an Unsigned; "2.5" and "1e+300" already read back
  // as doubles.
  if (std::string_view(buffer, length).find_first_of(".e") == std::string_view::npos) {
    buffer[length++] = '.';
    buffer[length++] = '0';
  }
  return std::string_view(buffer, length);
}

}  // namespace

void AppendDouble(std::string& out, double value) {
  char buffer[kDoubleBuffer];
  out.append(FormatDouble(buffer, value));
}

void Writer::Append(std::string_view bytes) {
  // The flag stays set, since a shorter later piece might fit again and leave a gap in the middle
  // of the text.
  if (overflowed_) return;
  // Text that was in `out_` before the writer started counts towards the cap, and std::min keeps
  // the subtraction from wrapping when that text is already longer. With a cap of 10 and 8 bytes
  // present, 2 more fit and 3 overflow.
  if (bytes.size() > cap_ - std::min(cap_, out_.size())) {
    overflowed_ = true;
    return;
  }
  out_.append(bytes);
}

// One flag serves every depth without a stack: opening a container or writing a key clears it, and
// closing a container sets it, because the closed container is itself a value of its parent.
void Writer::BeforeValue() {
  if (need_comma_) Append(",");
  need_comma_ = true;
}

void Writer::Raw(std::string_view json) {
  // Runs for an empty `json` too, so the commas around a part placed elsewhere are still written.
  BeforeValue();
  Append(json);
}

void Writer::Null() {
  BeforeValue();
  Append("null");
}

void Writer::Bool(bool value) {
  BeforeValue();
  Append(value ? "true" : "false");
}

void Writer::Unsigned(uint64_t value) {
  BeforeValue();
  // The longest uint64_t has 20 digits, so std::to_chars cannot run out of room and its error code
  // needs no check.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  Append(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

void Writer::Signed(int64_t value) {
  BeforeValue();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  Append(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

void Writer::Double(double value) {
  if (!std::isfinite(value)) {
    // Null() calls BeforeValue itself, so this branch returns before the call below; two calls
    // would write two commas.
    Null();
    return;
  }
  BeforeValue();
  char buffer[kDoubleBuffer];
  Append(FormatDouble(buffer, value));
}

void Writer::AppendEscaped(std::string_view text) {
  // The escaped text arrives in pieces and each is held against the cap on its own, so an overflow
  // can leave a string cut off in `out_`.
  Logic::JsonQuote::AppendJsonString(text, [this](std::string_view piece) { Append(piece); });
}

void Writer::String(std::string_view text) {
  BeforeValue();
  AppendEscaped(text);
}

void Writer::StartObject() {
  BeforeValue();
  Append("{");
  need_comma_ = false;
}

void Writer::Key(std::string_view key) {
  if (need_comma_) Append(",");
  AppendEscaped(key);
  Append(":");
  // The value after the colon must not get a comma of its own.
  need_comma_ = false;
}

void Writer::EndObject() {
  Append("}");
  need_comma_ = true;
}

void Writer::StartArray() {
  BeforeValue();
  Append("[");
  need_comma_ = false;
}

void Writer::EndArray() {
  Append("]");
  need_comma_ = true;
}

void Writer::Write(const Value& value) {
  // Each case dereferences the accessor of its own kind, which is therefore not null. Arrays and
  // objects recurse, one call for each nesting level.
  switch (value.GetKind()) {
    case Kind::Null: return Null();
    case Kind::Bool: return Bool(*value.AsBool());
    case Kind::Unsigned: return Unsigned(*value.AsUnsigned());
    case Kind::Signed: return Signed(*value.AsSigned());
    case Kind::Double: return Double(*value.AsDouble());
    case Kind::String: return String(*value.AsString());
    case Kind::Array:
      StartArray();
      for (const Value& element : *value.AsArray()) Write(element);
      return EndArray();
    case Kind::Object:
      StartObject();
      for (const Member& member : *value.AsObject()) {
        Key(member.Key);
        Write(member.Value);
      }
      return EndObject();
  }
}

void Writer::OptionalString(const std::optional<std::string>& text) {
  if (text) return String(*text);
  Null();
}

void Writer::OptionalUnsigned(const std::optional<uint64_t>& value) {
  if (value) return Unsigned(*value);
  Null();
}

void Writer::OptionalSigned(const std::optional<int64_t>& value) {
  if (value) return Signed(*value);
  Null();
}

void Writer::OptionalBool(const std::optional<bool>& value) {
  if (value) return Bool(*value);
  Null();
}

void Writer::OptionalValue(const std::optional<Value>& value) {
  if (value) return Write(*value);
  Null();
}

std::string WriteText(const Value& value) {
  std::string out;
  Writer writer(out);
  writer.Write(value);
  return out;
}

}  // namespace Tracking::Json
