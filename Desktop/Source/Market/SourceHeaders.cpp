// SourceHeaders: request header lines, usable values, validators and Retry-After.

#include "Desktop/Source/Market/SourceHeaders.hpp"

#include <date/date.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <locale>
#include <sstream>
#include <utility>

#include "Logic/Source/AsciiText.hpp"

namespace Desktop::SourceHeaders {

namespace {

using Logic::AsciiText::EqualsIgnoringAsciiCase;

// Emptiness needs its own test, because `IsUsableHeaderValue` accepts an empty text.
bool IsSendableValidator(const std::optional<std::string>& value) {
  return value && !value->empty() && IsUsableHeaderValue(*value);
}

std::optional<std::uint64_t> ReadDecimalSeconds(std::string_view text) {
  // `from_chars` does not accept a plus sign, so one is taken off here. "+120" reads as 120, while
  // "+" and "++5" fail the digit test below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t seconds = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // A number beyond 64 bits, such as 18446744073709551616, passes the digit test but is refused
  // here with an out-of-range error.
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return std::nullopt;
  return seconds;
}

// The zone names RFC 2822 still reads (its obsolete zones) as offsets.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kNamedZones{{
    {"UT", "+0000"},
    {"GMT", "+0000"},
    {"UTC", "+0000"},
    {"EST", "-0500"},
    {"EDT", "-0400"},
    {"CST", "-0600"},
    {"CDT", "-0500"},
    {"MST", "-0700"},
    {"MDT", "-0600"},
    {"PST", "-0800"},
    {"PDT", "-0700"},
}};

// The text with a named zone at its end written as its offset.
std::string WithNumericZone(std::string_view text) {
  const size_t blank = text.find_last_of(' ');
  if (blank == std::string_view::npos) return std::string(text);
  const std::string_view zone = text.substr(blank + 1);
  for (const auto& [name, offset] : kNamedZones)
    if (zone == name) return std::string(text.substr(0, blank + 1)) + std::string(offset);
  return std::string(text);
}

// An RFC 2822 date and time: an optional day of the week, the day, month
// and year, the time with optional seconds, and the zone.
std::optional<date::sys_seconds> ReadRfc2822(std::string_view text) {
  // The weekday and the seconds are each optional, and a format string has no optional parts, so
  // the four combinations are tried in turn.
  constexpr std::array<const char*, 4> kForms{"%a, %d %b %Y %H:%M:%S %z", "%d %b %Y %H:%M:%S %z",
                                              "%a, %d %b %Y %H:%M %z", "%d %b %Y %H:%M %z"};
  const std::string numeric = WithNumericZone(text);
  for (const char* form : kForms) {
    // Each form gets a new stream, because a failed attempt leaves the error state set and part of
    // the text consumed.
    std::istringstream in(numeric);
    // Month and day names are read by locale; the classic one keeps them English whatever the
    // program's global locale is.
    in.imbue(std::locale::classic());
    date::sys_seconds instant;
    in >> date::parse(form, instant);
    // The whole text must be used up, so trailing characters make the form fail. The offset is
    // already applied: 08:49:37 -0500 becomes 13:49:37 UTC.
    if (!in.fail() && in.peek() == std::char_traits<char>::eof()) return instant;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> RequestHeaderLines(const RequestShape& shape) {
  std::vector<std::string> lines;
  if (shape.Post) lines.emplace_back("Content-Type: application/json");
  if (IsSendableValidator(shape.EntityTag)) lines.push_back("If-None-Match: " + *shape.EntityTag);
  if (IsSendableValidator(shape.LastModified)) lines.push_back("If-Modified-Since: " + *shape.LastModified);
  if (shape.Manifest) lines.emplace_back("Cache-Control: no-cache");
  lines.push_back("Accept: " + std::string(kAccept));
  // Asks for an uncoded body; `IsIdentityCoded` is the matching test on the answer.
  lines.emplace_back("Accept-Encoding: identity");
  return lines;
}

// Carriage return and line feed fall outside the range, so an accepted value cannot begin a header
// line of its own. An empty value passes.
bool IsUsableHeaderValue(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

// The pointer leads into `fields` and is valid only while that vector lives unchanged.
const HeaderField* FindField(const std::vector<HeaderField>& fields, std::string_view name) {
  const auto found = std::find_if(fields.begin(), fields.end(),
                                  [&](const HeaderField& field) { return EqualsIgnoringAsciiCase(field.Name, name); });
  return found == fields.end() ? nullptr : &*found;
}

std::optional<std::string> ReadValidator(const std::vector<HeaderField>& fields, std::string_view name,
                                         std::size_t max_bytes) {
  const HeaderField* field = FindField(fields, name);
  // Only the first field of the name counts: when it is too long or unusable, a later one of the
  // same name is not tried.
  if (field == nullptr || field->Value.size() > max_bytes || !IsUsableHeaderValue(field->Value)) return std::nullopt;
  return field->Value;
}

std::optional<std::uint64_t> ReadRetryAfter(std::string_view value, std::chrono::system_clock::time_point now) {
  if (!IsUsableHeaderValue(value)) return std::nullopt;
  // Digits are tried first; text that fails there, an overflowing number included, goes on to the
  // date reader.
  if (auto seconds = ReadDecimalSeconds(value)) return seconds;
  const std::optional<date::sys_seconds> instant = ReadRfc2822(value);
  if (!instant) return std::nullopt;
  // Whole seconds on both sides: the fraction of now is ignored.
  const auto from = std::chrono::floor<std::chrono::seconds>(now);
  // With now at 08:49:30.9 and a date of 08:49:37 the result is 7. A past date gives 0, which
  // callers can tell from the empty result for unreadable text.
  const std::int64_t ahead = (*instant - from).count();
  return ahead > 0 ? static_cast<std::uint64_t>(ahead) : 0;
}

// Looks at each field, so one coded field among several is enough for false. The name ignores case
// but the value does not: "Identity" and an empty value both count as coded.
bool IsIdentityCoded(const std::vector<HeaderField>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const HeaderField& field) {
    return !EqualsIgnoringAsciiCase(field.Name, "Content-Encoding") || field.Value == "identity";
  });
}

}  // namespace Desktop::SourceHeaders
