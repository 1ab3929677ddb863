// SeedingBenchmark: the start-up seeding of the price caches from the built-in
// snapshots, into an empty cache folder (the first start: everything is
// written) and into one an earlier start seeded (the warm start: everything is
// read and compared, nothing is written), beside the baseline of gunzip and a
// RapidJSON DOM parse of the same thirty-six files, built-in and cached, on one
// thread. The start-up waits for the seeding before its setup; the target is
// the warm seeding within twice that baseline, so that it ends before the main
// window is made.

#include "Benchmarks/Source/BenchmarkMain.hpp"
#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Tracking;

// A cache folder seeded once, removed at exit.
struct SeededFolder {
  fs::path Path = fs::temp_directory_path() / ("dravel-seeding-benchmark-" + std::to_string(::getpid()));
  SeededFolder() {
    if (!EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(Path)) std::abort();
  }
  ~SeededFolder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
};

const SeededFolder& Folder() {
  static const SeededFolder folder;
  return folder;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void DomParse(std::string_view gzip, std::uint64_t limit) {
  const auto expanded = Platform::Gzip::GunzipLimited(gzip, limit);
  if (!expanded) std::abort();
  rapidjson::Document document;
  document.Parse(expanded->data(), expanded->size());
  if (document.HasParseError()) std::abort();
  benchmark::DoNotOptimize(document.IsObject());
}

void GunzipAndDomParse(benchmark::State& state) {
  const fs::path& folder = Folder().Path;
  std::vector<std::string> cached;
  for (std::string_view region : Logic::MarketRegions::kMarketRegions) {
    cached.push_back(ReadFile(MarketData::RegionalCachePath(folder, region)));
    cached.push_back(ReadFile(ConsumablePrices::ConsumableCachePath(folder, region)));
  }
  for (auto _ : state) {
    size_t next = 0;
    for (std::string_view region : Logic::MarketRegions::kMarketRegions) {
      const auto embedded = EmbeddedSnapshots::EmbeddedSnapshotBytes(region);
      DomParse(embedded->Market, EmbeddedSnapshots::kMaxExpandedMarketBytes);
      DomParse(embedded->Consumables, EmbeddedSnapshots::kMaxExpandedConsumableBytes);
      DomParse(cached[next++], EmbeddedSnapshots::kMaxExpandedMarketBytes);
      DomParse(cached[next++], EmbeddedSnapshots::kMaxExpandedConsumableBytes);
    }
  }
}

void WarmSeeding(benchmark::State& state) {
  const fs::path& folder = Folder().Path;
  for (auto _ : state) {
    if (!EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(folder)) std::abort();
  }
}

// The start-up's whole use of the caches: the warm seeding, then the market
// owner's first statuses. Read again from the files, as a separate read does,
// beside handed on from what the seeding compared.
void WarmSeedingThenPriceRead(benchmark::State& state) {
  const fs::path& folder = Folder().Path;
  for (auto _ : state) {
    if (!EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(folder)) std::abort();
    const auto prices = Desktop::MarketRefresh::LoadCachedRegions(folder);
    if (prices.size() != Logic::MarketRegions::kMarketRegions.size()) std::abort();
  }
}

void WarmSeedingHandingOnPrices(benchmark::State& state) {
  const fs::path& folder = Folder().Path;
  for (auto _ : state) {
    auto seeded = EmbeddedSnapshots::SeedEmbeddedMarketSnapshots(folder);
    if (!seeded.Result) std::abort();
    const auto prices = Desktop::MarketRefresh::LoadCachedRegions(folder, seeded.KeptMarkets);
    if (prices.size() != Logic::MarketRegions::kMarketRegions.size()) std::abort();
  }
}

void FirstSeeding(benchmark::State& state) {
  const fs::path folder = Folder().Path / "first";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    state.ResumeTiming();
    if (!EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(folder)) std::abort();
  }
}

BENCHMARK(FirstSeeding)->Unit(benchmark::kMillisecond);
BENCHMARK(GunzipAndDomParse)->Unit(benchmark::kMillisecond);
BENCHMARK(WarmSeeding)->Unit(benchmark::kMillisecond);
BENCHMARK(WarmSeedingThenPriceRead)->Unit(benchmark::kMillisecond);
BENCHMARK(WarmSeedingHandingOnPrices)->Unit(benchmark::kMillisecond);

}  // namespace

DRAVEL_BENCHMARK_MAIN()
