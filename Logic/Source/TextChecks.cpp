// TextChecks: control characters, identity texts, the monster-counter forms.

#include "Logic/Source/TextChecks.hpp"

#include "Logic/Source/DecimalText.hpp"

namespace Logic::TextChecks {
namespace {

using DecimalText::FormatDecimalU64;
using DecimalText::ParseDecimalU64;

std::optional<std::string> FormatOptional(const std::optional<std::uint64_t>& value) {
  if (!value) return std::nullopt;
  return FormatDecimalU64(*value);
}

Expected<std::optional<std::uint64_t>> ParseOptional(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(TRY(ParseDecimalU64(*text)));
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The second byte's range depends on the lead: it rules out overlong
    // forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    if (at(i + 1) < low || at(i + 1) > high) return false;
    for (std::size_t k = 2; k < length; ++k)
      if ((at(i + k) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

std::size_t ControlCharacterLengthAt(std::string_view text, std::size_t offset) {
  // In UTF-8 the C0 controls and DEL are single bytes and U+0080..U+009F are
  // 0xC2 followed by 0x80..0x9F; 0xC2 is never a continuation byte, so this
  // byte test finds exactly the control code points of valid UTF-8.
  if (offset >= text.size()) return 0;
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) return IsControlCharacter(byte) ? 1 : 0;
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
