// DecimalReading: digit accumulation with an overflow check at every step.

#include "Tracking/Source/DecimalReading.hpp"

#include <limits>

namespace Tracking::DecimalReading {
namespace {

// Reads unsigned decimal text into 64 or 128 bits; the public functions differ only in width and
// in dropping one leading plus. Empty text, a non-digit or overflow gives nothing, while leading
// zeros are accepted.
template <class Unsigned>
std::optional<Unsigned> ReadDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr Unsigned kMax = std::numeric_limits<Unsigned>::max();
  Unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<Unsigned>(c - '0');
    // Tests before multiplying, so nothing wraps. For 64 bits, after 1844674407370955161 a digit 5
    // passes and a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<uint64_t> ReadUnsigned64(std::string_view text) { return ReadDigits<uint64_t>(text); }

std::optional<uint64_t> ReadUnsigned64WithPlus(std::string_view text) {
  // "+" alone becomes empty and "++1" keeps a plus; both give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return ReadDigits<uint64_t>(text);
}

std::optional<unsigned __int128> ReadUnsigned128(std::string_view text) {
  return ReadDigits<unsigned __int128>(text);
}

}  // namespace Tracking::DecimalReading
