#pragma once
// JsonHandler: the event handler under both JSON readers. RapidJSON's SAX
// reader calls it once per token; it builds the Json::Value and refuses what
// RapidJSON lets through (repeated keys, lone low surrogates, nesting past
// kMaxDepth, non-finite numbers). Internal to the kit (Json.cpp and its
// tests). One parse per instance; any thread.

#include "Tracking/Source/Json/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tracking::Json {

enum class RepeatedKeys : uint8_t { Refuse, KeepLast };

class JsonHandler {
 public:
  // `position` reports the reader's current byte offset; errors of the
  // handler are placed there.
  using PositionFunction = size_t (*)(const void* stream);
  explicit JsonHandler(RepeatedKeys repeated_keys) : repeated_keys_(repeated_keys) {}
  void AttachPosition(PositionFunction position, const void* stream) {
    position_ = position;
    stream_ = stream;
  }

  // The SAX interface (each returns false to stop the reader).
  bool Null() { return Push(Value()); }
  bool Bool(bool value) { return Push(Value(value)); }
  bool Int(int value) { return Push(Value(static_cast<int64_t>(value))); }
  bool Uint(unsigned value) { return Push(Value(static_cast<uint64_t>(value))); }
  bool Int64(int64_t value) { return Push(Value(value)); }
  bool Uint64(uint64_t value) { return Push(Value(value)); }
  bool Double(double value);  // Refuses non-finite values: "Nonfinite number".
  // Every number arrives here as its literal (kParseNumbersAsStringsFlag).
  bool RawNumber(const char* text, unsigned length, bool copy);
  bool String(const char* text, unsigned length, bool copy);
  bool StartObject() { return Open(true); }
  bool Key(const char* text, unsigned length, bool copy);
  bool EndObject(unsigned member_count);
  bool StartArray() { return Open(false); }
  bool EndArray(unsigned element_count);

  // After a successful parse: the root value.
  Value TakeRoot();
  // After a refusal: the handler's message and the byte offset of the fault.
  bool Failed() const { return !message_.empty(); }
  const std::string& Message() const { return message_; }
  size_t ErrorOffset() const { return error_offset_; }

 private:
  struct Frame {
    bool IsObject = false;
    size_t ValueStart = 0;  // First value of this frame on values_.
    size_t KeyStart = 0;    // First key of this frame on keys_.
    size_t ReplaceSlot = kNoSlot;  // KeepLast: the slot the next value overwrites.
    std::vector<uint32_t> Index;   // Hash slots (key index + 1) once the object grows.
  };
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  static constexpr size_t kLinearKeys = 16;

  bool Push(Value value);
  bool Open(bool is_object);
  bool Fail(const char* message, size_t back);
  // The index (from the frame's first key) of `key` among the frame's keys.
  size_t FindKey(Frame& frame, std::string_view key);
  void IndexKey(Frame& frame, size_t key_index);
  void Rehash(Frame& frame);

  const RepeatedKeys repeated_keys_;
  PositionFunction position_ = nullptr;
  const void* stream_ = nullptr;
  std::vector<Frame> frames_;
  std::vector<Value> values_;
  std::vector<std::string> keys_;
  std::string message_;
  size_t error_offset_ = 0;
};

}  // namespace Tracking::Json
