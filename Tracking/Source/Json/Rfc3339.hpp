#pragma once
// Rfc3339: the one reader and writer of RFC 3339 date-time texts, used for
// every time stamp the program stores, sends or compares. Calendar
// arithmetic comes from the date library. Pure functions; any thread.
//
// What the reader accepts (and the tests pin with table rows):
//   "2025-03-07T21:05:02Z"            yes; "t" and "z" in lower case too
//   "2025-03-07T21:05:02.5+01:00"     yes; a fraction of any length, digits
//                                     past the ninth are dropped (truncated)
//   "2025-03-07T21:05:02-00:00"       yes; the same instant as "Z"
//   "2016-12-31T23:59:60Z"            yes; a leap second counts as the next
//                                     second (2017-01-01T00:00:00Z)
//   "2025-03-07 21:05:02Z"            no; the separator must be T or t
//   "2025-3-7T21:05:02Z", "...02.Z"   no; fixed widths, a fraction needs digits
//   "2025-02-29T00:00:00Z", "...+24:00" no; the date and offset must exist
//   "2025-03-07T21:05:02"             no; the offset is required
// What the writer writes: UTC, "YYYY-MM-DDTHH:MM:SS", a fraction as the
// style says, then "+00:00" (never "Z"). Years past 9999 are written with a
// "+" and all their digits ("+10000-01-01T00:00:00+00:00"); years past
// 262,143, and years before 0, cannot be written.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tracking::Rfc3339 {

// One instant: whole seconds since 1970-01-01T00:00:00Z (negative before it)
// and the nanoseconds after that second, with the offset it was written in.
struct Rfc3339Time {
  int64_t UnixSeconds = 0;
  uint32_t Nanoseconds = 0;  // 0 to 999,999,999.
  int32_t OffsetMinutes = 0; // As written; no part of the instant.

  // Milliseconds since the epoch, the fraction's whole milliseconds kept and
  // the rest dropped (so the floor of the instant).
  int64_t UnixMilliseconds() const;
  // Instants compare by time alone, whatever offset they were written in.
  std::strong_ordering operator<=>(const Rfc3339Time& other) const;
  bool operator==(const Rfc3339Time& other) const;
};

// How many fraction digits the writer uses.
enum class FractionDigits {
  Adaptive,      // None when zero, 3 for whole milliseconds, 6 for whole
                 // microseconds, else 9.
  Milliseconds,  // None when the milliseconds are zero, else exactly 3.
};

// Reads an RFC 3339 date-time; nothing when the text is not one.
std::optional<Rfc3339Time> ParseRfc3339(std::string_view text);

// True when the text reads and its instant is not before 1970-01-01T00:00:00Z
// counted in whole milliseconds.
bool IsRfc3339AtOrAfterEpoch(std::string_view text);

// Writes the instant in UTC; nothing for a year outside 0 to 262,143.
std::optional<std::string> FormatRfc3339Utc(int64_t unix_seconds, uint32_t nanoseconds,
                                             FractionDigits digits);

// Unix milliseconds in UTC, with FractionDigits::Milliseconds.
std::optional<std::string> FormatUnixMillisecondsUtc(uint64_t unix_milliseconds);

// A clock reading in UTC, with FractionDigits::Adaptive. Always writable for
// the clock's range in this century and far beyond.
std::string FormatSystemTimeUtc(std::chrono::system_clock::time_point time);

}  // namespace Tracking::Rfc3339
