// FloatText: the standard conversions where the library has them, the C-library
// fallbacks where it does not.

#include "Logic/Source/FloatText.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace Logic::FloatText {
namespace {

// A positive value as its significant digits: Text[0].Text[1..Count-1] x 10^Exponent.
struct Digits {
  char Text[24] = {};
  int Count = 0;
  int Exponent = 0;
};

// Reads the "d.ddde+xx" that printf's %e writes (any one-byte decimal point).
Digits FromScientific(const char* text) {
  Digits digits;
  const char* at = text;
  for (; *at != '\0' && *at != 'e'; ++at) {
    if (*at >= '0' && *at <= '9') digits.Text[digits.Count++] = *at;
  }
  digits.Exponent = *at == 'e' ? std::atoi(at + 1) : 0;
  return digits;
}

// The digits in a form strtod reads in the C locale.
void WriteScientific(const Digits& digits, char* out, size_t size) {
  std::snprintf(out, size, "%c.%.*se%d", digits.Text[0], digits.Count - 1, digits.Text + 1, digits.Exponent);
}

bool ReadsBack(const Digits& digits, double value) {
  char text[48];
  WriteScientific(digits, text, sizeof text);
  return std::strtod(text, nullptr) == value;
}

// One unit more or less in the last digit; false when the result would need
// fewer digits (those lengths were tried before).
bool Step(Digits& digits, int step) {
  int at = digits.Count - 1;
  if (step > 0) {
    while (at >= 0 && digits.Text[at] == '9') digits.Text[at--] = '0';
    if (at < 0) {
      digits.Text[0] = '1';
      ++digits.Exponent;
      return true;
    }
    ++digits.Text[at];
    return true;
  }
  while (at >= 0 && digits.Text[at] == '0') digits.Text[at--] = '9';
  if (at < 0) return false;
  --digits.Text[at];
  return digits.Text[0] != '0';
}

// The fewest digits that read back as `value` (positive, finite), the nearest of
// them when two lengths tie. The nearest text of each length is tried first; at
// a power of two the gap below is half the gap above, so a neighbour farther off
// may still read back when the nearest does not.
Digits Shortest(double value) {
  for (int precision = 1; precision <= 17; ++precision) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*e", precision - 1, value);
    const Digits nearest = FromScientific(text);
    if (ReadsBack(nearest, value)) return nearest;
    for (const int step : {1, -1}) {
      Digits other = nearest;
      if (Step(other, step) && ReadsBack(other, value)) return other;
    }
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.16e", value);
  return FromScientific(text);
}

std::string ScientificText(const Digits& digits) {
  std::string text(1, digits.Text[0]);
  if (digits.Count > 1) {
    text += '.';
    text.append(digits.Text + 1, static_cast<size_t>(digits.Count - 1));
  }
  const int magnitude = digits.Exponent < 0 ? -digits.Exponent : digits.Exponent;
  text += digits.Exponent < 0 ? "e-" : "e+";
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

// A whole number is written with all its exact digits, as %f writes it: past
// 2^53 they are not the shortest digits padded with zeros.
std::string FixedText(const Digits& digits, double magnitude) {
  const std::string all(digits.Text, static_cast<size_t>(digits.Count));
  if (digits.Exponent < 0) return "0." + std::string(static_cast<size_t>(-digits.Exponent - 1), '0') + all;
  const size_t whole = static_cast<size_t>(digits.Exponent) + 1;
  if (all.size() <= whole) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", magnitude);
    return text;
  }
  return all.substr(0, whole) + "." + all.substr(whole);
}

std::string ShortestText(double value) {
  const std::string sign = std::signbit(value) ? "-" : "";
  if (std::isnan(value)) return sign + "nan";
  if (std::isinf(value)) return sign + "inf";
  if (value == 0) return sign + "0";
  const double magnitude = std::fabs(value);
  Digits digits = Shortest(magnitude);
  while (digits.Count > 1 && digits.Text[digits.Count - 1] == '0') --digits.Count;
  const std::string scientific = ScientificText(digits);
  // The fixed form's length, known before it is written (a whole number of
  // 300 digits is never worth printing).
  const size_t fixed_size = digits.Exponent < 0 ? static_cast<size_t>(1 - digits.Exponent + digits.Count)
                            : digits.Count <= digits.Exponent + 1 ? static_cast<size_t>(digits.Exponent + 1)
                                                                  : static_cast<size_t>(digits.Count + 1);
  if (scientific.size() < fixed_size) return sign + scientific;
  return sign + FixedText(digits, magnitude);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the decimal literal at `at` ("12", "1.5", ".5", "1e-3"), or `at`
// itself when none starts there.
const char* DecimalEnd(const char* at, const char* last) {
  const char* start = at;
  while (at < last && IsDigit(*at)) ++at;
  bool any = at > start;
  if (at < last && *at == '.') {
    const char* fraction = ++at;
    while (at < last && IsDigit(*at)) ++at;
    any = any || at > fraction;
  }
  if (!any) return start;
  if (at < last && (*at == 'e' || *at == 'E')) {
    const char* exponent = at + 1;
    if (exponent < last && (*exponent == '+' || *exponent == '-')) ++exponent;
    const char* digits = exponent;
    while (exponent < last && IsDigit(*exponent)) ++exponent;
    if (exponent > digits) at = exponent;
  }
  return at;
}

bool StartsSpecial(char c) { return c == 'i' || c == 'I' || c == 'n' || c == 'N'; }

}  // namespace

std::to_chars_result FallbackToShortestChars(char* first, char* last, double value) {
  const std::string text = ShortestText(value);
  if (text.size() > static_cast<size_t>(last - first)) return {last, std::errc::value_too_large};
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

std::from_chars_result FallbackFromChars(const char* first, const char* last, double& value) {
  const char* at = first < last && *first == '-' ? first + 1 : first;
  if (at < last && StartsSpecial(*at)) {
    const std::string text(first, last);
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, std::errc::invalid_argument};
    value = read;
    return {first + (end - text.c_str()), std::errc()};
  }
  const char* end = DecimalEnd(at, last);
  if (end == at) return {first, std::errc::invalid_argument};
  const std::string text(first, end);
  errno = 0;
  const double read = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && (std::isinf(read) || read == 0)) return {end, std::errc::result_out_of_range};
  value = read;
  return {end, std::errc()};
}

#if defined(__cpp_lib_to_chars)

std::to_chars_result ToShortestChars(char* first, char* last, double value) {
  return std::to_chars(first, last, value);
}

std::from_chars_result FromChars(const char* first, const char* last, double& value) {
  return std::from_chars(first, last, value);
}

#else

std::to_chars_result ToShortestChars(char* first, char* last, double value) {
  return FallbackToShortestChars(first, last, value);
}

std::from_chars_result FromChars(const char* first, const char* last, double& value) {
  return FallbackFromChars(first, last, value);
}

#endif

}  // namespace Logic::FloatText
