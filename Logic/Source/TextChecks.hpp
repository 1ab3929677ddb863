#pragma once
// TextChecks: the control-character and short-identity tests applied to texts
// that cross the capture worker protocol, and the conversion of a session's
// monster counter between its stored texts and numbers. Pure; any thread.

#include "Logic/Source/Expected.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Logic::TextChecks {

// Identity texts (adapter ids and the like) are 1 to this many UTF-8 bytes.
inline constexpr std::size_t kMaxIdentityBytes = 256;

// A control character is U+0000..U+001F or U+007F..U+009F (general category Cc);
// space, U+00A0 and U+2028 are not.
constexpr bool IsControlCharacter(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// The byte length (1 or 2) of the control character that starts at `offset` of
// the UTF-8 text, or 0 when none starts there (or offset is at or past the end).
std::size_t ControlCharacterLengthAt(std::string_view text, std::size_t offset);

// True when some code point of the UTF-8 text is a control character; false for
// the empty text. Stops at the first one found.
bool TextHasControlCharacter(std::string_view text);

// The text with each control character replaced by one space; every other byte
// is kept as it stands.
std::string ReplaceControlCharactersWithSpace(std::string_view text);

// True when either text holds a control character; `second` is looked at only
// when `first` holds none.
inline bool ContainsControlCharacter(std::string_view first, std::string_view second) {
  return TextHasControlCharacter(first) || TextHasControlCharacter(second);
}
inline bool ContainsControlCharacter(std::string_view text) { return TextHasControlCharacter(text); }

// True for a text to refuse as an identity: empty, longer than 256 bytes (the
// text is then not scanned), or holding a control character.
bool IsInvalidAdapterIdentity(std::string_view text);
inline bool IsInvalidShortText(std::string_view text) { return IsInvalidAdapterIdentity(text); }

// The working form of a session's monster counter.
struct MonsterCounter {
  std::optional<std::uint64_t> AutoCount;     // Counted from trash pickups.
  std::optional<std::uint64_t> Override;      // Set by hand; shown instead of AutoCount.
  std::optional<std::string> CaptureEpoch;    // Run id that LastSequence belongs to.
  std::optional<std::uint64_t> LastSequence;  // Last pickup sequence counted.

  friend bool operator==(const MonsterCounter&, const MonsterCounter&) = default;
};

// The stored form: the same fields in the same order, numbers as decimal text.
struct MonsterCounterRecord {
  std::optional<std::string> AutoCount;
  std::optional<std::string> Override;
  std::optional<std::string> CaptureEpoch;
  std::optional<std::string> LastSequence;

  friend bool operator==(const MonsterCounterRecord&, const MonsterCounterRecord&) = default;
};

// Writes each present number as decimal text and copies the epoch. Cannot fail;
// the result always parses back to the same counter.
MonsterCounterRecord FormatMonsterCounter(const MonsterCounter& counter);

// Reads AutoCount, Override, then LastSequence with ParseDecimalU64 and copies
// CaptureEpoch unchecked. The first bad number's error is returned unchanged
// and no partial counter comes back.
[[nodiscard]] Expected<MonsterCounter> ParseMonsterCounter(const MonsterCounterRecord& record);

}  // namespace Logic::TextChecks
