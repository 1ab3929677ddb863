#pragma once
// JsonHandler: the event handler under both JSON readers. RapidJSON's SAX
// reader calls it once per token; it builds the Json::Value and refuses what
// RapidJSON lets through (repeated keys, lone low surrogates, nesting past
// kMaxDepth, non-finite numbers). Internal to the kit (Json.cpp and its
// tests). One parse per instance; any thread.

#include "Logic/Source/Expected.hpp"
#include "Logic/Source/Utf8.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
  // Whether the input may hold a low surrogate escape (see
  // MayHoldSurrogateEscape); without one no string needs the lone
  // surrogate check.
  void SetSurrogateEscapesPossible(bool possible) { surrogate_escapes_possible_ = possible; }

  // The SAX interface (each returns false to stop the reader).
  bool Null() { return Push(nullptr); }
  bool Bool(bool value) { return Push(value); }
  bool Int(int value) { return Push(static_cast<int64_t>(value)); }
  bool Uint(unsigned value) { return Push(static_cast<uint64_t>(value)); }
  bool Int64(int64_t value) { return Push(value); }
  bool Uint64(uint64_t value) { return Push(value); }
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
    // Whether each key so far came after the one before in byte order: such
    // a key cannot repeat an earlier one, and the members need no sorting.
    bool InOrder = true;
    std::vector<uint32_t> Index;   // Hash slots (key index + 1) once the object grows.
  };
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  static constexpr size_t kLinearKeys = 16;

  // Builds the value in its place: on values_, or over the value of a
  // repeated key (KeepLast).
  template <class Argument>
  bool Push(Argument&& argument) {
    if (!frames_.empty() && frames_.back().ReplaceSlot != kNoSlot) {
      Frame& frame = frames_.back();
      values_[frame.ValueStart + frame.ReplaceSlot] = Value(std::forward<Argument>(argument));
      frame.ReplaceSlot = kNoSlot;
      return true;
    }
    values_.emplace_back(std::forward<Argument>(argument));
    return true;
  }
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
  std::vector<uint32_t> order_;  // EndObject's key order, kept to spare allocations.
  bool surrogate_escapes_possible_ = true;
  std::string message_;
  size_t error_offset_ = 0;
};

// Numbers reach the handler as their literals: RapidJSON checks the grammar
// and the exponent range, the handler converts (see JsonHandler::RawNumber).
inline constexpr unsigned kReadFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag |
                                       rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
// The same without the reader's own encoding check, for input already known
// to be well-formed UTF-8: the reader then copies the same bytes.
inline constexpr unsigned kReadFlagsForValidUtf8 = kReadFlags & ~unsigned{rapidjson::kParseValidateEncodingFlag};

// Whether `bytes` hold a backslash, "u" and "d" or "D": the only way a lone
// low surrogate reaches a string, since the raw UTF-8 is checked.
bool MayHoldSurrogateEscape(std::string_view bytes);

// Line (1-based, counted by LF) and column (1-based, in bytes) of `offset`.
Error ErrorAt(std::string_view bytes, size_t offset, std::string message);

// The input copied where the reader may write, read in place: RapidJSON
// then decodes each string over its own bytes and hands numbers as they
// stand, instead of pushing every byte of both onto its stack and copying
// them out again, most of the reader's work on a big document. The copy
// ends in the string's NUL, which the reader stops at without taking (as
// it does on the NUL-terminated text of its own string streams), so no byte
// needs a bounds check; a NUL inside the input stops it the same way. The
// offsets are those of rapidjson::MemoryStream over the same bytes.
class InPlaceStream {
 public:
  using Ch = char;
  explicit InPlaceStream(std::string_view bytes)
      : buffer_(new Ch[bytes.size() + 1]), begin_(buffer_.get()), at_(begin_) {  // Left unset: copied over.
    std::memcpy(begin_, bytes.data(), bytes.size());
    begin_[bytes.size()] = '\0';
  }
  InPlaceStream(const InPlaceStream&) = delete;
  InPlaceStream& operator=(const InPlaceStream&) = delete;
  Ch Peek() const { return *at_; }
  Ch Take() { return *at_++; }
  size_t Tell() const { return static_cast<size_t>(at_ - begin_); }
  Ch* PutBegin() { return write_ = at_; }
  void Put(Ch c) { *write_++ = c; }
  void Flush() {}
  size_t PutEnd(Ch* begin) { return static_cast<size_t>(write_ - begin); }

