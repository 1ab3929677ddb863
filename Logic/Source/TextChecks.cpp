// TextChecks: control characters, identity texts, the monster-counter forms.

#include "Logic/Source/TextChecks.hpp"

#include "Logic/Source/DecimalText.hpp"

namespace Logic::TextChecks {
namespace {

using DecimalText::FormatDecimalU64;
using DecimalText::ParseDecimalU64;

// Finds and replaces control characters in UTF-8 text, refuses unsuitable identity texts, and
// moves monster counters between numbers and decimal text. The text functions rest on
// ControlCharacterLengthAt, which judges one byte position at a time without decoding code points.
// The counter functions pass each optional number through the two helpers here, so an absent value
// stays absent in both directions and does not turn into zero.
std::optional<std::string> FormatOptional(const std::optional<std::uint64_t>& value) {
  if (!value) return std::nullopt;
  return FormatDecimalU64(*value);
}

// An absent text is a success that holds an empty optional. Only a present text can fail, and an
// empty string counts as present, so it goes to the parser.
Expected<std::optional<std::uint64_t>> ParseOptional(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(TRY(ParseDecimalU64(*text)));
}

}  // namespace

std::size_t ControlCharacterLengthAt(std::string_view text, std::size_t offset) {
  // In UTF-8 the C0 controls and DEL are single bytes and U+0080..U+009F are
  // 0xC2 followed by 0x80..0x9F; 0xC2 is never a continuation byte, so this
  // byte test finds exactly the control code points of valid UTF-8.
  if (offset >= text.size()) return 0;
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) return IsControlCharacter(byte) ? 1 : 0;
  // The bounds test makes a text that ends in 0xC2 yield 0 here, with no read past its end.
  if (byte == 0xC2 && offset + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[offset + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

bool TextHasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (ControlCharacterLengthAt(text, i) != 0) return true;
  return false;
}

std::string ReplaceControlCharactersWithSpace(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t length = ControlCharacterLengthAt(text, i)) {
      clean.push_back(' ');
      // Skips the second byte of a two-byte control, as the loop's own increment covers only one.
      // Bytes 41 C2 85 42 become "A B", one byte shorter than before.
      i += length - 1;
    } else {
      clean.push_back(text[i]);
    }
  }
  return clean;
}

bool IsInvalidAdapterIdentity(std::string_view text) {
  if (text.empty() || text.size() > kMaxIdentityBytes) return true;
  return TextHasControlCharacter(text);
}

MonsterCounterRecord FormatMonsterCounter(const MonsterCounter& counter) {
  return MonsterCounterRecord{
      .AutoCount = FormatOptional(counter.AutoCount),
      .Override = FormatOptional(counter.Override),
      .CaptureEpoch = counter.CaptureEpoch,
      .LastSequence = FormatOptional(counter.LastSequence),
  };
}

Expected<MonsterCounter> ParseMonsterCounter(const MonsterCounterRecord& record) {
  MonsterCounter counter;
  counter.AutoCount = TRY(ParseOptional(record.AutoCount));
  counter.Override = TRY(ParseOptional(record.Override));
  counter.LastSequence = TRY(ParseOptional(record.LastSequence));
  counter.CaptureEpoch = record.CaptureEpoch;
  return counter;
}

}  // namespace Logic::TextChecks
