// ByteLists: a byte list read into one buffer beside the kit's reader.

#include "Tracking/Source/Json/ByteLists.hpp"

#include "Tracking/Source/Json/JsonHandler.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"

#include <cstdint>
#include <utility>

namespace Tracking::ByteLists {

namespace {

using Json::JsonHandler;
using Json::Value;

// Forwards every event to the kit's handler, except the root member named
// `key` when its value is an array: that one's elements become bytes, and
// neither the key nor the array reach the handler.
class ByteListHandler {
 public:
  explicit ByteListHandler(std::string_view key) : inner_(Json::RepeatedKeys::KeepLast), key_(key) {}

  void AttachPosition(JsonHandler::PositionFunction position, const void* stream) {
    inner_.AttachPosition(position, stream);
    position_ = position;
    stream_ = stream;
  }

  bool Null() { return OnScalar([] { return Value(); }, [&] { return inner_.Null(); }); }
  bool Bool(bool b) { return OnScalar([b] { return Value(b); }, [&] { return inner_.Bool(b); }); }
  bool Int(int v) { return OnScalar([v] { return Value(v); }, [&] { return inner_.Int(v); }); }
  bool Uint(unsigned v) { return OnScalar([v] { return Value(v); }, [&] { return inner_.Uint(v); }); }
  bool Int64(int64_t v) { return OnScalar([v] { return Value(v); }, [&] { return inner_.Int64(v); }); }
  bool Uint64(uint64_t v) { return OnScalar([v] { return Value(v); }, [&] { return inner_.Uint64(v); }); }
  bool Double(double v) { return OnScalar([v] { return Value(v); }, [&] { return inner_.Double(v); }); }
  bool String(const char* text, unsigned length, bool copy) {
    return OnScalar([&] { return Value(std::string(text, length)); }, [&] { return inner_.String(text, length, copy); });
  }
  bool RawNumber(const char* text, unsigned length, bool copy) {
    if (mode_ == Mode::Collecting) return AddNumber(text, length);
    return OnScalar([] { return Value(); }, [&] { return inner_.RawNumber(text, length, copy); });
  }

  bool Key(const char* text, unsigned length, bool copy) {
    if (mode_ != Mode::Forwarding) return true;
    if (depth_ == 1 && root_is_object_ && std::string_view(text, length) == key_) {
      held_key_ = true;  // Forwarded once its value turns out not to be an array.
      return true;
    }
    return inner_.Key(text, length, copy);
  }

  bool StartObject() {
    if (mode_ == Mode::Collecting) return StartNestedElement(Value(Json::Object()));
    if (mode_ == Mode::Skipping) return ++skip_depth_, true;
    if (!ReleaseHeldKey()) return false;
    if (depth_++ == 0) root_is_object_ = true;
    return inner_.StartObject();
  }
  bool EndObject(unsigned members) {
    if (mode_ == Mode::Skipping) return EndNested();
    --depth_;
    return inner_.EndObject(members);
  }
  bool StartArray() {
    if (mode_ == Mode::Collecting) return StartNestedElement(Value(Json::Array()));
    if (mode_ == Mode::Skipping) return ++skip_depth_, true;
    if (held_key_) {
      held_key_ = false;
      mode_ = Mode::Collecting;
      bytes_.clear();
      element_error_.reset();
      return true;
    }
    ++depth_;
    return inner_.StartArray();
  }
  bool EndArray(unsigned elements) {
    if (mode_ == Mode::Skipping) return EndNested();
    if (mode_ == Mode::Collecting) {
      mode_ = Mode::Forwarding;
      if (element_error_) Bytes = Logic::Unexpected(std::move(*element_error_));
      else Bytes = std::move(bytes_);
      bytes_ = {};
      return true;
    }
    --depth_;
    return inner_.EndArray(elements);
  }

