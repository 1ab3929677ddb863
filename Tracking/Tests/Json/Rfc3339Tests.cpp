// Rfc3339: what the reader accepts and refuses, and what the writer writes.

#include "Tracking/Source/Json/Rfc3339.hpp"

#include <gtest/gtest.h>

namespace {

using Tracking::Rfc3339::FormatRfc3339Utc;
using Tracking::Rfc3339::FormatSystemTimeUtc;
using Tracking::Rfc3339::FormatUnixMillisecondsUtc;
using Tracking::Rfc3339::FractionDigits;
using Tracking::Rfc3339::IsRfc3339AtOrAfterEpoch;
using Tracking::Rfc3339::ParseRfc3339;

// Each row goes through ParseRfc3339, and the offset is subtracted to reach UTC: 19:30 at -04:30
// becomes 19:30 + 4:30 = 24:00, which is second 0 of 1970. Fraction digits after the ninth are
// cut, so .1234567891234 gives 123'456'789. A leap second :60 counts as the first second of the
// next minute: 1483228800 is also 2017-01-01T00:00:00Z.
TEST(Rfc3339, ReadsTheInstantOfEveryAcceptedForm) {
  const struct {
    const char* Text;
    int64_t Seconds;
    // Counts forward from UnixSeconds even before 1970: 23:59:59.999 on the last day of 1969 is
    // second -1 plus 999'000'000, not second 0 minus a millisecond.
    uint32_t Nanoseconds;
    // The offset as written, in signed minutes: -04:30 is -(4 * 60 + 30) = -270. It is kept
    // although the instant is already in UTC.
    int32_t Offset;
  } rows[] = {
      {"1970-01-01T00:00:00Z", 0, 0, 0},
      {"1970-01-01t00:00:00z", 0, 0, 0},
      {"1970-01-01T01:00:00+01:00", 0, 0, 60},
      {"1969-12-31T19:30:00-04:30", 0, 0, -270},
      {"1970-01-01T00:00:00-00:00", 0, 0, 0},
      {"2025-03-07T21:05:02.5Z", 1741381502, 500'000'000, 0},
      {"2025-03-07T21:05:02.123456789Z", 1741381502, 123'456'789, 0},
      {"2025-03-07T21:05:02.1234567891234Z", 1741381502, 123'456'789, 0},
      {"2025-03-07T21:05:02.000001+00:00", 1741381502, 1'000, 0},
      {"2024-02-29T12:00:00Z", 1709208000, 0, 0},
      {"2016-12-31T23:59:60Z", 1483228800, 0, 0},
      {"0000-01-01T00:00:00Z", -62167219200, 0, 0},
      {"9999-12-31T23:59:59+23:59", 253402300799 - 86340, 0, 1439},
      {"1969-12-31T23:59:59.999Z", -1, 999'000'000, 0},
  };
  for (const auto& row : rows) {
    const auto time = ParseRfc3339(row.Text);
    // Fatal, since the checks below dereference the result.
    ASSERT_TRUE(time) << row.Text;
    EXPECT_EQ(time->UnixSeconds, row.Seconds) << row.Text;
    EXPECT_EQ(time->Nanoseconds, row.Nanoseconds) << row.Text;
    EXPECT_EQ(time->OffsetMinutes, row.Offset) << row.Text;
  }
}

// Many texts sit one step past an accepted form: 23:59:61 where :60 passes, +24:00 where +23:59
// passes, and February 29 in 2025 where 2024 has one. The whole text must match, so a leading or
// trailing space, a second Z or a full-width digit is refused too.
TEST(Rfc3339, RefusesWhatIsNoDateTime) {
  for (const char* text : {
           "", "2025-03-07", "2025-03-07T21:05:02", "2025-03-07 21:05:02Z",
           "2025-3-07T21:05:02Z", "2025-03-07T21:5:02Z", "2025-03-07T21:05:02.Z",
           "2025-03-07T21:05:02,5Z", "2025-02-29T00:00:00Z", "2025-04-31T00:00:00Z",
           "2025-13-01T00:00:00Z", "2025-00-01T00:00:00Z", "2025-03-07T24:00:00Z",
           "2025-03-07T23:60:00Z", "2025-03-07T23:59:61Z", "2025-03-07T21:05:02+24:00",
           "2025-03-07T21:05:02+01:60", "2025-03-07T21:05:02+0100", "2025-03-07T21:05:02+01",
           "2025-03-07T21:05:02ZZ", "2025-03-07T21:05:02Z ", " 2025-03-07T21:05:02Z",
           "+2025-03-07T21:05:02Z", "20250-03-07T21:05:02Z", "2025-03-07T21:05:02UTC",
           "2025-03-07X21:05:02Z", "２025-03-07T21:05:02Z",
       }) {
    EXPECT_FALSE(ParseRfc3339(text)) << text;
  }
}

// Comparison goes by the instant and leaves OffsetMinutes out: the first pair holds 60 and 0 there
// and is still equal.
TEST(Rfc3339, InstantsCompareWhateverTheOffset) {
  EXPECT_EQ(*ParseRfc3339("1970-01-01T01:00:00+01:00"), *ParseRfc3339("1970-01-01T00:00:00Z"));
  EXPECT_LT(*ParseRfc3339("2026-10-31T00:00:00.000001Z"),
            *ParseRfc3339("2026-10-31T00:00:00.000002Z"));
  // 01:00 at +02:00 is 23:00 UTC on the day before, so the text with the later clock time is the
  // earlier instant.
  EXPECT_GT(*ParseRfc3339("2026-10-31T00:00:00Z"), *ParseRfc3339("2026-10-31T01:00:00+02:00"));
}

TEST(Rfc3339, EpochCheckCountsWholeMilliseconds) {
  EXPECT_TRUE(IsRfc3339AtOrAfterEpoch("1970-01-01T00:00:00Z"));
  EXPECT_TRUE(IsRfc3339AtOrAfterEpoch("1970-01-01T01:00:00+01:00"));
  // Second -1 plus 999 ms is -1000 + 999 = -1 ms, so a single millisecond before the epoch already
  // fails.
  EXPECT_FALSE(IsRfc3339AtOrAfterEpoch("1969-12-31T23:59:59.999Z"));
  EXPECT_FALSE(IsRfc3339AtOrAfterEpoch("1969-12-31T23:59:59Z"));
  // Text that does not parse also gives false; the answer alone does not tell it from a time
  // before 1970.
  EXPECT_FALSE(IsRfc3339AtOrAfterEpoch("not a time"));
  // Cut, not rounded: 1.2349 s holds 1234.9 ms and gives 1234.
  EXPECT_EQ(ParseRfc3339("1970-01-01T00:00:01.2349Z")->UnixMilliseconds(), 1234);
}

TEST(Rfc3339, WritesUtcWithNumericOffsetAndChosenFraction) {
  const struct {
    int64_t Seconds;
    uint32_t Nanoseconds;
    // Adaptive writes the shortest of no, three, six or nine digits that loses nothing: 120'000 ns
    // needs six, .000120. Milliseconds cuts to three and drops a fraction that becomes zero:
    // 999'999 ns is 0 ms, so no point is written, while 5'999'999 gives .005.
    FractionDigits Digits;
    const char* Text;
  } rows[] = {
      {0, 0, FractionDigits::Adaptive, "1970-01-01T00:00:00+00:00"},
      {1741381502, 500'000'000, FractionDigits::Adaptive, "2025-03-07T21:05:02.500+00:00"},
      {1741381502, 120'000, FractionDigits::Adaptive, "2025-03-07T21:05:02.000120+00:00"},
      {1741381502, 7, FractionDigits::Adaptive, "2025-03-07T21:05:02.000000007+00:00"},
      {1741381502, 999'999, FractionDigits::Milliseconds, "2025-03-07T21:05:02+00:00"},
      {1741381502, 5'999'999, FractionDigits::Milliseconds, "2025-03-07T21:05:02.005+00:00"},
      {-1, 0, FractionDigits::Adaptive, "1969-12-31T23:59:59+00:00"},
      {-62167219200, 0, FractionDigits::Adaptive, "0000-01-01T00:00:00+00:00"},
      {253402300800, 0, FractionDigits::Adaptive, "+10000-01-01T00:00:00+00:00"},
      {8210298412799, 0, FractionDigits::Adaptive, "+262143-12-31T23:59:59+00:00"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FormatRfc3339Utc(row.Seconds, row.Nanoseconds, row.Digits), row.Text) << row.Text;
  }
  // One second past the last row of the table, which is the latest instant the writer takes.
  EXPECT_FALSE(FormatRfc3339Utc(8210298412800, 0, FractionDigits::Adaptive));  // Year 262,144.
  EXPECT_FALSE(FormatRfc3339Utc(-62167219201, 0, FractionDigits::Adaptive));   // Year -1.
  // A full second of nanoseconds is refused, not carried into the seconds.
  EXPECT_FALSE(FormatRfc3339Utc(0, 1'000'000'000, FractionDigits::Adaptive));
}

TEST(Rfc3339, WritesMillisecondsAndClockReadings) {
  EXPECT_EQ(FormatUnixMillisecondsUtc(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(FormatUnixMillisecondsUtc(1741381502042), "2025-03-07T21:05:02.042+00:00");
  // Refused as far beyond the last writable year, and not wrapped into a negative time.
  EXPECT_FALSE(FormatUnixMillisecondsUtc(UINT64_MAX));
  const std::chrono::system_clock::time_point time{std::chrono::microseconds{1741381502000001}};
  EXPECT_EQ(FormatSystemTimeUtc(time), "2025-03-07T21:05:02.000001+00:00");
}

// The seconds cover the epoch, the leap day of 2000, the last second of 2099 and a time before
// 1970. The nanoseconds 0, 1, 1'000 and 250'000'000 make Adaptive write no, nine, six and three
// digits, so each fraction length is read back. Milliseconds would lose the 1 and the 1'000.
TEST(Rfc3339, WrittenTextsReadBackToTheSameInstant) {
  for (const int64_t seconds : {int64_t{0}, int64_t{951782400}, int64_t{4102444799}, int64_t{-86401}}) {
    for (const uint32_t nanoseconds : {0u, 1u, 1'000u, 250'000'000u}) {
      const auto text = *FormatRfc3339Utc(seconds, nanoseconds, FractionDigits::Adaptive);
      const auto time = ParseRfc3339(text);
      ASSERT_TRUE(time) << text;
      EXPECT_EQ(time->UnixSeconds, seconds) << text;
      EXPECT_EQ(time->Nanoseconds, nanoseconds) << text;
    }
  }
}

}  // namespace
