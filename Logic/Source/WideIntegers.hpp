#pragma once
// WideIntegers: the 128-bit integer types of money amounts and their exact
// conversions to and from GMP integers. Pure functions; any thread.
//
// Line values and totals are unsigned 128-bit, profit and per-hour rates signed
// 128-bit. GMP serves only where an intermediate result can leave 128 bits; the
// conversions go through mpz_import/mpz_export so that no value is ever rounded
// through a machine word or a floating-point number.

#include "Logic/Source/DecimalText.hpp"

#include <gmpxx.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace Logic::WideIntegers {

using DecimalText::I128;
using DecimalText::U128;

inline constexpr U128 kMaxU128 = ~U128{0};
inline constexpr I128 kMaxI128 = static_cast<I128>(kMaxU128 >> 1);
inline constexpr I128 kMinI128 = -kMaxI128 - 1;

// Exact GMP copies of 128-bit values.
mpz_class ToMpz(U128 value);
mpz_class ToMpz(I128 value);

// The value when it fits the type, else nothing (never a truncated value).
std::optional<U128> ToU128(const mpz_class& value);
std::optional<I128> ToI128(const mpz_class& value);

}  // namespace Logic::WideIntegers
