// DecimalText: the strict u64 rule, the adapter check, 128-bit printing and
// reading, the lenient u32 reading and the white-space trim.

#include "Logic/Source/DecimalText.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace Logic::DecimalText;
using Logic::CommandError;

// Errors are compared whole, code and message, so rewording a message in the module fails these
// tests. Shape means the text is not an accepted number form; range means it is one, but too
// large.
const CommandError kShape{"InvalidDecimal", "Use an unsigned whole number without leading zeros."};
const CommandError kRange{"InvalidDecimal", "Number exceeds the supported range."};
// Signed reading has its own shape message but shares kRange with the unsigned rule.
const CommandError kSignedShape{"InvalidDecimal", "Use a whole number with an optional sign."};
const CommandError kAdapter{"CaptureAdapter", "Invalid adapter description."};

constexpr I128 kI128Max = std::numeric_limits<I128>::max();
constexpr I128 kI128Min = std::numeric_limits<I128>::min();
constexpr U128 kU128Max = std::numeric_limits<U128>::max();

// The values sit at the edges: 4294967296 is the first past 32 bits, the nineteen nines still fit,
// and 18446744073709551615 is the largest accepted.
TEST(DecimalText, ParseDecimalU64Accepts) {
  const struct { std::string_view text; std::uint64_t value; } cases[] = {
      {"0", 0}, {"7", 7}, {"10", 10}, {"4294967296", 4294967296ULL},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"9999999999999999999", 9999999999999999999ULL},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseDecimalU64(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
}

// A range error needs a well-formed number of twenty digits; the text of twenty-one digits already
// counts as a shape error. The view over "1\0" has an explicit length so that the null byte
// reaches the parser, and the last text is a non-ASCII digit, U+0661.
TEST(DecimalText, ParseDecimalU64Refuses) {
  const struct { std::string_view text; const CommandError& error; } cases[] = {
      {"18446744073709551616", kRange}, {"18446744073709551620", kRange},
      {"99999999999999999999", kRange}, {"", kShape}, {"00", kShape}, {"007", kShape},
      {"+5", kShape}, {"-0", kShape}, {" 1", kShape}, {"1 ", kShape}, {"1.0", kShape},
      {"1e3", kShape}, {"1,000", kShape}, {"123456789012345678901", kShape},
      // Twenty digits with a leading zero: refused for the zero, not the range.
      {"09999999999999999999", kShape}, {std::string_view("1\0", 2), kShape}, {"\xd9\xa1", kShape},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseDecimalU64(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// Both sources are cleared before the comparison, so an error that merely referred to them would
// fail.
TEST(DecimalText, MakeCodedErrorCopiesBothTexts) {
  std::string code = "Busy", message = "Busy. Try again.";
  const CommandError error = MakeCodedError(code, message);
  code.clear();
  message.clear();
  EXPECT_EQ(error, (CommandError{"Busy", "Busy. Try again."}));
}

// The id must hold 1 to 256 letters in these ASCII cases, while the name may be empty and reach
// 512. Control characters are refused in either text, U+0085 and U+009F included, but U+00A0 and
// U+2028 are not controls and pass. The literal "Wi\xc2\x85" is split before "Fi" because F would
// otherwise be read as part of the hex escape.
TEST(DecimalText, ValidateAdapterDescription) {
  const std::string id256(256, 'a'), id257(257, 'a'), name512(512, 'n'), name513(513, 'n');
  const struct { std::string id, name; bool ok; } cases[] = {
      {id256, "", true}, {"eth0", name512, true}, {"eth0", "Intel \xc2\xa0 NIC \xe2\x80\xa8", true},
      {id257, "", false}, {"", "Ethernet", false}, {"eth0", name513, false},
      {"eth\t0", "", false}, {"eth0", "Wi\tFi", false}, {"eth0", "Wi\xc2\x85" "Fi", false},
      {"\xc2\x9f", "x", false}, {"eth0", std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    const auto result = ValidateAdapterDescription(c.id, c.name);
    EXPECT_EQ(result.has_value(), c.ok) << c.id.size() << " " << c.name.size();
    // The first expectation does not stop the test, so error() is read only when the call really
    // failed.
    if (!c.ok && !result) {
      EXPECT_EQ(result.error(), kAdapter);
    }
  }
}

// 2^64 is the first value that needs the upper 64 bits, and 10^19 would expose lost zeros. The
// lowest signed value has no positive counterpart in I128, so its magnitude 2^127 cannot be had by
// plain negation.
TEST(DecimalText, FormatsUnsignedAndSigned) {
  EXPECT_EQ(FormatDecimalU64(0), "0");
  EXPECT_EQ(FormatDecimalU64(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(FormatDecimalU128(0), "0");
  EXPECT_EQ(FormatDecimalU128(10'000'000'000'000'000'000ULL), "10000000000000000000");
  EXPECT_EQ(FormatDecimalU128(U128{1} << 64), "18446744073709551616");
  EXPECT_EQ(FormatDecimalU128(kU128Max), "340282366920938463463374607431768211455");
  EXPECT_EQ(FormatDecimalI128(0), "0");
  EXPECT_EQ(FormatDecimalI128(-1), "-1");
  EXPECT_EQ(FormatDecimalI128(-(I128{1} << 64)), "-18446744073709551616");
  EXPECT_EQ(FormatDecimalI128(kI128Max), "170141183460469231731687303715884105727");
  EXPECT_EQ(FormatDecimalI128(kI128Min), "-170141183460469231731687303715884105728");
}

// Unlike the strict unsigned rule, one leading plus or minus and leading zeros are accepted. The
// range applies to the value and not to the number of digits, so the long run of zeros before 1
// still reads as 1.
TEST(DecimalText, ParseDecimalI128Accepts) {
  const struct { std::string_view text; I128 value; } cases[] = {
      {"0", 0}, {"-0", 0}, {"+0", 0}, {"+12", 12}, {"-12", -12}, {"007", 7}, {"-007", -7},
      {"170141183460469231731687303715884105727", kI128Max},
      {"-170141183460469231731687303715884105728", kI128Min},
      {"0000000000000000000000000000000000000000000001", 1},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseDecimalI128(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_TRUE(*parsed == c.value) << c.text;
  }
}

// The limits are uneven: 2^127 is refused as a positive number, while the negative side ends one
// later and refuses -2^127 - 1. A well-formed number of any excess length shown here is a range
// error, not a shape error as in ParseDecimalU64.
TEST(DecimalText, ParseDecimalI128Refuses) {
  const struct { std::string_view text; const CommandError& error; } cases[] = {
      {"170141183460469231731687303715884105728", kRange},
      {"-170141183460469231731687303715884105729", kRange},
      {"+999999999999999999999999999999999999999999", kRange},
      {"", kSignedShape}, {"-", kSignedShape}, {"+", kSignedShape}, {"+-1", kSignedShape},
      {"--1", kSignedShape}, {" 1", kSignedShape}, {"1 ", kSignedShape}, {"1.5", kSignedShape},
      {"1e3", kSignedShape},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseDecimalI128(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// A text is canonical when reading it and writing the value back gives the same text: "-0" reads
// as 0, which is written "0", so it is not.
TEST(DecimalText, CanonicalSignedFormIsTheWrittenBackForm) {
  const struct { std::string_view text; bool canonical; } cases[] = {
      {"0", true}, {"-1", true}, {"42", true},
      {"170141183460469231731687303715884105727", true},
      {"-170141183460469231731687303715884105728", true},
      {"-0", false}, {"+1", false}, {"+0", false}, {"01", false}, {"-01", false}, {"00", false},
      {"", false}, {"-", false}, {"170141183460469231731687303715884105728", false}, {"1x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCanonicalDecimalI128(c.text), c.canonical) << c.text;
    const auto parsed = ParseDecimalI128(c.text);
    // Text that cannot be read has no written-back form; for it the check above, which expects
    // false, is the whole test.
    if (parsed) {
      EXPECT_EQ(FormatDecimalI128(*parsed) == c.text, c.canonical) << c.text;
    }
  }
}

// One plus and leading zeros are allowed, but a minus is refused even before zero. Failure is an
// empty result with no reason given, whether the text is malformed or too large.
TEST(DecimalText, ParseLenientU32) {
  const struct { std::string_view text; std::optional<std::uint32_t> value; } cases[] = {
      {"0", 0u}, {"+7", 7u}, {"007", 7u}, {"+0004294967295", 4294967295u},
      {"00000000000000000000000042", 42u}, {"4294967296", std::nullopt},
      {"99999999999", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"-1", std::nullopt}, {"-0", std::nullopt}, {"++1", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"1.0", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLenientU32(c.text), c.value) << c.text;
}

// The limit is inclusive and is compared with the value, so leading zeros do not count against it.
// No sign is read here, and an empty text gives nothing instead of 0.
TEST(DecimalText, ReadLenientDigitsStopsAtTheLimit) {
  constexpr U128 kMax64 = std::numeric_limits<std::uint64_t>::max();
  constexpr U128 kMax128 = ~U128{0};
  EXPECT_EQ(ReadLenientDigits("0018446744073709551615", kMax64), kMax64);
  EXPECT_EQ(ReadLenientDigits("18446744073709551616", kMax64), std::nullopt);
  EXPECT_EQ(ReadLenientDigits("340282366920938463463374607431768211455", kMax128), kMax128);
  EXPECT_EQ(ReadLenientDigits("340282366920938463463374607431768211456", kMax128), std::nullopt);
  EXPECT_EQ(ReadLenientDigits("+1", kMax64), std::nullopt);
  EXPECT_EQ(ReadLenientDigits("", kMax64), std::nullopt);
  // Either side of the longest text read in one 64-bit word (19 digits).
  constexpr U128 kMax32 = std::numeric_limits<std::uint32_t>::max();
  // The same nineteen digits pass the 64-bit limit and fail the 32-bit one, so the caller's limit
  // must hold for short texts too. The padded 4294967295 is longer than nineteen digits only
  // through its zeros and must still be accepted, and 10^19 is the smallest number with twenty
  // digits.
  EXPECT_EQ(ReadLenientDigits("9999999999999999999", kMax64), U128{9'999'999'999'999'999'999ULL});
  EXPECT_EQ(ReadLenientDigits("9999999999999999999", kMax32), std::nullopt);
  EXPECT_EQ(ReadLenientDigits("4294967295", kMax32), kMax32);
  EXPECT_EQ(ReadLenientDigits("4294967296", kMax32), std::nullopt);
  EXPECT_EQ(ReadLenientDigits("0000000000000000004294967295", kMax32), kMax32);
  EXPECT_EQ(ReadLenientDigits("10000000000000000000", kMax128), U128{10'000'000'000'000'000'000ULL});
}

// The refused code points include direct neighbours of accepted ones, such as 0x1FFF and 0x200B
// around the run 0x2000 to 0x200A, so a range widened by one is caught.
TEST(DecimalText, WhiteSpaceIsTheUnicodeSet) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                     0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(IsWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
  // Zero-width space, the byte-order mark, the Mongolian vowel separator and
  // U+001C..U+001F are not White_Space.
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1C, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x180E,
                     0x1FFF, 0x200B, 0x2027, 0x202A, 0x2060, 0x3001, 0xFEFF})
    EXPECT_FALSE(IsWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
}

// White space is removed from both ends as whole UTF-8 sequences, and inner blanks stay. Broken
// sequences, such as a lone \xc2 or a cut-off \xe2\x80, are kept as ordinary text.
TEST(DecimalText, TrimWhiteSpace) {
  const struct { std::string_view text, trimmed; } cases[] = {
      {"", ""}, {" ", ""}, {"abc", "abc"}, {"  a b  ", "a b"}, {"\t\n\v\f\ra\r\n", "a"},
      {"\xc2\x85" "x" "\xc2\xa0", "x"}, {"\xe3\x80\x80" "x" "\xe3\x80\x80", "x"},
      {"\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a" "x" "\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f", "x"},
      {"\xe2\x80\x8b" "x" "\xe2\x80\x8b", "\xe2\x80\x8b" "x" "\xe2\x80\x8b"},  // U+200B stays.
      {"\xef\xbb\xbf" "x", "\xef\xbb\xbf" "x"},                              // U+FEFF stays.
      {"x\xc2\xa0\xc2\xa0", "x"}, {"\xc3\xa9", "\xc3\xa9"}, {"\xc2", "\xc2"},
      {"\x85x", "\x85x"},  // A stray continuation byte is not U+0085.
      {"a\xe2\x80", "a\xe2\x80"}, {" \xc2\xa0 \xe3\x80\x80 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimWhiteSpace(c.text), c.trimmed) << c.text;
  // A text is blank when it holds nothing but white space, here including U+2003 between a space
  // and a tab.
  EXPECT_TRUE(IsBlank(" \xe2\x80\x83\t"));
  EXPECT_FALSE(IsBlank(" . "));
}

// The result is the byte length of the white space starting at an offset, or 0 if there is none.
// In this text the space is at 1, U+00A0 takes bytes 2 and 3, U+3000 takes 4 to 6, and "b" is at
// 7.
TEST(DecimalText, WhiteSpaceLengthAt) {
  const std::string_view text = "a \xc2\xa0\xe3\x80\x80" "b";
  EXPECT_EQ(WhiteSpaceLengthAt(text, 0), 0u);
  EXPECT_EQ(WhiteSpaceLengthAt(text, 1), 1u);
  EXPECT_EQ(WhiteSpaceLengthAt(text, 2), 2u);
  EXPECT_EQ(WhiteSpaceLengthAt(text, 4), 3u);
  EXPECT_EQ(WhiteSpaceLengthAt(text, 7), 0u);
  // Offset 8 is the end of the text and must give 0, so a scanning loop may ask there.
  EXPECT_EQ(WhiteSpaceLengthAt(text, 8), 0u);
  EXPECT_EQ(WhiteSpaceLengthAt("\xc0\xa0", 0), 0u);  // An overlong space is not white space.
}

}  // namespace
