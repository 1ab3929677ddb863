// Building the tracker snapshot and the HUD snapshot of a full session
// (4,096 loot lines with baselines, overrides, five consumables and tax
// settings, 1,000 saved sessions in the history, the built-in catalogue and
// item names), beside the valuation alone over the same report in the same
// run. The tracking worker rebuilds the snapshot on every pickup, so the
// figure that counts is the snapshot after one pickup (one line changed),
// rows kept from the snapshot before (target: within 3 times the valuation);
// beside it the texts the publisher writes of it, kept row by row, against
// writing them in full.

#include "Logic/Source/BuffCosts.hpp"
#include "Benchmarks/Source/BenchmarkMain.hpp"
#include "Logic/Source/LootValues.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"
#include "Tracking/Source/Engine/Snapshot.hpp"
#include "Tracking/Source/Pages/Hud.hpp"
#include "Tracking/Source/Pages/SnapshotJson.hpp"
#include "Tracking/Source/Storage/PreferencesStore.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using namespace Tracking;
using Logic::ValuationSnapshots::ItemPriceSource;
using Logic::ValuationSnapshots::ItemTaxTreatment;

constexpr uint32_t kLines = 4'096;
constexpr size_t kHistory = 1'000;
constexpr uint64_t kElapsed = 5'400'000;

Logic::ValuationSnapshots::PriceBaseline MakeBaseline(uint32_t id) {
  const uint64_t price = 1'000 + (id * 7'919ull) % 5'000'000;
  return {.ItemID = id, .ItemPrice = price, .ItemPriceSource = ItemPriceSource::Market,
          .ItemTaxTreatment = ItemTaxTreatment::TaxableMarket, .MarketUnitPrice = price};
}

// The catalogue's own items first, so rows find their names and icons.
std::vector<uint32_t> LootIds(const Catalogue::ReferenceCatalogue& catalogue) {
  std::vector<uint32_t> ids;
  for (const auto& [id, item] : catalogue.Items) {
    if (ids.size() == kLines) break;
    ids.push_back(id);
  }
  for (uint32_t next = 900'000'000; ids.size() < kLines; ++next) ids.push_back(next);
  return ids;
}

