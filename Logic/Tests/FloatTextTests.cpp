// FloatTextTests: the C-library fallbacks give exactly what the standard
// library's std::to_chars and std::from_chars give on the host.

#include "Logic/Source/FloatText.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Logic::FloatText {
namespace {

// Compares the fallback number formatting and parsing with std::to_chars and std::from_chars,
// which serve as the reference. Standard and Fallback write the same double to text, and
// ExpectSameReading runs both readers over the same text through ReadWith. Inputs are chosen edge
// cases plus random doubles from fixed seeds, so a failure repeats on the next run.
std::string Standard(double value) {
  char buffer[kMaxShortestChars];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The text ends at result.ptr, since no terminating null is relied on.
std::string Fallback(double value) {
  char buffer[kMaxShortestChars];
  const auto result = FallbackToShortestChars(buffer, buffer + sizeof buffer, value);
  EXPECT_EQ(result.ec, std::errc());
  return std::string(buffer, result.ptr);
}

std::vector<double> SpecialValues() {
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 100.0, 1e300, 1e-7, 1e22, 1e23, 1e21,
                                123456.0, 1234567.0, 0.001, 0.0001, 5e-324, 2.2250738585072014e-308,
                                DBL_MAX, DBL_MIN, DBL_EPSILON, 9007199254740993.0, 1.0 / 3.0,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  // 2^-1074 is the smallest subnormal and 2^1023 the largest power of two a double holds. At a
  // power of two the gap to the next double changes, which makes the shortest digits harder to
  // find.
  for (int exponent = -1074; exponent <= 1023; ++exponent) values.push_back(std::ldexp(1.0, exponent));
  for (int exponent = -323; exponent <= 308; ++exponent) values.push_back(std::pow(10.0, exponent));
  return values;
}

TEST(FloatTextTests, ShortestTextMatchesTheStandardLibrary) {
  for (const double value : SpecialValues()) EXPECT_EQ(Fallback(value), Standard(value)) << Standard(value);
  std::mt19937_64 random(20261218);
  for (int i = 0; i < 20000; ++i) {
    // Random bits reach all signs and exponents, subnormals included. NaN is skipped, but
    // infinities are still compared.
    const double value = std::bit_cast<double>(random());
    if (std::isnan(value)) continue;
    ASSERT_EQ(Fallback(value), Standard(value)) << Standard(value);
  }
  // Short decimals, as prices and rates are typed.
  for (int i = 0; i < 20000; ++i) {
    // A whole number below 1,000,000 is divided by 10^0 to 10^7, for example 123456 / 10^2 =
    // 1234.56.
    const double value = static_cast<double>(random() % 1000000) / std::pow(10.0, static_cast<int>(random() % 8));
    ASSERT_EQ(Fallback(value), Standard(value)) << Standard(value);
  }
}

TEST(FloatTextTests, ShortestTextRefusesASmallBuffer) {
  char buffer[4];
  EXPECT_EQ(FallbackToShortestChars(buffer, buffer + sizeof buffer, 0.125).ec, std::errc::value_too_large);
  // "0.25" fills the four characters exactly and must succeed, while "0.125" needs five.
  EXPECT_EQ(FallbackToShortestChars(buffer, buffer + sizeof buffer, 0.25).ec, std::errc());
}

struct Reading {
  std::errc Error;
  double Value;
  size_t Used;
  friend bool operator==(const Reading&, const Reading&) = default;
};

template <class Read>
Reading ReadWith(Read read, const std::string& text) {
  double value = -7.5;  // Kept on failure.
  const auto result = read(text.data(), text.data() + text.size(), value);
  return {result.ec, value, static_cast<size_t>(result.ptr - text.data())};
}

void ExpectSameReading(const std::string& text) {
  // The lambda picks one overload, because the overloaded std::from_chars cannot be deduced as a
  // template argument.
  const Reading standard = ReadWith(
      [](const char* first, const char* last, double& value) { return std::from_chars(first, last, value); }, text);
  const Reading fallback = ReadWith(FallbackFromChars, text);
  EXPECT_EQ(fallback.Error, standard.Error) << text;
  EXPECT_EQ(fallback.Used, standard.Used) << text;
  // Comparing bits tells -0.0 from 0.0, which == would call equal.
  EXPECT_EQ(std::bit_cast<uint64_t>(fallback.Value), std::bit_cast<uint64_t>(standard.Value)) << text;
}

TEST(FloatTextTests, ReadingMatchesTheStandardLibrary) {
  // Partial reads matter too: "1e" gives 1 with one character used, and "0x10" stops after the 0.
  // 9007199254740993 is 2^53 + 1, halfway between two doubles.
  for (const char* text : {"0", "-0", "0.0", "-0.0", "0e83", "1e308", "1.8e308", "-1e309", "1e-320", "4e-324",
                           "2e-324", "1e-400", "-1e-400", "1.5", ".5", "5.", "1e", "1e+", "1e+5x", "12abc", "-",
                           "", "abc", "+1", "0x10", "inf", "-Infinity", "nan", "1.7976931348623157e308",
                           "2.4703282292062328e-324", "123456789012345678901234567890",
                           "0.30000000000000000000000000000001", "9007199254740993"}) {
    ExpectSameReading(text);
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 10000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    ExpectSameReading(Standard(value));
    char longer[64];
    // 26 significant digits are more than the 17 a double needs, so the reader must round long
    // input correctly. The longest text has 33 characters and fits the buffer.
    std::snprintf(longer, sizeof longer, "%.25e", value);
    ExpectSameReading(longer);
  }
}

TEST(FloatTextTests, TheChosenFormsAreTheStandardOnesOnTheHost) {
  char buffer[kMaxShortestChars];
  const auto written = ToShortestChars(buffer, buffer + sizeof buffer, 1e-7);
  // The exponent form wins because the fixed form, 0.0000001, is longer.
  EXPECT_EQ(std::string(buffer, written.ptr), "1e-07");
  double value = 0;
  const std::string text = "2.5e3";
  EXPECT_EQ(FromChars(text.data(), text.data() + text.size(), value).ec, std::errc());
  EXPECT_EQ(value, 2500.0);
}

}  // namespace
}  // namespace Logic::FloatText