 private:
  std::unique_ptr<Ch[]> buffer_;  // The input and its NUL, no byte more.
  Ch* const begin_;
  Ch* at_;
  Ch* write_ = nullptr;  // Never past at_: a decoded string is never longer.
};

namespace Reading {

// Read in place, the reader passes a number as the position just past its
// literal (its stream is not copied for the number, so it has moved on); the
// literal is the `length` bytes before it. Everything else goes through.
template <class Handler>
class InPlaceNumbers {
 public:
  explicit InPlaceNumbers(Handler& handler) : handler_(handler) {}
  bool Null() { return handler_.Null(); }
  bool Bool(bool value) { return handler_.Bool(value); }
  bool Int(int value) { return handler_.Int(value); }
  bool Uint(unsigned value) { return handler_.Uint(value); }
  bool Int64(int64_t value) { return handler_.Int64(value); }
  bool Uint64(uint64_t value) { return handler_.Uint64(value); }
  bool Double(double value) { return handler_.Double(value); }
  bool RawNumber(const char* past, unsigned length, bool copy) { return handler_.RawNumber(past - length, length, copy); }
  bool String(const char* text, unsigned length, bool copy) { return handler_.String(text, length, copy); }
  bool StartObject() { return handler_.StartObject(); }
  bool Key(const char* text, unsigned length, bool copy) { return handler_.Key(text, length, copy); }
  bool EndObject(unsigned count) { return handler_.EndObject(count); }
  bool StartArray() { return handler_.StartArray(); }
  bool EndArray(unsigned count) { return handler_.EndArray(count); }

 private:
  Handler& handler_;
};

// The handler's refusal, else the reader's, else trailing input.
template <class Handler>
Logic::Expected<void, Error> Outcome(std::string_view bytes, const rapidjson::ParseResult& result, size_t end,
                                     const Handler& handler) {
  if (result.IsError()) {
    if (handler.Failed()) return Logic::Unexpected(ErrorAt(bytes, handler.ErrorOffset(), handler.Message()));
    return Logic::Unexpected(ErrorAt(bytes, result.Offset(), rapidjson::GetParseError_En(result.Code())));
  }
  // The reader takes a NUL byte for the end of its input; anything from
  // there on is trailing input.
  if (end != bytes.size()) return Logic::Unexpected(ErrorAt(bytes, end, "Trailing characters"));
  return {};
}

}  // namespace Reading

// Runs RapidJSON's reader with the kit's flags over `bytes` into `handler`, a
// JsonHandler or a handler around one (AttachPosition, Failed, Message and
// ErrorOffset as JsonHandler has them). The handler's refusal, else the
// reader's, else trailing input, is the error.
template <class Handler>
Logic::Expected<void, Error> ReadInto(std::string_view bytes, Handler& handler) {
  rapidjson::Reader reader;
  // The reader checks UTF-8 one character at a time, the largest part of
  // reading a big document; one pass over the whole input is much cheaper.
  // Input that fails it is read with the reader's own check, so every error
  // is reported as before.
  if (Logic::Utf8::IsValidUtf8(bytes)) {
    InPlaceStream stream(bytes);
    handler.AttachPosition([](const void* at) { return static_cast<const InPlaceStream*>(at)->Tell(); }, &stream);
    Reading::InPlaceNumbers<Handler> numbers(handler);
    const rapidjson::ParseResult result =
        reader.Parse<kReadFlagsForValidUtf8 | rapidjson::kParseInsituFlag>(stream, numbers);
    return Reading::Outcome(bytes, result, stream.Tell(), handler);
  }
  rapidjson::MemoryStream stream(bytes.data(), bytes.size());
  handler.AttachPosition(
      [](const void* at) { return static_cast<const rapidjson::MemoryStream*>(at)->Tell(); }, &stream);
  const rapidjson::ParseResult result = reader.Parse<kReadFlags>(stream, handler);
  return Reading::Outcome(bytes, result, stream.Tell(), handler);
}

}  // namespace Tracking::Json
