// Valuing a full session (4,096 loot lines with baselines, overrides, five
// consumables and tax settings), beside a loop that only does the two map
// lookups per line valuation needs, over the same containers in the same run.
// The tracking worker revalues the whole session on every pickup, so the
// valuation should stay within a small factor of the bare lookups.

#include "Benchmarks/Source/BenchmarkMain.hpp"
#include "Logic/Source/BuffCosts.hpp"
#include "Logic/Source/LootValues.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Logic;
using ValuationSnapshots::ItemPriceSource;
using ValuationSnapshots::ItemTaxTreatment;
using ValuationSnapshots::PriceBaseline;

constexpr std::uint32_t kLines = 4'096;

struct Session {
  std::vector<LootValues::LootLine> Lines;
  ValuationSnapshots::ValuationSnapshot Snapshot;
  std::vector<BuffCosts::SelectedBuff> Buffs;
  std::uint64_t Elapsed = 5'400'000;
};

PriceBaseline MakeBaseline(std::uint32_t id) {
  const std::uint64_t price = 1'000 + (id * 7'919ull) % 5'000'000;
  switch (id % 4) {
    case 0:
      return {.ItemID = id, .ItemPrice = price, .ItemPriceSource = ItemPriceSource::Market,
              .ItemTaxTreatment = ItemTaxTreatment::TaxableMarket, .MarketUnitPrice = price};
    case 1:
      return {.ItemID = id, .ItemPrice = price, .ItemPriceSource = ItemPriceSource::Vendor,
              .ItemTaxTreatment = ItemTaxTreatment::Untaxed, .VendorUnitPrice = price};
    case 2:
      return {.ItemID = id, .ItemPrice = price, .ItemPriceSource = ItemPriceSource::Reference,
              .ItemTaxTreatment = ItemTaxTreatment::TaxableReference, .ReferenceUnitPrice = price};
    default:
      return {.ItemID = id, .ItemPriceSource = ItemPriceSource::Unknown,
              .ItemTaxTreatment = ItemTaxTreatment::TaxableMarket};
  }
}

Session MakeSession() {
  Session session;
  for (std::uint32_t index = 0; index < kLines; ++index) {
    const std::uint32_t id = 700'000 + index * 13;  // Ascending, as the ledger lists them.
    session.Lines.push_back({id, 1 + (index * 31ull) % 20'000});
    Logic::IgnoreError(ValuationSnapshots::InsertPriceBaseline(session.Snapshot.ItemBaselines, MakeBaseline(id)),
                       "the ids are distinct and not 0");
    if (index % 8 == 0)
      Logic::IgnoreError(ValuationSnapshots::SetPriceOverride(session.Snapshot, id, 42 * index),
                         "the item got its baseline just above");
  }
  session.Snapshot.TaxSettings = {.FamilyFame = 5'200, .ValuePack = true, .MerchantRing = true};
  const std::uint64_t durations[] = {1'800'000, 3'600'000, 900'000, 5'400'000, 7'200'000};
  for (int index = 0; index < 5; ++index) {
    session.Buffs.push_back({.BuffId = "buff-" + std::to_string(index),
                             .CostPerUse = 10'000u + 1'337u * index,
                             .DurationMilliseconds = durations[index],
                             .ChargeDenominator = static_cast<std::uint32_t>(1 + index % 3)});
  }
  return session;
}

const Session& SharedSession() {
  static const Session session = MakeSession();
  return session;
}

// The baseline: the baseline and override lookups of every line and nothing else.
void BM_LookupsOnly(benchmark::State& state) {
  const Session& session = SharedSession();
  for (auto _ : state) {
    std::uint64_t found = 0;
    for (const LootValues::LootLine& line : session.Lines) {
      const auto baseline = session.Snapshot.ItemBaselines.find(line.ItemId);
      const auto override_price = session.Snapshot.PriceOverrides.find(line.ItemId);
      found += baseline != session.Snapshot.ItemBaselines.end();
      found += override_price != session.Snapshot.PriceOverrides.end();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

// The whole revaluation: loot values, consumable cost, profit and its rate.
void BM_ValueSession(benchmark::State& state) {
  const Session& session = SharedSession();
  for (auto _ : state) {
    auto loot = LootValues::ValueLoot(session.Lines, session.Snapshot);
    auto cost = BuffCosts::ComputeBuffCost(session.Buffs, session.Elapsed);
    auto profit = BuffCosts::ComputeProfit(*loot, *cost, session.Elapsed);
    benchmark::DoNotOptimize(profit);
    benchmark::DoNotOptimize(loot);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_LookupsOnly);
BENCHMARK(BM_ValueSession);

}  // namespace

DRAVEL_BENCHMARK_MAIN()