  bool Failed() const { return !message_.empty() || inner_.Failed(); }
  const std::string& Message() const { return message_.empty() ? inner_.Message() : message_; }
  size_t ErrorOffset() const { return message_.empty() ? inner_.ErrorOffset() : error_offset_; }
  Value TakeRoot() { return inner_.TakeRoot(); }

  std::optional<Logic::Expected<std::string, Json::Error>> Bytes;

 private:
  enum class Mode { Forwarding, Collecting, Skipping };

  // A scalar: an element of the list, or forwarded (with the held key first).
  template <class MakeValue, class Forward>
  bool OnScalar(MakeValue&& make, Forward&& forward) {
    if (mode_ == Mode::Skipping) return true;
    if (mode_ == Mode::Collecting) return AddElement(make());
    if (!ReleaseHeldKey()) return false;
    return forward();
  }

  // The held key's value is not an array: the handler gets key and value,
  // and an earlier list under the key no longer counts.
  bool ReleaseHeldKey() {
    if (!held_key_) return true;
    held_key_ = false;
    Bytes.reset();
    return inner_.Key(key_.data(), static_cast<unsigned>(key_.size()), true);
  }

  // The common element: one to three digits up to 255. Anything else is
  // read as the kit reads a number, and then as a u8.
  bool AddNumber(const char* text, unsigned length) {
    if (length >= 1 && length <= 3) {
      unsigned value = 0;
      bool digits = true;
      for (unsigned i = 0; i < length; ++i) {
        digits = digits && text[i] >= '0' && text[i] <= '9';
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
      }
      if (digits && value <= 255) {
        if (!element_error_) bytes_.push_back(static_cast<char>(value));
        return true;
      }
    }
    JsonHandler one(Json::RepeatedKeys::KeepLast);
    if (!one.RawNumber(text, length, true)) {
      message_ = one.Message();
      const size_t at = position_ ? position_(stream_) : 0;
      error_offset_ = at >= 1 ? at - 1 : 0;
      return false;
    }
    return AddElement(one.TakeRoot());
  }

  bool AddElement(const Value& element) {
    if (element_error_) return true;  // Only the first refusal is reported.
    auto byte = JsonRecords::ReadU8(element);
    if (!byte) element_error_ = std::move(byte).error();
    else bytes_.push_back(static_cast<char>(*byte));
    return true;
  }

  bool StartNestedElement(const Value& placeholder) {
    AddElement(placeholder);
    mode_ = Mode::Skipping;
    skip_depth_ = 1;
    return true;
  }

  bool EndNested() {
    if (--skip_depth_ == 0) mode_ = Mode::Collecting;
    return true;
  }

  JsonHandler inner_;
  const std::string_view key_;
  JsonHandler::PositionFunction position_ = nullptr;
  const void* stream_ = nullptr;
  Mode mode_ = Mode::Forwarding;
  size_t depth_ = 0;        // Containers open, as the handler sees them.
  size_t skip_depth_ = 0;   // Containers open inside a skipped element.
  bool root_is_object_ = false;
  bool held_key_ = false;
  std::string bytes_;
  std::optional<Json::Error> element_error_;
  std::string message_;
  size_t error_offset_ = 0;
};

}  // namespace

Logic::Expected<ArgumentsWithBytes, Json::Error> ParseArgumentsWithByteList(std::string_view json,
                                                                           std::string_view key) {
  ByteListHandler handler(key);
  TRY_VOID(Json::ReadInto(json, handler));
  return ArgumentsWithBytes{handler.TakeRoot(), std::move(handler.Bytes)};
}

Logic::Expected<std::string, Json::Error> ReadByteList(const Value& value) {
  const Json::Array* array = value.AsArray();
  if (array == nullptr) return Logic::Unexpected(JsonRecords::InvalidType(value, "a sequence"));
  std::string bytes;
  bytes.reserve(array->size());
  for (const Value& element : *array) bytes.push_back(static_cast<char>(TRY(JsonRecords::ReadU8(element))));
  return bytes;
}

}  // namespace Tracking::ByteLists
