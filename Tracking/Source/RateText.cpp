// RateText: the hourly rate through the valuation library's exact rate.

#include "Tracking/Source/RateText.hpp"

namespace Tracking::RateText {

// Exact while amount x 3,600,000 fits 128 bits; larger amounts give no rate.
std::optional<std::string> HourlyRate(__int128 amount, uint64_t elapsed_milliseconds) {
  if (elapsed_milliseconds == 0) return std::nullopt;
  __int128 product = 0;
  if (__builtin_mul_overflow(amount, static_cast<__int128>(3'600'000), &product)) return std::nullopt;
  const __int128 rate = product / static_cast<__int128>(elapsed_milliseconds);
  const bool negative = rate < 0;
  unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(rate) : static_cast<unsigned __int128>(rate);
  std::string digits;
  do { digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10))); magnitude /= 10; } while (magnitude != 0);
  if (negative) digits.insert(digits.begin(), '-');
  return digits;
}

}  // namespace Tracking::RateText
