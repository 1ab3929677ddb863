// CatalogueBenchmark: loading the reference catalogue from the built-in
// bundle and applying one regional market snapshot, beside the floor the
// work cannot go below: gunzip of both files and a RapidJSON DOM parse of
// the outer bundle, each inner document and the snapshot. All run in the
// same process on the same bytes; the target is within two times the floor.
// The load takes the program's own path (the built-in catalogue form); the
// same load through the bundle's JSON, as any bundle from disk, is printed
// beside it.

#include "Benchmarks/Source/BenchmarkMain.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Catalogue/CatalogueForm.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdlib>

namespace {

using namespace Tracking;

std::string_view BundleBytes() { return *RuntimeResources::OpenBundledRuntimeResource(RuntimeResources::kReferenceFileName); }
std::string_view SnapshotBytes() { return EmbeddedSnapshots::EmbeddedSnapshotBytes("NA")->Market; }

template <class Read>
void LoadAndApply(benchmark::State& state, Read&& read) {
  for (auto _ : state) {
    auto catalogue = read(BundleBytes());
    const auto document = EmbeddedSnapshots::ReadEmbeddedGzipJson(SnapshotBytes(), EmbeddedSnapshots::kMaxExpandedMarketBytes);
    const auto snapshot = MarketData::ReadRegionalCandidate(*document, "NA");
    if (!catalogue || !snapshot || !Catalogue::ParseMarketRows(*catalogue, *snapshot)) std::abort();
    benchmark::DoNotOptimize(catalogue->MarketRows.size());
  }
}

void CatalogueLoad(benchmark::State& state) { LoadAndApply(state, CatalogueForm::ReadBundleCatalogue); }

void CatalogueLoadFromJson(benchmark::State& state) { LoadAndApply(state, ReferenceBundle::ParseReferenceBundle); }

void GunzipAndDomParse(benchmark::State& state) {
  for (auto _ : state) {
    const auto bundle = Platform::Gzip::GunzipLimited(BundleBytes(), ReferenceBundle::kMaxBundleBytes);
    const auto snapshot = Platform::Gzip::GunzipLimited(SnapshotBytes(), EmbeddedSnapshots::kMaxExpandedMarketBytes);
    if (!bundle || !snapshot) std::abort();
    rapidjson::Document outer;
    outer.Parse(bundle->data(), bundle->size());
    if (outer.HasParseError()) std::abort();
    for (const auto& member : outer["files"].GetObject()) {
      rapidjson::Document inner;
      inner.Parse(member.value.GetString(), member.value.GetStringLength());
      benchmark::DoNotOptimize(inner.IsObject());
    }
    rapidjson::Document market;
    market.Parse(snapshot->data(), snapshot->size());
    benchmark::DoNotOptimize(market.IsObject());
  }
}

BENCHMARK(GunzipAndDomParse)->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogueLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogueLoadFromJson)->Unit(benchmark::kMillisecond);

}  // namespace

DRAVEL_BENCHMARK_MAIN({"catalogue load", "CatalogueLoad", "GunzipAndDomParse", 2})
