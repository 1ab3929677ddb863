/*
 * Builds 128-bit constants and price baselines for tests, and turns wide integers into decimal
 * text for comparisons. The constants go through GMP and the range-checked conversions, while the
 * text comes from the decimal formatters, so tests using these helpers also depend on that code.
 * Baselines come out with the unit price that matches their source already filled in.
 */
#pragma once
// Small builders and printers shared by the valuation tests.

#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"
#include "Logic/Source/WideIntegers.hpp"

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ValuationTestSupport {

using Logic::WideIntegers::I128;
using Logic::WideIntegers::U128;
namespace Snapshots = Logic::ValuationSnapshots;

// A decimal constant too wide for a literal, e.g. Big("340282366920938463463374607431768211455").
inline U128 Big(std::string_view decimal) {
  // The conversion yields an empty optional outside 0 to 2^128 - 1 and is dereferenced unchecked,
  // so callers must pass a decimal in that range.
  return *Logic::WideIntegers::ToU128(mpz_class(std::string(decimal)));
}

inline I128 SignedBig(std::string_view decimal) {
  return *Logic::WideIntegers::ToI128(mpz_class(std::string(decimal)));
}

inline std::string Text(U128 value) { return Logic::DecimalText::FormatDecimalU128(value); }
inline std::string Text(I128 value) { return Logic::DecimalText::FormatDecimalI128(value); }
inline std::string Text(std::uint64_t value) { return Logic::DecimalText::FormatDecimalU64(value); }
template <class T>
std::string Text(const std::optional<T>& value) {
  // An empty optional prints as "none", which keeps it apart from a held 0.
  return value ? Text(*value) : std::string("none");
}

inline constexpr std::uint64_t kMaxU64 = ~std::uint64_t{0};

inline Snapshots::PriceBaseline Baseline(
    std::uint32_t item_id, std::optional<std::uint64_t> item_price,
    Snapshots::ItemPriceSource source = Snapshots::ItemPriceSource::Recorded,
    Snapshots::ItemTaxTreatment treatment = Snapshots::ItemTaxTreatment::TaxableMarket) {
  Snapshots::PriceBaseline baseline{.ItemID = item_id,
                                    .ItemPrice = item_price,
                                    .ItemPriceSource = source,
                                    .ItemTaxTreatment = treatment};
  // At most one unit price is set, equal to the item price; Recorded and Unknown set none.
  // Baseline(1, 7, Reference) thus gets a reference unit price of 7, while an empty price stays
  // empty in both fields.
  if (source == Snapshots::ItemPriceSource::Market) baseline.MarketUnitPrice = item_price;
  if (source == Snapshots::ItemPriceSource::Vendor) baseline.VendorUnitPrice = item_price;
  if (source == Snapshots::ItemPriceSource::Reference) baseline.ReferenceUnitPrice = item_price;
  return baseline;
}

}  // namespace ValuationTestSupport
