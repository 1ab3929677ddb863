// Snapshot: the full tracker snapshot of the tracking state.

#include "Tracking/Source/Engine/Snapshot.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Engine/EngineErrors.hpp"
#include "Tracking/Source/Engine/Graph.hpp"
#include "Tracking/Source/Engine/Rows.hpp"

#include <algorithm>
#include <limits>

namespace Tracking::Snapshot {
namespace {

using Logic::DecimalText::FormatDecimalI128;
using Logic::DecimalText::FormatDecimalU128;
using Logic::DecimalText::FormatDecimalU64;

// The valued session (report, loot value, buff cost, profit, trash quantity),
// worked out before the state is touched, so a failure leaves it as it was.
struct Figures {
  uint64_t Elapsed = 0;
  bool HasLoot = false;
  Logic::LootValues::LootValuation Loot;
  Logic::BuffCosts::BuffCostSummary BuffCost;
  Logic::BuffCosts::ProfitSummary Profit;
  std::vector<PageRecords::LootRow> Rows;  // One per valued line, in the same order.
  unsigned __int128 TrashQuantity = 0;
};

Logic::CommandError InvalidReport() {
  return EngineErrors::FromLedgerError(Logic::SessionLedger::LootLedgerError::InvalidReport);
}

// The session report's checks (snapshot, loot values, buff selection and
// cost) are the very steps that value it, so each is made once here: any of
// them failing is the report's "InvalidReport", as building the report first
// would give, and only the profit can fail on its own.
Logic::Expected<Figures> ValueSession(State::TrackingState& state, uint64_t now) {
  const Session::ActiveSession& session = state.Session;
  Figures figures;
  auto elapsed = Logic::SessionLedger::ReadSessionClock(session.Ledger, now);
  if (!elapsed) return Logic::Unexpected(EngineErrors::FromLedgerError(elapsed.error()));
  figures.Elapsed = *elapsed;
  const std::vector<Logic::LootValues::LootLine> lines = Logic::SessionLedger::ListLootItems(session.Ledger);
  figures.HasLoot = !lines.empty();
  if (!Logic::ValuationSnapshots::ValidateValuationSnapshot(session.Valuation)) return Logic::Unexpected(InvalidReport());
  auto loot = Logic::LootValues::ValueLoot(lines, session.Valuation);
  if (!loot) return Logic::Unexpected(InvalidReport());
  figures.Loot = std::move(*loot);
  auto cost = Logic::BuffCosts::ComputeBuffCost(session.SelectedBuffs, figures.Elapsed);
  if (!cost) return Logic::Unexpected(InvalidReport());
  figures.BuffCost = *cost;
  auto profit = Logic::BuffCosts::ComputeProfit(figures.Loot, figures.BuffCost, figures.Elapsed);
  if (!profit) return Logic::Unexpected(EngineErrors::FromBuffCostError(profit.error()));
  figures.Profit = *profit;
  // The rows carry the trash test of each line, so it is made once per line.
  figures.Rows = state.SnapshotRows.LootRows(figures.Loot.Lines, state.Catalogue, state.ItemNames,
                                             session.Valuation.ItemBaselines, state.DerivedIconKeys);
  for (size_t i = 0; i < figures.Rows.size(); ++i) {
    if (figures.Rows[i].Trash) figures.TrashQuantity += figures.Loot.Lines[i].Quantity;
  }
  return figures;
}

std::string_view ActivityText(ArchiveRecords::ActivityType activity) {
  return activity == ArchiveRecords::ActivityType::Gathering ? "gathering" : "grinding";
}

}  // namespace

PageRecords::RecoverySnapshot ViewRecovery(const Recovery::RecoveryContext& recovery, uint64_t now) {
  const uint64_t left = recovery.Deadline > now ? recovery.Deadline - now : 0;
  const uint64_t seconds = std::min<uint64_t>(left / 1000 + (left % 1000 != 0 ? 1 : 0), 120);
  return PageRecords::RecoverySnapshot{
      .RemainingSeconds = static_cast<uint16_t>(seconds),
      .Reason = recovery.Reason,
      .ManualResume = recovery.ExpectedItems.empty() || recovery.TrashItems.empty(),
  };
}

namespace {

// The record itself, once the trend, the graph and the revision are settled:
// every field, in the record's order, from the state and the figures of this
// snapshot.
SnapshotRecords::TrackingSnapshot FillSnapshot(State::TrackingState& state, Figures figures,
                                               PageRecords::HudTrend trend,
                                               const Logic::BuffCosts::BuffCostSummary& hourly, uint64_t now) {
  const Session::ActiveSession& session = state.Session;
  SnapshotRecords::TrackingSnapshot snapshot;
  snapshot.AutoSpotEnabled = session.Selection.AutoSpotEnabled;
  snapshot.AutoSpotLocked = session.Selection.AutoSpotLocked;
  snapshot.AutoSpotStatus = session.Selection.AutoSpotStatus;
  snapshot.ZoneName = session.Metadata.ZoneName;
  snapshot.Activity = std::string(ActivityText(session.Metadata.Activity));
  snapshot.SelectedBuffIds = Rows::CollectSelectedBuffIds(session.SelectedBuffs);
  snapshot.SelectedBuffs = Rows::BuildBuffSummaries(session.SelectedBuffs, state.Catalogue);
  snapshot.KnownBuffHourlyCost = FormatDecimalU128(hourly.KnownBuffCost);
  snapshot.Revision = FormatDecimalU64(state.SnapshotRevision);
  snapshot.Phase = state.Recovery ? SnapshotRecords::TrackingPhase::Recovering : session.Ledger.Phase;
  if (state.Recovery) snapshot.Recovery = ViewRecovery(*state.Recovery, now);
  snapshot.CaptureDetail = state.AwaitingResume ? std::optional<std::string>(kCaptureReadyDetail)
                                                : State::ReportCaptureRunStatus(state).Detail;
  snapshot.SessionId = session.Metadata.Id;
  snapshot.ElapsedMilliseconds = FormatDecimalU64(figures.Elapsed);
  snapshot.Loot = std::move(figures.Rows);
  snapshot.LootNumbers.reserve(figures.Loot.Lines.size());
  for (const Logic::LootValues::ValuedLootLine& line : figures.Loot.Lines)
    snapshot.LootNumbers.push_back({.ItemId = line.ItemId, .Quantity = line.Quantity, .Gross = line.Gross});
  snapshot.MonstersDefeated = session.Metadata.MonstersDefeated;
  snapshot.MonsterCountSource = session.Metadata.MonsterCountSource;
  snapshot.KnownGross = FormatDecimalU128(figures.Loot.KnownGross);
  snapshot.KnownNet = FormatDecimalU128(figures.Loot.KnownNet);
  snapshot.KnownBuffCost = FormatDecimalU128(figures.BuffCost.KnownBuffCost);
  snapshot.KnownProfit = FormatDecimalI128(figures.Profit.KnownProfit);
  snapshot.ProfitPerHour = state.Trend.SessionProfitRate;
  snapshot.Trend = std::move(trend);
  snapshot.GrossComplete = figures.Loot.GrossComplete;
  snapshot.NetComplete = figures.Loot.NetComplete;
  snapshot.BuffCostComplete = figures.BuffCost.BuffCostComplete;
  snapshot.ProfitComplete = figures.Profit.ProfitComplete;
  snapshot.History = state.SnapshotRows.HistoryRows(state.Archive.History, state.Catalogue, state.ItemNames);
  snapshot.Config = State::CurrentTrackingConfig(state);
  snapshot.SessionStorageError = state.SessionStorageError;
  snapshot.PreferenceStorageError = state.PreferenceStorageError;
  snapshot.AssetStatus = state.ItemNames.Status;
  return snapshot;
}

}  // namespace

Logic::Expected<SnapshotRecords::TrackingSnapshot> BuildTrackingSnapshot(State::TrackingState& state,
                                                                        uint64_t now) {
  Figures figures = TRY(ValueSession(state, now));
  // The trash total of at most 4,096 u64 quantities fits the signed range.
  PageRecords::HudTrend trend = Trend::UpdateSessionTrend(
      state.Trend, state.Session.Metadata.Id, figures.Elapsed, figures.Profit.KnownProfit,
      static_cast<__int128>(figures.TrashQuantity), figures.HasLoot);
  Graph::AppendGraphPoint(state.Session.Metadata.SilverPerHourGraph, trend.Points);
  if (state.SnapshotRevision == std::numeric_limits<uint64_t>::max())
    return Logic::Unexpected(EngineErrors::OperationFailed(EngineErrors::kSnapshotRevisionOverflow));
  ++state.SnapshotRevision;
  auto hourly = Logic::BuffCosts::ComputeBuffCost(state.Session.SelectedBuffs, kHourMilliseconds);
  if (!hourly) return Logic::Unexpected(EngineErrors::FromBuffCostError(hourly.error()));
  SnapshotRecords::TrackingSnapshot snapshot = FillSnapshot(state, std::move(figures), std::move(trend), *hourly, now);
  state.SnapshotRows.Lent(state.SnapshotRevision);
  return snapshot;
}

void ReturnRows(State::TrackingState& state, SnapshotRecords::TrackingSnapshot&& snapshot) {
  const auto revision = Logic::DecimalText::ParseDecimalU64(snapshot.Revision);
  if (!revision) return;
  state.SnapshotRows.TakeBack(*revision, std::move(snapshot.Loot), std::move(snapshot.History));
}

}  // namespace Tracking::Snapshot
