#pragma once
// LegacyValuation: rebuilds the valuation snapshot of one legacy session
// record (its tax settings, recorded price objects, per-line saved
// contributions and price overrides) and the saved-metadata recovery of the
// active session. Used by the legacy session import; pure functions, any
// thread.
//
// A legacy price object, as in "valuationBaseline" and "metadata":
//   {"price": 1200, "taxRule": 1, "marketPrice": 1200, "vendorPrice": 40}
// A loot element with saved contributions:
//   {"itemId": 42, "quantity": "3", "grossContribution": 3600, "netContribution": 3159}

#include "Logic/Source/Expected.hpp"
#include "Logic/Source/LootValues.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"
#include "Tracking/Source/Storage/ImportError.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tracking::LegacyValuation {

using ImportError::ImportError;
using Logic::LootValues::LootLine;
using Logic::ValuationSnapshots::PriceBaseline;
using Logic::ValuationSnapshots::ValuationSnapshot;
template <class T>
using ImportExpected = Logic::Expected<T, ImportError>;

// Loot, baseline sources and overrides hold at most this many entries each.
inline constexpr size_t kMaxLegacyEntries = 4'096;

// The record's "loot": an array ("Loot array") of at most 4,096 elements
// ("Loot item limit"), each with "itemId" and "quantity"; a zero quantity or
// a repeated item is "Zero quantity or duplicate loot".
[[nodiscard]] ImportExpected<std::vector<LootLine>> ReadLegacyLoot(const Json::Value& record);

// One recorded price object for `item_id`, with the evidence region given
// and the source "Legacy recorded valuation".
[[nodiscard]] ImportExpected<PriceBaseline> ReadLegacyPriceRecord(
    uint32_t item_id, const Json::Value& value, const std::optional<std::string>& region);

// The record's valuation. `metadata` is the document's saved price records
// (only for the active session), or null.
[[nodiscard]] ImportExpected<ValuationSnapshot> ReadLegacyValuation(const Json::Value& record,
                                                                    const Json::Value* metadata);

// When every loot item's entry lacks a price, tries the saved price records
// of `metadata` instead and keeps them only when they reproduce the record's
// "grossSilver" and "netSilver" exactly; otherwise `valuation` stays. Only a
// malformed total or a refused merge is an error.
[[nodiscard]] ImportExpected<void> RecoverSavedMetadata(const Json::Value& record,
                                                        const Json::Value& metadata,
                                                        const std::vector<LootLine>& loot,
                                                        ValuationSnapshot& valuation);

}  // namespace Tracking::LegacyValuation
