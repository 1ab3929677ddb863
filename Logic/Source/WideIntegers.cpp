// WideIntegers: 128-bit <-> GMP conversions through 64-bit words.

#include "Logic/Source/WideIntegers.hpp"

#include <cstddef>

namespace Logic::WideIntegers {
namespace {

// Words in least-significant-first order, native byte order within a word.
constexpr int kWordOrder = -1;
constexpr int kWordEndian = 0;
constexpr std::size_t kWordBytes = sizeof(std::uint64_t);

mpz_class MagnitudeToMpz(U128 magnitude) {
  const std::uint64_t words[2] = {static_cast<std::uint64_t>(magnitude),
                                  static_cast<std::uint64_t>(magnitude >> 64)};
  mpz_class result;
  mpz_import(result.get_mpz_t(), 2, kWordOrder, kWordBytes, kWordEndian, 0, words);
  return result;
}

// |value| when it fits 128 bits.
std::optional<U128> MagnitudeOf(const mpz_class& value) {
  if (mpz_sizeinbase(value.get_mpz_t(), 2) > 128) return std::nullopt;
  std::uint64_t words[2] = {0, 0};
  std::size_t count = 0;
  mpz_export(words, &count, kWordOrder, kWordBytes, kWordEndian, 0, value.get_mpz_t());
  return (static_cast<U128>(words[1]) << 64) | words[0];
}

}  // namespace

mpz_class ToMpz(U128 value) { return MagnitudeToMpz(value); }

mpz_class ToMpz(I128 value) {
  // Negation in unsigned arithmetic is exact for every value, -2^127 included.
  const U128 magnitude = value < 0 ? U128{0} - static_cast<U128>(value)
                                      : static_cast<U128>(value);
  mpz_class result = MagnitudeToMpz(magnitude);
  if (value < 0) result = -result;
  return result;
}

std::optional<U128> ToU128(const mpz_class& value) {
  if (sgn(value) < 0) return std::nullopt;
  return MagnitudeOf(value);
}

std::optional<I128> ToI128(const mpz_class& value) {
  const std::optional<U128> magnitude = MagnitudeOf(value);
  if (!magnitude) return std::nullopt;
  const U128 limit = static_cast<U128>(kMaxI128) + (sgn(value) < 0 ? 1 : 0);
  if (*magnitude > limit) return std::nullopt;
  if (sgn(value) >= 0) return static_cast<I128>(*magnitude);
  // Two's complement of the magnitude: defined modular conversion since C++20.
  return static_cast<I128>(U128{0} - *magnitude);
}

}  // namespace Logic::WideIntegers
