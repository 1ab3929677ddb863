#pragma once
// BuffPrices: prices each buff of the catalogue for a region (fixed cost,
// the region's consumable quote, its cached market row, or a fallback cost
// of that region), dates the price, gives the pages the priced list, tells
// the consumable refresh which items to quote, and turns a selection into
// the valuation's buff records. Prices are resolved again on every call
// from the catalogue. Thread: the tracking worker (it owns the catalogue).

#include "Logic/Source/BuffCosts.hpp"
#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tracking::BuffPrices {

inline constexpr std::size_t kMaxSelectedBuffIds = 64;

struct BuffPrice {
  bool Known = false;
  std::uint64_t Price = 0;  // Meaningful only when Known.
  std::string Source;

  friend bool operator==(const BuffPrice&, const BuffPrice&) = default;
};

// The catalogue as the pages see it.
struct CatalogueView {
  std::vector<PageRecords::SpotEntry> Spots;
  std::vector<PageRecords::BuffSummary> Buffs;  // Priced for the region.
  std::string Status;
};

BuffPrice ResolveBuffPrice(const Catalogue::ReferenceCatalogue& catalogue, const PageRecords::BuffSummary& buff,
                           std::string_view region);
std::optional<std::uint64_t> ReadBuffPriceDate(const Catalogue::ReferenceCatalogue& catalogue,
                                               const PageRecords::BuffSummary& buff, std::string_view region);
CatalogueView DescribeBuffPrice(const Catalogue::ReferenceCatalogue& catalogue, std::string_view region);

// (market item id, name) pairs to quote, ascending by item id.
std::vector<std::pair<std::uint32_t, std::string>> ReadBuffPriceRule(const Catalogue::ReferenceCatalogue& catalogue);

// "ReferenceData": "Too many selected buffs.", "Duplicate selected buff.",
// "Unknown selected buff.", "Invalid selected buff evidence.".
Logic::Expected<std::vector<Logic::BuffCosts::SelectedBuff>> ValidateSelectedBuffs(
    const Catalogue::ReferenceCatalogue& catalogue, const std::vector<std::string>& buff_ids, std::string_view region);

// The texts naming a buff of the catalogue, in their order (the catalogue's
// order does not matter); a text that occurs twice is kept twice.
std::vector<std::string> KeepKnownBuffIds(const std::vector<std::string>& ids,
                                          const std::vector<PageRecords::BuffSummary>& buffs);

}  // namespace Tracking::BuffPrices
