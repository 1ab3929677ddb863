#pragma once
// Pickups: counting a capture run's pickup into the session (the price
// baseline of a first pickup frozen, the automatic monster count, the
// capture evidence), the loot-line edit shared by two page requests, the
// valuation gate every committed change passes and the item-name hand-off.
// Thread: worker.

#include "Logic/Source/Expected.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Engine/Session.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"
#include "Tracking/Source/Engine/State.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tracking::Pickups {

// The Pickup branch of an envelope of the current run: no change for a
// repeat or while awaiting resume, the recovery's branch during a recovery,
// else the committed pickup's snapshot. Errors take the run's failure path.
Logic::Expected<std::optional<SnapshotRecords::TrackingSnapshot>> ApplyPickup(
    State::TrackingState& state, std::string_view run_id, const CaptureProtocol::PickupEvent& pickup, uint64_t now);

// Counts one pickup into `session` (a copy); the state is only read.
Logic::Expected<Session::ActiveSession> RecordPickupLoot(const State::TrackingState& state,
                                                         Session::ActiveSession session, std::string_view run_id,
                                                         uint64_t sequence, CaptureProtocol::PickupBoundary boundary,
                                                         std::span<const CaptureProtocol::PickupEntry> entries,
                                                         uint64_t now);

// A session's report at a moment with its loot valued and its profit.
struct ValuedSession {
  Logic::SessionLedger::ValuationReport Report;
  Logic::LootValues::LootValuation Loot;
  Logic::BuffCosts::ProfitSummary Profit;
};

// The valuation gate: the report at `now`, its loot valued, its buff cost and
// profit computed; any failure is OperationFailed naming it.
Logic::Expected<ValuedSession> ValueSessionAt(const Session::ActiveSession& session, uint64_t now);

// Proves a session copy storable and valuable at `now`: its report passes the
// session store's checks and values without error.
Logic::Expected<void> ProveSessionValuable(const State::TrackingState& state, const Session::ActiveSession& session,
                                           uint64_t now);

// Replaces an item's quantity, or removes its line (and price override)
// when no quantity is given.
Logic::Expected<void> SetOrRemoveLootItem(Session::ActiveSession& session, uint32_t item_id,
                                          const std::optional<std::string>& quantity);

// For each entry, in order, its item id and its price evidence in the region
// (Catalogue::ReadItemPriceEvidence).
std::vector<std::pair<uint32_t, Logic::ValuationSnapshots::PriceBaseline>> ReadPickupPriceEvidence(
    const std::vector<CaptureProtocol::PickupEntry>& entries, const Catalogue::ReferenceCatalogue& catalogue,
    std::string_view region);

// True when the name was added to the state's item names.
bool StoreItemName(State::TrackingState& state, uint32_t item_id, std::string_view name);

}  // namespace Tracking::Pickups
