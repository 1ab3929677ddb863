// SourceHeadersTests: Retry-After with an injected now, usable values, the
// coding check and the request's header lines.

#include <date/date.h>
#include <gtest/gtest.h>

#include <limits>

#include "Desktop/Source/Market/SourceHeaders.hpp"

namespace Desktop::SourceHeaders {
namespace {

using namespace std::chrono_literals;

// Feeds the header readers and the request builder literal values and compares the results;
// nothing is sent. The Retry-After table uses a fixed now, so a date turns into an exact number of
// seconds: 12:00:00 +0100 is 11:00:00 UTC, 3,600 s after 10:00:00. A date at or before now gives
// 0, while a value that cannot be read gives nullopt, so the two stay apart.
TEST(ReadRetryAfter, ReadsSecondsOrAnRfc2822DateCountedFromNow) {
  // Tuesday 1 July 2025, 10:00:00.5 UTC: the half second is ignored.
  const auto now = date::sys_days{date::year{2025} / 7 / 1} + 10h + 500ms;
  // The largest 64-bit count is still read; one more, ending in 616, is refused instead of
  // wrapping round to 0.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Row {
    const char* Value;
    std::optional<std::uint64_t> Seconds;
  } rows[] = {
      {"120", 120},
      {"+7", 7},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", kMax},
      {"-7", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1.5", std::nullopt},
      {"12 0", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"120\x80", std::nullopt},
      {"Tue, 01 Jul 2025 11:00:00 GMT", 3'600},
      {"Tue, 01 Jul 2025 11:00:00 +0000", 3'600},
      {"01 Jul 2025 11:00:00 GMT", 3'600},
      {"Tue, 1 Jul 2025 11:00 GMT", 3'600},
      {"Tue, 01 Jul 2025 12:00:00 +0100", 3'600},
      {"Tue, 01 Jul 2025 07:00:00 EDT", 3'600},
      {"Tue, 01 Jul 2025 10:00:01 GMT", 1},
      {"Tue, 01 Jul 2025 10:00:00 GMT", 0},
      {"Mon, 30 Jun 2025 10:00:00 GMT", 0},
      {"Wed, 01 Jul 2025 11:00:00 GMT", std::nullopt},  // Not that day of the week.
      {"Tue, 01 Jul 2025 11:00:00", std::nullopt},      // No zone.
      {"2025-07-01T11:00:00Z", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(ReadRetryAfter(row.Value, now), row.Seconds) << row.Value;
}

TEST(SourceHeaders, UsableValuesAndTheCodingCheck) {
  EXPECT_TRUE(IsUsableHeaderValue("W/\"a\tb\" ~"));
  EXPECT_TRUE(IsUsableHeaderValue(""));
  EXPECT_FALSE(IsUsableHeaderValue("a\x7f"));
  EXPECT_FALSE(IsUsableHeaderValue("a\x1f"));
  EXPECT_FALSE(IsUsableHeaderValue("caf\xc3\xa9"));
  EXPECT_TRUE(IsIdentityCoded({}));
  EXPECT_TRUE(IsIdentityCoded({{"content-encoding", "identity"}, {"ETag", "x"}}));
  // Each field of that name has to say identity; one that does cannot make up for another that
  // does not.
  EXPECT_FALSE(IsIdentityCoded({{"Content-Encoding", "identity"}, {"CONTENT-ENCODING", "br"}}));
  EXPECT_FALSE(IsIdentityCoded({{"Content-Encoding", "identity, gzip"}}));
  // Names match whatever their case, and of two matching fields the first wins.
  const std::vector<HeaderField> fields{{"etag", "\"first\""}, {"ETag", "\"second\""}};
  EXPECT_EQ(ReadValidator(fields, "ETag", kMaxEntityTagBytes), "\"first\"");
  EXPECT_EQ(ReadValidator(fields, "Last-Modified", kMaxLastModifiedBytes), std::nullopt);
}

TEST(RequestHeaderLines, ComeInTheirOrderAndLeaveOutWhatCannotBeSent) {
  EXPECT_EQ(RequestHeaderLines({}), (std::vector<std::string>{"Accept: application/json,image/webp,image/png,text/html",
                                                              "Accept-Encoding: identity"}));
  EXPECT_EQ(
      RequestHeaderLines({.Post = true, .EntityTag = "\"e\"", .LastModified = "then", .Manifest = true}),
      (std::vector<std::string>{"Content-Type: application/json", "If-None-Match: \"e\"", "If-Modified-Since: then",
                                "Cache-Control: no-cache", "Accept: application/json,image/webp,image/png,text/html",
                                "Accept-Encoding: identity"}));
  // A value with a line break is dropped whole, or X: y would become a header line of its own. The
  // empty value goes too, though IsUsableHeaderValue accepts one, which leaves the two Accept
  // lines.
  EXPECT_EQ(RequestHeaderLines({.EntityTag = "\"e\"\r\nX: y", .LastModified = ""}).size(), 2u);
}

}  // namespace
}  // namespace Desktop::SourceHeaders
