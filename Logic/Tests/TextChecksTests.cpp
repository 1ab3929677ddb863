// TextChecks: control characters, identity texts and the monster-counter forms.

#include "Logic/Source/TextChecks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace Logic::TextChecks;
using Logic::CommandError;

// Checks how control characters are found and replaced in UTF-8 text, when a short identity text
// is refused, and how the four text fields of a monster counter become numbers and return to text.
// The tables give bytes as escapes, so the exact sequences at the edges are visible. Two expected
// errors are shared by the counter tests: this one is for text that has the wrong form, the other
// for well-formed numbers that are too large. Parsing and formatting are also run back to back and
// must restore the same counter.
const CommandError kShape{"InvalidDecimal", "Use an unsigned whole number without leading zeros."};
const CommandError kRange{"InvalidDecimal", "Number exceeds the supported range."};

std::string Repeat(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(TextChecks, TextHasControlCharacter) {
  // The two-byte controls run from C2 80 to C2 9F, so C2 A0, the no-break space, is the first
  // sequence past them and counts as text. The string with a zero byte needs its explicit length,
  // or it would end at that byte.
  const struct { std::string text; bool control; } cases[] = {
      {"", false}, {"letters and spaces", false}, {"\xc2\xa0 \xe2\x80\xa8", false},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", false}, {"~\xc2\xa0", false},
      {std::string("a\0b", 3), true}, {"a\tb", true}, {"\x1f", true}, {"end\x7f", true},
      {"\xc2\x85", true}, {"x\xc2\x9f" "y", true}, {"\xc2\x80", true}, {"\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextHasControlCharacter(c.text), c.control) << c.text;
    EXPECT_EQ(ContainsControlCharacter(c.text), c.control) << c.text;
  }
}

TEST(TextChecks, ReplaceControlCharactersWithSpace) {
  // A two-byte control becomes a single space, so the text gets shorter. A C2 at the end of the
  // text, or an 85 without C2 before it, is no control character and stays as it is.
  const struct { std::string_view text, clean; } cases[] = {
      {"", ""}, {"a\tb\x7F", "a b "}, {"\xC2\x80x\xC2\x9F", " x "}, {"\xC2\xA0\xC2", "\xC2\xA0\xC2"},
      {"\x85\xE2\x80\xA8", "\x85\xE2\x80\xA8"}, {std::string_view("a\0b", 3), "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceControlCharactersWithSpace(c.text), c.clean) << c.text;
  // At offset 1 the pair C2 85 is seen whole and has length 2. Offset 2 falls on its second byte,
  // which alone is no control, and an offset at the end of the text gives 0.
  EXPECT_EQ(ControlCharacterLengthAt("a\xC2\x85", 1), 2u);
  EXPECT_EQ(ControlCharacterLengthAt("a\xC2\x85", 2), 0u);
  EXPECT_EQ(ControlCharacterLengthAt("\n", 1), 0u);
}

TEST(TextChecks, ContainsControlCharacterOfTwoTexts) {
  EXPECT_FALSE(ContainsControlCharacter("code", "detail"));
  EXPECT_TRUE(ContainsControlCharacter("co\tde", "detail"));
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the a
  // of "ail" would become part of \x85.
  EXPECT_TRUE(ContainsControlCharacter("code", "det\xc2\x85" "ail"));
  EXPECT_FALSE(ContainsControlCharacter("", ""));
}

TEST(TextChecks, IsInvalidAdapterIdentity) {
  // The limit of 256 counts bytes and not characters: 128 two-byte letters just fit, while 86
  // three-byte signs make 258 bytes and are refused.
  const struct { std::string text; bool invalid; } cases[] = {
      {"", true}, {Repeat("a", 256), false}, {Repeat("a", 257), true},
      {Repeat("\xc3\xa9", 128), false}, {Repeat("\xc3\xa9", 129), true},
      {Repeat("\xe2\x82\xac", 86), true}, {"abcd\x7f" "efgh", true}, {"{guid-1}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsInvalidAdapterIdentity(c.text), c.invalid) << c.text.size();
    // Both names must give the same answer for each text.
    EXPECT_EQ(IsInvalidShortText(c.text), c.invalid) << c.text.size();
  }
}

TEST(TextChecks, ParseMonsterCounterAllAbsent) {
  const auto counter = ParseMonsterCounter({});
  ASSERT_TRUE(counter);
  EXPECT_EQ(*counter, MonsterCounter{});
}

TEST(TextChecks, ParseMonsterCounterFields) {
  const auto counter = ParseMonsterCounter(
      {.AutoCount = "0", .Override = "18446744073709551615", .CaptureEpoch = "", .LastSequence = "12"});
  ASSERT_TRUE(counter);
  EXPECT_EQ(*counter, (MonsterCounter{.AutoCount = 0,
                                      .Override = std::numeric_limits<std::uint64_t>::max(),
                                      .CaptureEpoch = "",
                                      .LastSequence = 12}));
}

TEST(TextChecks, ParseMonsterCounterFirstBadFieldDecides) {
  // 2^64 has 20 digits and is out of range, but the number with 21 digits is refused for its form,
  // before its value matters. In the row with both a too large Override and a bad LastSequence,
  // the range error wins because Override is read first.
  const struct { MonsterCounterRecord record; const CommandError& error; } cases[] = {
      {{.AutoCount = "007"}, kShape},
      {{.Override = "18446744073709551616"}, kRange},
      {{.LastSequence = "123456789012345678901"}, kShape},
      {{.AutoCount = ""}, kShape}, {{.AutoCount = "+1"}, kShape}, {{.AutoCount = "-1"}, kShape},
      {{.AutoCount = "1 "}, kShape},
      {{.AutoCount = "007", .Override = "letters"}, kShape},
      {{.AutoCount = "5", .Override = "18446744073709551616", .LastSequence = "x"}, kRange},
      {{.AutoCount = "5", .CaptureEpoch = "run", .LastSequence = "99999999999999999999"}, kRange},
  };
  for (const auto& c : cases) {
    const auto counter = ParseMonsterCounter(c.record);
    ASSERT_FALSE(counter);
    EXPECT_EQ(counter.error(), c.error);
  }
}

TEST(TextChecks, FormatMonsterCounterRoundTrips) {
  const MonsterCounter counters[] = {
      {},
      {.AutoCount = 0, .Override = std::numeric_limits<std::uint64_t>::max(),
       .CaptureEpoch = "3f0c2d1e-0000-4000-8000-000000000000", .LastSequence = 7},
      {.Override = 10, .CaptureEpoch = ""},
  };
  for (const auto& counter : counters) {
    // Each counter goes to text and back. Absent fields have to survive this too, so they must not
    // come back as 0.
    const MonsterCounterRecord record = FormatMonsterCounter(counter);
    const auto back = ParseMonsterCounter(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, counter);
  }
  const auto record = FormatMonsterCounter(counters[1]);
  // The round trip alone would accept a changed notation, so one record is also compared with its
  // exact text.
  EXPECT_EQ(record, (MonsterCounterRecord{.AutoCount = "0", .Override = "18446744073709551615",
                                          .CaptureEpoch = "3f0c2d1e-0000-4000-8000-000000000000",
                                          .LastSequence = "7"}));
}

}  // namespace
