#pragma once
// FloatText: the shortest round-trip text of a double and the correctly rounded
// reading of a decimal literal, exactly as std::to_chars and std::from_chars give
// them. Where the standard library lacks their floating-point forms (the libc++
// of our WebAssembly build), a fallback over the C library gives the same results.
// Pure functions; any thread.
//
//   char buffer[FloatText::kMaxShortestChars];
//   const auto end = FloatText::ToShortestChars(buffer, buffer + sizeof buffer, 1e-7).ptr;
//   // std::string_view(buffer, end - buffer) == "1e-07"

#include <charconv>
#include <cstddef>

namespace Logic::FloatText {

// Room enough for every finite double's shortest text ("-2.2250738585072014e-308").
inline constexpr std::size_t kMaxShortestChars = 32;

// The text of std::to_chars(first, last, value): the fewest significant digits
// that read back as `value`, in fixed or scientific form, whichever is shorter
// (fixed on a tie); the exponent has a sign and at least two digits; "-0" for
// negative zero; "inf", "-inf" and "nan" for the non-finite values. Fails with
// value_too_large when the text does not fit.
std::to_chars_result ToShortestChars(char* first, char* last, double value);

// std::from_chars(first, last, value) in the general format: an optional "-",
// decimal digits with an optional point and exponent (or "inf", "infinity",
// "nan"), correctly rounded. A result past the double range or rounding to
// zero from a non-zero literal gives result_out_of_range and leaves `value` as
// it was; no number gives invalid_argument.
std::from_chars_result FromChars(const char* first, const char* last, double& value);

// The C-library forms behind the two above, built everywhere so that tests can
// hold them against the standard library. They assume the C locale's number
// forms, which a WebAssembly module always has.
std::to_chars_result FallbackToShortestChars(char* first, char* last, double value);
std::from_chars_result FallbackFromChars(const char* first, const char* last, double& value);

}  // namespace Logic::FloatText