State::TrackingState MakeState() {
  State::TrackingState state;
  state.Preferences = PreferencesStore::DefaultPreferences();
  state.Catalogue = Catalogue::LoadReferenceCatalogue(std::nullopt, "NA");
  state.ItemNames = ItemNames::ReportItemAssetStatus(std::nullopt, "NA", state.Catalogue);
  state.Session = Session::NewActiveSession(state.Preferences);
  Session::ActiveSession& session = state.Session;
  uint32_t index = 0;
  for (const uint32_t id : LootIds(state.Catalogue)) {
    session.Ledger.Loot[id] = 1 + (index * 31ull) % 20'000;
    Logic::IgnoreError(Logic::ValuationSnapshots::InsertPriceBaseline(session.Valuation.ItemBaselines, MakeBaseline(id)),
                       "the catalogue's ids are distinct and not 0");
    if (index % 8 == 0)
      Logic::IgnoreError(Logic::ValuationSnapshots::SetPriceOverride(session.Valuation, id, 42 * index),
                         "the item got its baseline just above");
    ++index;
  }
  session.Valuation.TaxSettings = {.FamilyFame = 5'200, .ValuePack = true, .MerchantRing = true};
  const uint64_t durations[] = {1'800'000, 3'600'000, 900'000, 5'400'000, 7'200'000};
  for (int i = 0; i < 5; ++i) {
    session.SelectedBuffs.push_back({.BuffId = "buff-" + std::to_string(i),
                                     .CostPerUse = 10'000u + 1'337u * i,
                                     .DurationMilliseconds = durations[i],
                                     .ChargeDenominator = static_cast<uint32_t>(1 + i % 3)});
  }
  session.Ledger.ElapsedMilliseconds = kElapsed;
  session.Ledger.Phase = Logic::SessionLedger::TrackingPhase::Paused;
  Session::ActiveSession saved = Session::NewActiveSession(state.Preferences);
  saved.Ledger.Loot[7] = 3;
  saved.Valuation.ItemBaselines[7] = MakeBaseline(7);
  saved.Metadata.DateLabel = "12/18/2026, 10:00:00 AM";
  saved.Metadata.ZoneName = "Quarry";
  saved.Metadata.SpotId = state.Catalogue.Spots.empty() ? "none" : state.Catalogue.Spots[0].Id;
  for (size_t i = 0; i < kHistory; ++i) {
    auto record = Session::BuildSessionReport(saved, 0);
    record->Metadata.Id = "history-" + std::to_string(i);
    state.Archive.History.push_back(std::move(*record));
  }
  return state;
}

State::TrackingState& SharedState() {
  static State::TrackingState state = MakeState();
  return state;
}

// The baseline: the valuation of the session's report (loot values,
// consumable cost, profit and its rate) and nothing else.
void BM_ValuationAlone(benchmark::State& bench) {
  const State::TrackingState& tracking = SharedState();
  const auto report = Session::ReportAt(tracking.Session, 0).value();
  for (auto _ : bench) {
    auto loot = Logic::LootValues::ValueLoot(report.Loot, report.Valuation);
    auto cost = Logic::BuffCosts::ComputeBuffCost(report.SelectedBuffs, report.ElapsedTime);
    auto profit = Logic::BuffCosts::ComputeProfit(*loot, *cost, report.ElapsedTime);
    benchmark::DoNotOptimize(profit);
    benchmark::DoNotOptimize(loot);
  }
  bench.SetItemsProcessed(bench.iterations() * kLines);
}

// One pickup of one more unit of the next item, round the session's lines.
void PickUpOne(State::TrackingState& tracking) {
  static auto next = tracking.Session.Ledger.Loot.begin();
  if (next == tracking.Session.Ledger.Loot.end()) next = tracking.Session.Ledger.Loot.begin();
  ++next->second;
  ++next;
}

// The tracker snapshot and the HUD snapshot from it, each iteration after
// `before` (untimed when `timed_before` is false); `write` then gets both.
template <class Before, class Write>
void SnapshotsAfter(benchmark::State& bench, Before before, bool timed_before, Write write) {
  State::TrackingState& tracking = SharedState();
  for (auto _ : bench) {
    if (!timed_before) bench.PauseTiming();
    before(tracking);
    auto snapshot = Snapshot::BuildTrackingSnapshot(tracking, 0);
    auto hud = Hud::BuildHudSnapshot(*snapshot);
    if (!timed_before) bench.ResumeTiming();
    write(*snapshot, hud);
    benchmark::DoNotOptimize(hud);
    benchmark::DoNotOptimize(snapshot);
    // As the worker does once the snapshot is published.
    Snapshot::ReturnRows(tracking, std::move(*snapshot));
  }
  bench.SetItemsProcessed(bench.iterations() * kLines);
}

void NoWriting(const SnapshotRecords::TrackingSnapshot&, const SnapshotRecords::HudSnapshot&) {}
void NothingBefore(State::TrackingState&) {}

// What every pickup costs: one line changed, then the tracker snapshot and
// the HUD snapshot from it.
void BM_TrackerAndHudSnapshotAfterPickup(benchmark::State& bench) {
  SnapshotsAfter(bench, PickUpOne, true, NoWriting);
}

// The same with nothing kept from the snapshot before: every row built again.
void BM_TrackerAndHudSnapshotFromNothing(benchmark::State& bench) {
  SnapshotsAfter(
      bench,
      [](State::TrackingState& tracking) {
        PickUpOne(tracking);
        tracking.SnapshotRows.Clear();
      },
      true, NoWriting);
}

// The texts of one publish after a pickup (three tracker windows and the
// HUD), written with the row texts kept from the publish before...
void BM_PublishedTextsAfterPickup(benchmark::State& bench) {
  SnapshotJson::SnapshotTextCache texts;
  SnapshotsAfter(bench, PickUpOne, false, [&](const auto& snapshot, const auto& hud) {
    for (int window = 0; window < 3; ++window) benchmark::DoNotOptimize(texts.RecordJson(snapshot));
    benchmark::DoNotOptimize(texts.RecordJson(hud));
  });
}

// ...and written in full.
void BM_PublishedTextsInFull(benchmark::State& bench) {
  SnapshotsAfter(bench, PickUpOne, false, [](const auto& snapshot, const auto& hud) {
    for (int window = 0; window < 3; ++window) benchmark::DoNotOptimize(SnapshotJson::RecordJson(snapshot));
    benchmark::DoNotOptimize(SnapshotJson::RecordJson(hud));
  });
}

// The tracker snapshot and the HUD snapshot of an unchanged session.
void BM_TrackerAndHudSnapshot(benchmark::State& bench) { SnapshotsAfter(bench, NothingBefore, true, NoWriting); }

// The tracker snapshot alone, its rows kept by the snapshot (as a command's
// reply keeps them), so every row is built again.
void BM_TrackerSnapshot(benchmark::State& bench) {
  State::TrackingState& tracking = SharedState();
  for (auto _ : bench) {
    auto snapshot = Snapshot::BuildTrackingSnapshot(tracking, 0);
    benchmark::DoNotOptimize(snapshot);
  }
  bench.SetItemsProcessed(bench.iterations() * kLines);
}

BENCHMARK(BM_ValuationAlone);
BENCHMARK(BM_TrackerSnapshot);
BENCHMARK(BM_TrackerAndHudSnapshot);
BENCHMARK(BM_TrackerAndHudSnapshotAfterPickup);
BENCHMARK(BM_TrackerAndHudSnapshotFromNothing);
BENCHMARK(BM_PublishedTextsAfterPickup);
BENCHMARK(BM_PublishedTextsInFull);

}  // namespace

DRAVEL_BENCHMARK_MAIN({"snapshot after a pickup", "BM_TrackerAndHudSnapshotAfterPickup", "BM_ValuationAlone", 3},
                      {"snapshot from nothing", "BM_TrackerAndHudSnapshotFromNothing", "BM_ValuationAlone", 3},
                      {"published texts", "BM_PublishedTextsAfterPickup", "BM_PublishedTextsInFull", 1})
