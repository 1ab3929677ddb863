// DecimalText: strict and lenient decimal readings, 128-bit printing, white space.

#include "Logic/Source/DecimalText.hpp"

#include "Logic/Source/ErrorCodes.hpp"
#include "Logic/Source/TextChecks.hpp"

#include <limits>

namespace Logic::DecimalText {
namespace {

// Turns decimal text into integers and back, and finds and trims Unicode white space in UTF-8.
// Each reader checks that its bytes are digits before any arithmetic, so the digit loops subtract
// '0' without a check of their own. The signed and lenient readers share ReadMagnitude and differ
// in the limit they pass; ParseDecimalU64 runs its own overflow-checked loop. The formatters fill
// a stack buffer from its end through WriteDigitsBackwards, and trimming steps through
// WhiteSpaceLengthAt from both ends.
constexpr std::string_view kShapeMessage = "Use an unsigned whole number without leading zeros.";
constexpr std::string_view kRangeMessage = "Number exceeds the supported range.";
constexpr std::string_view kSignedShapeMessage = "Use a whole number with an optional sign.";

constexpr bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// Empty text also gives true, so callers test for emptiness themselves.
bool AllDigits(std::string_view text) {
  for (const char byte : text)
    if (!IsDigit(byte)) return false;
  return true;
}

// Accumulates a non-empty run of digits into at most `limit`; nothing on overflow.
std::optional<U128> ReadMagnitude(std::string_view digits, U128 limit) {
  // Up to 19 digits fit a 64-bit word: read them there and compare once,
  // instead of a 128-bit division per digit.
  if (digits.size() <= 19) {
    // Nineteen nines are still below 2^64, so this word cannot wrap and one comparison at the end
    // is enough.
    std::uint64_t word = 0;
    for (const char byte : digits) word = word * 10 + static_cast<unsigned>(byte - '0');
    if (word > limit) return std::nullopt;
    return word;
  }
  U128 value = 0;
  for (const char byte : digits) {
    const unsigned digit = static_cast<unsigned>(byte - '0');
    // Tested before multiplying. With limit 255 and value 25, digit 5 gives (255 - 5) / 10 = 25
    // and passes, while digit 6 gives 24 and stops.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Writes the digits of `value` backwards ending at `end`; returns the first digit.
char* WriteDigitsBackwards(U128 value, char* end) {
  // The largest power of ten that fits 64 bits, so each remainder fits one word.
  constexpr std::uint64_t kChunk = 10'000'000'000'000'000'000ULL;  // 10^19
  char* cursor = end;
  // Two 128-bit divisions at most; the rest runs on 64-bit words.
  while (value >= kChunk) {
    std::uint64_t low = static_cast<std::uint64_t>(value % kChunk);
    value /= kChunk;
    // Writes all 19 digits, zeros included, because higher digits still follow on the left: 10^19
    // leaves low at 0 and needs nineteen zeros before the final 1.
    for (int i = 0; i < 19; ++i) {
      *--cursor = static_cast<char>('0' + low % 10);
      low /= 10;
    }
  }
  std::uint64_t rest = static_cast<std::uint64_t>(value);
  // Runs at least once, so zero is written as "0".
  do {
    *--cursor = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  return cursor;
}

constexpr bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Expected<std::uint64_t> ParseDecimalU64(std::string_view text) {
  if (text.empty() || text.size() > kMaxDecimalDigits || !AllDigits(text) ||
      (text.size() > 1 && text.front() == '0'))
    return Fail(ErrorCodes::kInvalidDecimal, kShapeMessage);
  std::uint64_t value = 0;
  for (const char byte : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(byte - '0');
    // Twenty digits can still be too large: for 18446744073709551616 the last multiplication gives
    // 18446744073709551610, and adding 6 overflows.
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, digit, &value))
      return Fail(ErrorCodes::kInvalidDecimal, kRangeMessage);
  }
  return value;
}

CommandError MakeCodedError(std::string_view code, std::string_view message) {
  return NewCommandError(code, message);
}

Expected<void> ValidateAdapterDescription(std::string_view id, std::string_view name) {
  if (id.empty() || id.size() > kMaxAdapterIdBytes || name.size() > kMaxAdapterNameBytes ||
      TextChecks::ContainsControlCharacter(id, name))
    return Fail(ErrorCodes::kCaptureAdapter, "Invalid adapter description.");
  return {};
}

std::string FormatDecimalU64(std::uint64_t value) { return FormatDecimalU128(value); }

std::string FormatDecimalU128(U128 value) {
  // The largest value has 39 digits. No terminator is needed, since the string is built from a
  // pointer range.
  char buffer[40];
  char* const end = buffer + sizeof buffer;
  return std::string(WriteDigitsBackwards(value, end), end);
}

std::string FormatDecimalI128(I128 value) {
  // One byte more than the unsigned buffer, for the sign.
  char buffer[41];
  char* const end = buffer + sizeof buffer;
  // The magnitude is taken in unsigned arithmetic so the minimum stays exact.
  const U128 magnitude = value < 0 ? U128{0} - static_cast<U128>(value) : static_cast<U128>(value);
  char* first = WriteDigitsBackwards(magnitude, end);
  if (value < 0) *--first = '-';
  return std::string(first, end);
}

Expected<I128> ParseDecimalI128(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = text;
  // Removes a single sign, so "--5" and "+-5" fail the digit test below.
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty() || !AllDigits(digits)) return Fail(ErrorCodes::kInvalidDecimal, kSignedShapeMessage);
  constexpr U128 kMaxPositive = static_cast<U128>(std::numeric_limits<I128>::max());
  // The negative side reaches one further, to 2^127; the addition is unsigned and cannot overflow.
  const auto magnitude = ReadMagnitude(digits, negative ? kMaxPositive + 1 : kMaxPositive);
  if (!magnitude) return Fail(ErrorCodes::kInvalidDecimal, kRangeMessage);
  if (!negative) return static_cast<I128>(*magnitude);
  // Two's complement negation in unsigned arithmetic: exact for -2^127 as well.
  return static_cast<I128>(U128{0} - *magnitude);
}

bool IsCanonicalDecimalI128(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') {
    digits.remove_prefix(1);
    // "-0" must be refused here, because the leading-zero test below lets a single "0" through.
    if (digits == "0") return false;
  }
  if (digits.empty() || !AllDigits(digits)) return false;
  if (digits.size() > 1 && digits.front() == '0') return false;
  // Just the range is left to check. The whole text is passed because the sign selects the limit.
  return ParseDecimalI128(text).has_value();
}

std::optional<U128> ReadLenientDigits(std::string_view digits, U128 limit) {
  if (digits.empty() || !AllDigits(digits)) return std::nullopt;
  return ReadMagnitude(digits, limit);
}

std::optional<std::uint32_t> ParseLenientU32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // The limit makes the narrowing cast below lossless.
  const auto value = ReadLenientDigits(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

bool IsWhiteSpace(char32_t code_point) {
  switch (code_point) {
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680: case 0x2028:
    case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return (code_point >= 0x0009 && code_point <= 0x000D) ||
             (code_point >= 0x2000 && code_point <= 0x200A);
  }
}

std::size_t WhiteSpaceLengthAt(std::string_view text, std::size_t offset) {
  // Keeps the subtraction below from wrapping and ends the forward loop in TrimWhiteSpace.
  if (offset >= text.size()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const std::size_t left = text.size() - offset;
  const unsigned char lead = byte(0);
  // Every white-space character is one to three bytes long; four-byte sequences
  // and malformed bytes are never white space.
  if (lead < 0x80) return IsWhiteSpace(lead) ? 1 : 0;
  if ((lead & 0xE0) == 0xC0 && left >= 2 && IsContinuation(byte(1))) {
    const char32_t code_point = (char32_t{lead & 0x1Fu} << 6) | (byte(1) & 0x3Fu);
    // The lower bound refuses overlong forms: C0 A0 decodes to U+0020 but is malformed. C2 A0
    // gives U+00A0 and counts as two bytes.
    return code_point >= 0x80 && IsWhiteSpace(code_point) ? 2 : 0;
  }
  if ((lead & 0xF0) == 0xE0 && left >= 3 && IsContinuation(byte(1)) && IsContinuation(byte(2))) {
    const char32_t code_point =
        (char32_t{lead & 0x0Fu} << 12) | (char32_t{byte(1) & 0x3Fu} << 6) | (byte(2) & 0x3Fu);
    return code_point >= 0x800 && IsWhiteSpace(code_point) ? 3 : 0;
  }
  return 0;
}

std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t begin = 0;
  while (const std::size_t length = WhiteSpaceLengthAt(text, begin)) begin += length;
  std::size_t end = text.size();
  // Tries the last one, two and three bytes and accepts a character that ends exactly at stop. For
  // E2 80 83 (U+2003) the first two tries hit continuation bytes and give 0; the third matches.
  // Bounding the length by stop - begin keeps the end from passing begin, so blank text yields an
  // empty view.
  const auto white_space_ending_at = [&](std::size_t stop) -> std::size_t {
    for (std::size_t length = 1; length <= 3 && length <= stop - begin; ++length)
      if (WhiteSpaceLengthAt(text.substr(0, stop), stop - length) == length) return length;
    return 0;
  };
  while (const std::size_t length = white_space_ending_at(end)) end -= length;
  return text.substr(begin, end - begin);
}

}  // namespace Logic::DecimalText
