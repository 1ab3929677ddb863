// JsonHandler.cpp: builds values from the reader's events and applies the
// rules RapidJSON does not know (repeated keys, lone surrogates, depth,
// non-finite numbers).

#include "Tracking/Source/Json/JsonHandler.hpp"

#include "Logic/Source/FloatText.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cassert>
#include <cmath>
#include <cstring>
#include <functional>

namespace Tracking::Json {
namespace {

// RapidJSON has validated the raw UTF-8 (no encoded surrogates there) and
// refuses a high surrogate escape without its low half, but it encodes a lone
// low surrogate escape (\udc00) as ED B0 80. In valid UTF-8 the byte ED is
// followed by 80..9F only, so ED A0..BF is exactly that leak.
bool HasLoneSurrogate(const char* text, size_t length) {
  const char* end = text + length;
  const char* at = text;
  while (true) {
    at = static_cast<const char*>(std::memchr(at, 0xED, static_cast<size_t>(end - at)));
    if (at == nullptr || end - at < 2) return false;
    if (static_cast<unsigned char>(at[1]) >= 0xA0) return true;
    ++at;
  }
}

size_t HashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Moves key and value into a new last member, built in place where the
// compiler builds an aggregate from parentheses: moving and destroying a
// temporary member costs some 6% of reading a big document.
void PlaceMember(std::vector<Member>& members, std::string& key, Value& value) {
#if defined(__cpp_aggregate_paren_init)
  members.emplace_back(std::move(key), std::move(value));
#else
  members.push_back(Member{std::move(key), std::move(value)});
#endif
}

}  // namespace

bool MayHoldSurrogateEscape(std::string_view bytes) {
  for (size_t at = bytes.find('\\'); at != std::string_view::npos; at = bytes.find('\\', at + 1)) {
    if (bytes.size() - at < 3) return false;
    if (bytes[at + 1] == 'u' && (bytes[at + 2] == 'd' || bytes[at + 2] == 'D')) return true;
  }
  return false;
}

bool JsonHandler::Fail(const char* message, size_t back) {
  message_ = message;
  const size_t at = position_ ? position_(stream_) : 0;
  error_offset_ = at >= back ? at - back : 0;
  return false;
}

bool JsonHandler::Double(double value) {
  if (!std::isfinite(value)) return Fail("Nonfinite number", 1);
  return Push(value);
}

namespace {

// For a literal std::from_chars found out of range: whether it is too large
// (else it is too small, below the smallest subnormal). RapidJSON has checked
// the grammar: -?digits(.digits)?([eE][+-]?digits)?
bool Overflows(std::string_view literal) {
  size_t at = literal.starts_with('-') ? 1 : 0;
  int64_t magnitude = 0;  // Decimal position of the first significant digit.
  bool significant = false;
  for (; at < literal.size() && literal[at] >= '0' && literal[at] <= '9'; ++at) {
    if (literal[at] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (at < literal.size() && literal[at] == '.') {
    for (++at; at < literal.size() && literal[at] >= '0' && literal[at] <= '9'; ++at) {
      if (significant) break;
      if (literal[at] != '0') significant = true;
      else --magnitude;
    }
  }
  while (at < literal.size() && literal[at] != 'e' && literal[at] != 'E') ++at;
  int64_t exponent = 0;
  if (at < literal.size()) {
    const char* first = literal.data() + at + 1;
    if (*first == '+') ++first;
    if (std::from_chars(first, literal.data() + literal.size(), exponent).ec != std::errc()) {
      exponent = *first == '-' ? -(int64_t{1} << 62) : (int64_t{1} << 62);  // Saturated.
    }
  }
  return magnitude + exponent > 0;
}

}  // namespace

// RapidJSON reads the number grammar (and refuses exponents past the double
// range); the conversion is ours, correctly rounded, since RapidJSON's own
// full-precision conversion misreads zero significands ("0e83").
bool JsonHandler::RawNumber(const char* text, unsigned length, bool) {
  const std::string_view literal(text, length);
  const char* end = text + length;
  // A plain loop: find_first_of searches the three bytes once per digit.
  const bool integer = std::none_of(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; });
  if (integer) {
    if (literal.starts_with('-')) {
      int64_t number = 0;
      const auto [ptr, ec] = std::from_chars(text, end, number);
      if (ec == std::errc() && ptr == end) return Push(number);  // "-0" becomes Unsigned 0.
    } else {
      uint64_t number = 0;
      const auto [ptr, ec] = std::from_chars(text, end, number);
      if (ec == std::errc() && ptr == end) return Push(number);
    }
  }
  double number = 0;
  const auto [ptr, ec] = Logic::FloatText::FromChars(text, end, number);
  if (ec == std::errc::result_out_of_range) {
    if (Overflows(literal)) return Fail("Nonfinite number", 1);
    number = literal.starts_with('-') ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != end) {
    return Fail("Invalid number", 1);
  }
  return Double(number);
}

bool JsonHandler::String(const char* text, unsigned length, bool) {
  if (surrogate_escapes_possible_ && HasLoneSurrogate(text, length))
    return Fail("Lone surrogate in string escape", 1);
  return Push(std::string(text, length));
}

// Called by the iterative reader before it takes the bracket, so the fault
// is placed on the bracket itself.
bool JsonHandler::Open(bool is_object) {
  if (frames_.size() >= kMaxDepth) return Fail("Recursion limit exceeded", 0);
  Frame frame;
  frame.IsObject = is_object;
  frame.ValueStart = values_.size();
  frame.KeyStart = keys_.size();
  frames_.push_back(std::move(frame));
  return true;
}

size_t JsonHandler::FindKey(Frame& frame, std::string_view key) {
  const size_t count = keys_.size() - frame.KeyStart;
  if (frame.Index.empty()) {
    for (size_t i = 0; i < count; ++i) {
      if (keys_[frame.KeyStart + i] == key) return i;
    }
    return kNoSlot;
  }
  const size_t mask = frame.Index.size() - 1;
  for (size_t slot = HashKey(key) & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = frame.Index[slot];
    if (entry == 0) return kNoSlot;
    if (keys_[frame.KeyStart + entry - 1] == key) return entry - 1;
  }
}

void JsonHandler::IndexKey(Frame& frame, size_t key_index) {
  const size_t mask = frame.Index.size() - 1;
  size_t slot = HashKey(keys_[frame.KeyStart + key_index]) & mask;
  while (frame.Index[slot] != 0) slot = (slot + 1) & mask;
  frame.Index[slot] = static_cast<uint32_t>(key_index + 1);
}

void JsonHandler::Rehash(Frame& frame) {
  const size_t count = keys_.size() - frame.KeyStart;
  frame.Index.assign(std::max<size_t>(64, std::bit_ceil(count * 4)), 0);
  for (size_t i = 0; i < count; ++i) IndexKey(frame, i);
}

bool JsonHandler::Key(const char* text, unsigned length, bool) {
  if (surrogate_escapes_possible_ && HasLoneSurrogate(text, length))
    return Fail("Lone surrogate in string escape", 1);
  Frame& frame = frames_.back();
  const std::string_view key(text, length);
  const size_t count = keys_.size() - frame.KeyStart;
  if (frame.InOrder && count > 0 && !(std::string_view(keys_.back()) < key)) {
    frame.InOrder = false;
    if (count >= kLinearKeys) Rehash(frame);  // The keys placed while in order.
  }
  if (!frame.InOrder) {
    const size_t existing = FindKey(frame, key);
    if (existing != kNoSlot) {
      if (repeated_keys_ == RepeatedKeys::Refuse) return Fail("Duplicate JSON key", 1);
      frame.ReplaceSlot = existing;  // The coming value overwrites the earlier one.
      return true;
    }
  }
  keys_.emplace_back(key);
  if (!frame.InOrder && count + 1 >= kLinearKeys) {
    if (frame.Index.empty() || (count + 1) * 2 > frame.Index.size()) {
      Rehash(frame);
    } else {
      IndexKey(frame, count);
    }
  }
  return true;
}

bool JsonHandler::EndObject(unsigned) {
  Frame& frame = frames_.back();
  const size_t count = keys_.size() - frame.KeyStart;
  assert(values_.size() - frame.ValueStart == count);
  std::string* keys = keys_.data() + frame.KeyStart;
  Value* values = values_.data() + frame.ValueStart;
  Object object;
  object.members_.reserve(count);
  if (frame.InOrder) {
    for (size_t i = 0; i < count; ++i) PlaceMember(object.members_, keys[i], values[i]);
  } else {
    // Keys are distinct here, so sorting their positions and moving each
    // member once into place gives what sorting the members would.
    order_.resize(count);
    for (size_t i = 0; i < count; ++i) order_[i] = static_cast<uint32_t>(i);
    std::sort(order_.begin(), order_.end(), [keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    for (const uint32_t at : order_) PlaceMember(object.members_, keys[at], values[at]);
  }
  keys_.resize(frame.KeyStart);
  values_.resize(frame.ValueStart);
  frames_.pop_back();
  return Push(std::move(object));
}

bool JsonHandler::EndArray(unsigned) {
  Frame& frame = frames_.back();
  Array elements(std::make_move_iterator(values_.begin() + static_cast<ptrdiff_t>(frame.ValueStart)),
                 std::make_move_iterator(values_.end()));
  values_.resize(frame.ValueStart);
  frames_.pop_back();
  return Push(std::move(elements));
}

Value JsonHandler::TakeRoot() {
  assert(frames_.empty() && values_.size() == 1);
  Value root = std::move(values_.front());
  values_.clear();
  return root;
}

}  // namespace Tracking::Json
