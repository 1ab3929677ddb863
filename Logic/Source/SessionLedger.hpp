#pragma once
// SessionLedger: the live session's loot (quantity per item) with its session
// clock, and the self-contained ValuationReport a session is frozen into for
// storage. The tracking engine owns one LootLedger in its session state (thread:
// the tracking worker); reports are plain values any thread may hold.
//
// Time is a parameter: every clock operation takes the caller's `now` in
// milliseconds (the tracking engine passes its worker clock). Every operation
// checks before it changes anything, so after an error the ledger is as before.
//
//   LootLedger ledger;
//   StartSessionClock(ledger, now);
//   TRY_VOID(AddLootQuantity(ledger, 42, 3));
//   const ValuationReport report = TRY(SnapshotSessionValuation(ledger, now, snapshot, buffs));

#include "Logic/Source/BuffCosts.hpp"
#include "Logic/Source/Expected.hpp"
#include "Logic/Source/LootValues.hpp"
#include "Logic/Source/TrackingPhases.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Logic::SessionLedger {

// A ledger holds at most this many distinct items.
inline constexpr std::size_t kMaxLedgerItems = ValuationSnapshots::kMaxValuationItems;

// The tracker's phase and its names (TrackingPhases), as the ledger's users know them.
using TrackingPhases::ParseTrackingPhase;
using TrackingPhases::TrackingPhase;
using TrackingPhases::TrackingPhaseName;

struct LootLedger {
  std::optional<std::uint64_t> RunningSince;      // Present only while Running.
  std::map<std::uint32_t, std::uint64_t> Loot;    // Keys and quantities never 0.
  std::uint64_t ElapsedMilliseconds = 0;          // All finished running stretches.
  TrackingPhase Phase = TrackingPhase::Idle;      // Loot is added only while Running.

  friend bool operator==(const LootLedger&, const LootLedger&) = default;
};

// One session frozen for storage: everything needed to value it again
// (stored as WireReport {ElapsedTime, Loot, Valuation, SelectedBuffs}).
struct ValuationReport {
  std::vector<LootValues::LootLine> Loot;  // Ascending item id when made here; any order accepted.
  std::vector<BuffCosts::SelectedBuff> SelectedBuffs;
  ValuationSnapshots::ValuationSnapshot Valuation;
  std::uint64_t ElapsedTime = 0;  // The clock reading, in milliseconds.

  friend bool operator==(const ValuationReport&, const ValuationReport&) = default;
};

// Shown by its variant name; the numbers are the variants' order.
enum class LootLedgerError : std::uint8_t {
  NotRunning = 0,           // Loot added while the phase is not Running.
  InvalidItemId = 1,        // An item id is 0.
  InvalidQuantity = 2,      // A quantity is 0.
  UnknownItem = 3,          // The item is not in the ledger.
  QuantityOverflow = 4,     // Adding would exceed 2^64 - 1 units.
  ItemLimitReached = 5,     // A 4,097th distinct item would be added.
  ClockMovedBackwards = 6,  // now is earlier than RunningSince.
  TimeOverflow = 7,         // The running time would exceed 2^64 - 1 ms.
  InvalidReport = 8,        // A report fails CheckValuationReport.
};
std::string_view DisplayText(LootLedgerError error);

// Adds units of an item (creating its line) while Running.
[[nodiscard]] Expected<void, LootLedgerError> AddLootQuantity(LootLedger& ledger,
                                                             std::uint32_t item_id,
                                                             std::uint64_t quantity);

// Replaces the quantity of an item already in the ledger; any phase.
[[nodiscard]] Expected<void, LootLedgerError> UpdateLootQuantity(LootLedger& ledger,
                                                                std::uint32_t item_id,
                                                                std::uint64_t quantity);

// Removes an item's line; any phase.
[[nodiscard]] Expected<void, LootLedgerError> RemoveLootItem(LootLedger& ledger,
                                                            std::uint32_t item_id);

// The loot lines in ascending item id.
std::vector<LootValues::LootLine> ListLootItems(const LootLedger& ledger);

// Starts a running stretch at `now` unless the ledger is already Running.
void StartSessionClock(LootLedger& ledger, std::uint64_t now);

// Folds the running stretch into ElapsedMilliseconds and sets Paused; a ledger
// that is not Running is left as it is.
[[nodiscard]] Expected<void, LootLedgerError> PauseSessionClock(LootLedger& ledger,
                                                               std::uint64_t now);

// The running time at `now`: ElapsedMilliseconds plus the current stretch.
[[nodiscard]] Expected<std::uint64_t, LootLedgerError> ReadSessionClock(const LootLedger& ledger,
                                                                       std::uint64_t now);

// Freezes the session into a checked report; the ledger keeps running.
[[nodiscard]] Expected<ValuationReport, LootLedgerError> SnapshotSessionValuation(
    const LootLedger& ledger, std::uint64_t now,
    const ValuationSnapshots::ValuationSnapshot& snapshot,
    std::span<const BuffCosts::SelectedBuff> buffs);

// The consistency test of every report: the snapshot checks, the loot values
// within 128 bits, the selection is valid and its cost fits. Profit plays no part.
// Any failure is InvalidReport; the computed values are discarded.
[[nodiscard]] Expected<void, LootLedgerError> CheckValuationReport(const ValuationReport& report);

// A new Paused ledger holding a checked report's loot and elapsed time. The
// report's snapshot and buffs stay with the caller.
[[nodiscard]] Expected<LootLedger, LootLedgerError> PrepareValuationReport(
    const ValuationReport& report);

}  // namespace Logic::SessionLedger
