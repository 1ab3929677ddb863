// SessionLedger: loot lines, the session clock and valuation reports.

#include "Logic/Source/SessionLedger.hpp"

#include "Logic/Source/EnumNames.hpp"

#include <array>

namespace Logic::SessionLedger {
namespace {

using LootValues::LootLine;

// Keeps one session's loot together with its running time, and converts between that live ledger
// and a stored report. Time is held as a finished total plus the start of the current stretch, so
// reading the clock changes nothing and only a pause folds the stretch in. Freezing and restoring
// both go through CheckValuationReport, so the two directions accept the same reports. The names
// below stand in the numeric order of LootLedgerError.
constexpr std::array<std::string_view, 9> kErrorNames = {
    "NotRunning",       "InvalidItemId",       "InvalidQuantity",
    "UnknownItem",      "QuantityOverflow",    "ItemLimitReached",
    "ClockMovedBackwards", "TimeOverflow",     "InvalidReport"};

Unexpected<LootLedgerError> Fail(LootLedgerError error) { return Unexpected(error); }

}  // namespace

std::string_view DisplayText(LootLedgerError error) {
  return EnumNames::NameOf(kErrorNames, error);
}

Expected<void, LootLedgerError> AddLootQuantity(LootLedger& ledger, std::uint32_t item_id,
                                                std::uint64_t quantity) {
  if (ledger.Phase != TrackingPhase::Running) return Fail(LootLedgerError::NotRunning);
  if (item_id == 0) return Fail(LootLedgerError::InvalidItemId);
  if (quantity == 0) return Fail(LootLedgerError::InvalidQuantity);
  // One search serves both cases: it finds the item's line, or the place where a new one belongs,
  // which emplace_hint uses below.
  const auto at = ledger.Loot.lower_bound(item_id);
  if (at != ledger.Loot.end() && at->first == item_id) {
    std::uint64_t sum = 0;
    // The sum goes to a local first, so an overflow leaves the line alone: 2^64 - 1 plus 1 fails
    // and the stored quantity stays 2^64 - 1.
    if (__builtin_add_overflow(at->second, quantity, &sum)) {
      return Fail(LootLedgerError::QuantityOverflow);
    }
    at->second = sum;
    return {};
  }
  // Reached only for a new item, so a full ledger still takes more units of the items it already
  // holds.
  if (ledger.Loot.size() >= kMaxLedgerItems) return Fail(LootLedgerError::ItemLimitReached);
  ledger.Loot.emplace_hint(at, item_id, quantity);
  return {};
}

Expected<void, LootLedgerError> UpdateLootQuantity(LootLedger& ledger, std::uint32_t item_id,
                                                   std::uint64_t quantity) {
  if (item_id == 0) return Fail(LootLedgerError::InvalidItemId);
  if (quantity == 0) return Fail(LootLedgerError::InvalidQuantity);
  const auto found = ledger.Loot.find(item_id);
  if (found == ledger.Loot.end()) return Fail(LootLedgerError::UnknownItem);
  // This replaces and does not add: a line of 5 updated with 3 holds 3. Since 0 is refused above,
  // a line can only be taken out through RemoveLootItem.
  found->second = quantity;
  return {};
}

Expected<void, LootLedgerError> RemoveLootItem(LootLedger& ledger, std::uint32_t item_id) {
  // Id 0 needs no test of its own here: no key is 0, so nothing is erased and the answer is
  // UnknownItem.
  if (ledger.Loot.erase(item_id) == 0) return Fail(LootLedgerError::UnknownItem);
  return {};
}

std::vector<LootLine> ListLootItems(const LootLedger& ledger) {
  std::vector<LootLine> lines;
  lines.reserve(ledger.Loot.size());
  for (const auto& [item_id, quantity] : ledger.Loot) {
    lines.push_back(LootLine{.ItemId = item_id, .Quantity = quantity});
  }
  return lines;
}

void StartSessionClock(LootLedger& ledger, std::uint64_t now) {
  // Keeps the start of a stretch already under way; overwriting RunningSince would lose the time
  // passed since then.
  if (ledger.Phase == TrackingPhase::Running) return;
  ledger.RunningSince = now;
  ledger.Phase = TrackingPhase::Running;
}

Expected<std::uint64_t, LootLedgerError> ReadSessionClock(const LootLedger& ledger,
                                                          std::uint64_t now) {
  std::uint64_t stretch = 0;
  // Without a running stretch the reading is the stored total and now is not looked at. With 5000
  // ms stored and a stretch begun at 1000, a now of 1600 reads 5600. The order test keeps the
  // unsigned subtraction from wrapping.
  if (ledger.RunningSince) {
    if (now < *ledger.RunningSince) return Fail(LootLedgerError::ClockMovedBackwards);
    stretch = now - *ledger.RunningSince;
  }
  std::uint64_t reading = 0;
  if (__builtin_add_overflow(ledger.ElapsedMilliseconds, stretch, &reading)) {
    return Fail(LootLedgerError::TimeOverflow);
  }
  return reading;
}

Expected<void, LootLedgerError> PauseSessionClock(LootLedger& ledger, std::uint64_t now) {
  if (ledger.Phase != TrackingPhase::Running) return {};
  // The reading needs RunningSince, so it must come before the reset. If it fails, the function
  // returns here with the ledger still Running.
  ledger.ElapsedMilliseconds = TRY(ReadSessionClock(ledger, now));
  ledger.RunningSince.reset();
  ledger.Phase = TrackingPhase::Paused;
  return {};
}

Expected<ValuationReport, LootLedgerError> SnapshotSessionValuation(
    const LootLedger& ledger, std::uint64_t now,
    const ValuationSnapshots::ValuationSnapshot& snapshot,
    std::span<const BuffCosts::SelectedBuff> buffs) {
  const std::uint64_t reading = TRY(ReadSessionClock(ledger, now));
  ValuationReport report{.Loot = ListLootItems(ledger),
                         .SelectedBuffs = {buffs.begin(), buffs.end()},
                         .Valuation = snapshot,
                         .ElapsedTime = reading};
  TRY_VOID(CheckValuationReport(report));
  return report;
}

Expected<void, LootLedgerError> CheckValuationReport(const ValuationReport& report) {
  // The tests run left to right and stop at the first failure, so loot is valued only against a
  // snapshot that has passed its own check.
  if (!ValuationSnapshots::ValidateValuationSnapshot(report.Valuation) ||
      !LootValues::ValueLoot(report.Loot, report.Valuation) ||
      !BuffCosts::ComputeBuffCost(report.SelectedBuffs, report.ElapsedTime)) {
    return Fail(LootLedgerError::InvalidReport);  // ComputeBuffCost validates the buffs first.
  }
  return {};
}

Expected<LootLedger, LootLedgerError> PrepareValuationReport(const ValuationReport& report) {
  TRY_VOID(CheckValuationReport(report));
  // RunningSince stays empty, so the restored clock stands still at the report's elapsed time
  // until StartSessionClock begins a new stretch.
  LootLedger ledger{.Phase = TrackingPhase::Paused};
  ledger.ElapsedMilliseconds = report.ElapsedTime;
  for (const LootLine& line : report.Loot) ledger.Loot.emplace(line.ItemId, line.Quantity);
  return ledger;
}

}  // namespace Logic::SessionLedger
