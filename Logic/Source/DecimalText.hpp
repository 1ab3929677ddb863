#pragma once
// DecimalText: the one rule by which counters, amounts and identities stored or
// exchanged as decimal text are read back, the 128-bit printing and readings
// beside it, and the Unicode white-space trim. Pure functions; any thread.

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Logic::DecimalText {

using U128 = unsigned __int128;
using I128 = __int128;

// Decimal text is 1 to 20 ASCII digits: "0" itself or no leading zero.
inline constexpr std::size_t kMaxDecimalDigits = 20;
// Adapter descriptions from the capture worker.
inline constexpr std::size_t kMaxAdapterIdBytes = 256;
inline constexpr std::size_t kMaxAdapterNameBytes = 512;

// Reads strict decimal text: 1 to 20 ASCII digits, no sign, blank, fraction or
// leading zero, value at most 2^64 - 1. The shape is tested over every byte
// before any arithmetic, so "+5" and 21-digit texts get the shape message:
//   {"InvalidDecimal", "Use an unsigned whole number without leading zeros."}
//   {"InvalidDecimal", "Number exceeds the supported range."}
// Allocates only on failure.
[[nodiscard]] Expected<std::uint64_t> ParseDecimalU64(std::string_view text);

// The tracking library's constructor of a CommandError: copies both texts.
CommandError MakeCodedError(std::string_view code, std::string_view message);

// Accepts an adapter the capture worker reports when the id has 1 to 256 bytes,
// the name at most 512 (empty is fine) and neither holds a control character.
// Every failed condition gives {"CaptureAdapter", "Invalid adapter description."}.
[[nodiscard]] Expected<void> ValidateAdapterDescription(std::string_view id, std::string_view name);

// Shortest decimal form: no sign for non-negative values, no leading zeros,
// "0" for zero, "-" before negative values (the minimum is printed exactly).
std::string FormatDecimalU64(std::uint64_t value);
std::string FormatDecimalU128(U128 value);
std::string FormatDecimalI128(I128 value);

// Reads a signed 128-bit integer the ordinary way: an optional "+" or "-", then
// one or more ASCII digits (leading zeros allowed), within [-2^127, 2^127 - 1].
//   {"InvalidDecimal", "Use a whole number with an optional sign."}
//   {"InvalidDecimal", "Number exceeds the supported range."}
// Pair it with IsCanonicalDecimalI128 where only the written-back form may be stored.
[[nodiscard]] Expected<I128> ParseDecimalI128(std::string_view text);

// True when the text is exactly how FormatDecimalI128 writes some value: no plus
// sign, no leading zeros, zero as "0" (so "-0" is not canonical), in range.
bool IsCanonicalDecimalI128(std::string_view text);

// Reads one or more ASCII digits, leading zeros allowed, no sign, as a value at
// most `limit`. The empty text, any other byte and a value past `limit` give
// nothing. The shared digit rule of the lenient readings.
std::optional<U128> ReadLenientDigits(std::string_view digits, U128 limit);

// Reads an unsigned 32-bit decimal part the lenient way: an optional leading "+",
// then one or more ASCII digits, leading zeros allowed, value at most
// 4,294,967,295. A lone "+", any "-", blanks and the empty text give nothing.
std::optional<std::uint32_t> ParseLenientU32(std::string_view text);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsWhiteSpace(char32_t code_point);

// The byte length of the white-space character that starts at `offset` of the
// UTF-8 text, or 0 when none starts there (or offset is at or past the end).
std::size_t WhiteSpaceLengthAt(std::string_view text, std::size_t offset);

// The UTF-8 text without leading and trailing Unicode white space. The view
// points into `text`: not safe to keep beyond it.
std::string_view TrimWhiteSpace(std::string_view text);

// True when the text is empty or only Unicode white space.
inline bool IsBlank(std::string_view text) { return TrimWhiteSpace(text).empty(); }

}  // namespace Logic::DecimalText
