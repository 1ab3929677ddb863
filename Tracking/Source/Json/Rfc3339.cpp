// Rfc3339: a fixed-width reader and the UTC writer over the date library.

#include "Tracking/Source/Json/Rfc3339.hpp"

#include <date/date.h>

namespace Tracking::Rfc3339 {
namespace {

// Reads date-time text by fixed character positions, checks it against the calendar and reduces it
// to UTC seconds plus nanoseconds; the writer goes the other way, splitting seconds into days and
// a second of the day. Both directions share one convention: the seconds may be negative, while
// the nanoseconds count forward from that second. Floor division keeps this true before 1970. The
// two wrappers at the end turn Unix milliseconds and clock readings into that pair and leave the
// text to FormatRfc3339Utc.
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int kLastWritableYear = 262'143;
constexpr int64_t kDaysPer400Years = 146'097;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `width` digits at `at`; nothing when any is not a digit.
std::optional<int> ReadDigits(std::string_view text, size_t at, size_t width) {
  // This bound lets ParseRfc3339 ask for its fixed positions without first testing the length;
  // text that is too short gives nothing.
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool HasAt(std::string_view text, size_t at, char expected) {
  return at < text.size() && text[at] == expected;
}

// C++ division rounds towards zero, which would put times before 1970 on the wrong day. For -1
// second, -1 / 86,400 is 0 with remainder -1, so the result is lowered to day -1 and the second of
// the day becomes 86,399.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Pads but never cuts: 7 at width 2 gives "07", and 12345 at width 4 keeps its five digits, which
// years past 9999 depend on. Callers pass values that are not negative.
void AppendPadded(std::string& out, int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

int64_t Rfc3339Time::UnixMilliseconds() const {
  // Before the epoch the fraction still counts forward: -1 second with 999,000,000 nanoseconds is
  // -1000 + 999 = -1.
  return UnixSeconds * 1000 + static_cast<int64_t>(Nanoseconds / 1'000'000);
}

std::strong_ordering Rfc3339Time::operator<=>(const Rfc3339Time& other) const {
  if (const auto order = UnixSeconds <=> other.UnixSeconds; order != 0) return order;
  return Nanoseconds <=> other.Nanoseconds;
}

// A hand-written <=> does not supply ==, so equality is spelled out here. It must use the same two
// fields as the ordering, or equal and equivalent would part.
bool Rfc3339Time::operator==(const Rfc3339Time& other) const {
  return UnixSeconds == other.UnixSeconds && Nanoseconds == other.Nanoseconds;
}

std::optional<Rfc3339Time> ParseRfc3339(std::string_view text) {
  // date-fullyear "-" date-month "-" date-mday ("T" / "t") time-hour ":"
  // time-minute ":" time-second [time-secfrac] time-offset
  const auto year = ReadDigits(text, 0, 4);
  const auto month = ReadDigits(text, 5, 2);
  const auto day = ReadDigits(text, 8, 2);
  const auto hour = ReadDigits(text, 11, 2);
  const auto minute = ReadDigits(text, 14, 2);
  const auto second = ReadDigits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (!HasAt(text, 4, '-') || !HasAt(text, 7, '-') || !HasAt(text, 13, ':') ||
      !HasAt(text, 16, ':') || !(HasAt(text, 10, 'T') || HasAt(text, 10, 't'))) {
    return std::nullopt;
  }
  const date::year_month_day calendar{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                      date::day{static_cast<unsigned>(*day)}};
  // ok() refuses month 13 or a 29 February outside a leap year. Second 60 passes and needs no
  // special case: 23:59:60 sums to 86,400 seconds, which is the start of the next day.
  if (!calendar.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  size_t at = 19;
  uint32_t nanoseconds = 0;
  if (HasAt(text, at, '.')) {
    ++at;
    const size_t first = at;
    // Each digit is worth a tenth of the one before: ".25" adds 2 * 100,000,000 and 5 *
    // 10,000,000, giving 250,000,000.
    uint32_t scale = 100'000'000;
    while (at < text.size() && IsDigit(text[at])) {
      nanoseconds += static_cast<uint32_t>(text[at] - '0') * scale;
      scale /= 10;  // Reaches 0 after nine digits: later ones add nothing.
      ++at;
    }
    if (at == first) return std::nullopt;
  }

  int32_t offset_minutes = 0;
  if (HasAt(text, at, 'Z') || HasAt(text, at, 'z')) {
    ++at;
  } else if (HasAt(text, at, '+') || HasAt(text, at, '-')) {
    const bool negative = text[at] == '-';
    const auto offset_hour = ReadDigits(text, at + 1, 2);
    const auto offset_minute = ReadDigits(text, at + 4, 2);
    if (!offset_hour || !offset_minute || !HasAt(text, at + 3, ':') || *offset_hour > 23 ||
        *offset_minute > 59) {
      return std::nullopt;
    }
    // The sign applies to hours and minutes together: "-05:30" gives -(5 * 60 + 30) = -330.
    offset_minutes = (*offset_hour * 60 + *offset_minute) * (negative ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the offset refuses the whole text.
  if (at != text.size()) return std::nullopt;

  const int64_t days = date::sys_days{calendar}.time_since_epoch().count();
  const int64_t local_seconds = days * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
  // Local time is ahead of UTC for a positive offset, so the offset is subtracted: 21:05:02+01:00
  // is stored as 20:05:02 UTC.
  return Rfc3339Time{local_seconds - int64_t{offset_minutes} * 60, nanoseconds, offset_minutes};
}

bool IsRfc3339AtOrAfterEpoch(std::string_view text) {
  const auto time = ParseRfc3339(text);
  // The offset counts here: 1970-01-01T00:30:00+01:00 is 1,800 seconds before the epoch and gives
  // false.
  return time && time->UnixMilliseconds() >= 0;
}

std::optional<std::string> FormatRfc3339Utc(int64_t unix_seconds, uint32_t nanoseconds,
                                             FractionDigits digits) {
  if (nanoseconds > 999'999'999) return std::nullopt;
  // Keeps the day count far inside what the calendar arithmetic handles.
  constexpr int64_t kDayLimit = int64_t{kLastWritableYear + 1} * 366;
  const int64_t days = FloorDiv(unix_seconds, kSecondsPerDay);
  if (days > kDayLimit || days < -kDayLimit) return std::nullopt;
  const int64_t second_of_day = unix_seconds - days * kSecondsPerDay;
  // The calendar repeats every 400 years; the date library's years stop at
  // 32,767, so the day is moved into the first cycle after 1970 and the
  // cycles are added back to the year.
  const int64_t cycles = FloorDiv(days, kDaysPer400Years);
  // The floored cycle keeps this within 0 to 146,096, so the calendar year falls in 1970 to 2369.
  // Day -1 is cycle -1, day 146,096: 2369-12-31, whose year becomes 1969 once 400 is taken off.
  const auto day_in_cycle = static_cast<int>(days - cycles * kDaysPer400Years);
  const date::year_month_day calendar{date::sys_days{date::days{day_in_cycle}}};
  const int64_t year = static_cast<int>(calendar.year()) + cycles * 400;
  if (year < 0 || year > kLastWritableYear) return std::nullopt;

  std::string out;
  out.reserve(36);
  if (year > 9999) out.push_back('+');
  AppendPadded(out, year, 4);
  out.push_back('-');
  AppendPadded(out, static_cast<unsigned>(calendar.month()), 2);
  out.push_back('-');
  AppendPadded(out, static_cast<unsigned>(calendar.day()), 2);
  out.push_back('T');
  AppendPadded(out, second_of_day / 3600, 2);
  out.push_back(':');
  AppendPadded(out, second_of_day / 60 % 60, 2);
  out.push_back(':');
  AppendPadded(out, second_of_day % 60, 2);
  if (digits == FractionDigits::Milliseconds) {
    if (nanoseconds / 1'000'000 != 0) {
      out.push_back('.');
      AppendPadded(out, nanoseconds / 1'000'000, 3);
    }
  } else if (nanoseconds != 0) {
    out.push_back('.');
    // Tested from coarse to fine, so the shortest exact form wins: 1,500,000 nanoseconds gives
    // ".001500", and 1,500 gives ".000001500".
    if (nanoseconds % 1'000'000 == 0) {
      AppendPadded(out, nanoseconds / 1'000'000, 3);
    } else if (nanoseconds % 1'000 == 0) {
      AppendPadded(out, nanoseconds / 1'000, 6);
    } else {
      AppendPadded(out, nanoseconds, 9);
    }
  }
  out += "+00:00";
  return out;
}

std::optional<std::string> FormatUnixMillisecondsUtc(uint64_t unix_milliseconds) {
  const uint64_t seconds = unix_milliseconds / 1000;
  const auto nanoseconds = static_cast<uint32_t>(unix_milliseconds % 1000 * 1'000'000);
  // Dividing by 1000 makes even the largest unsigned input fit a signed 64-bit value; one too far
  // ahead is then refused by the day limit.
  return FormatRfc3339Utc(static_cast<int64_t>(seconds), nanoseconds, FractionDigits::Milliseconds);
}

std::string FormatSystemTimeUtc(std::chrono::system_clock::time_point time) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
  const int64_t count = since_epoch.count();
  // Flooring keeps the remainder within 0 to 999,999,999: a count of -1 becomes second -1 and
  // 999,999,999 nanoseconds.
  const int64_t seconds = FloorDiv(count, 1'000'000'000);
  const auto nanoseconds = static_cast<uint32_t>(count - seconds * 1'000'000'000);
  // A 64-bit nanosecond clock spans 1677 to 2262: always writable.
  return *FormatRfc3339Utc(seconds, nanoseconds, FractionDigits::Adaptive);
}

}  // namespace Tracking::Rfc3339
