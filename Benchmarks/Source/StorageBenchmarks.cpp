// StorageBenchmarks: a session archive save and read at the store's limits,
// each beside the least such an operation must do, in the same run:
//   save floor: inflate and parse the stored file with the JSON kit, gzip the
//               new text at level 1, one fsync'd write;
//   write floor: the same without the old file's inflate and parse;
//   read floor: inflate and parse.
// The saves the tracker makes go through the store's cache of its own last
// save: a checkpoint (same history, new revision) and a history change
// (Save, DeleteHistory) beside the write floor.
// Target: the store within twice its floor.

#include "Benchmarks/Source/BenchmarkMain.hpp"
#include "Platform/Source/Files.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Platform/Source/TempFile.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Storage/ArchiveRecords.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace Tracking;
namespace Gzip = Platform::Gzip;

constexpr uint32_t kItemsPerRecord = 64;

struct Fixture {
  Fixture()
      : records(StorageSamples::RecordsAtTheLimit(kItemsPerRecord)),
        store{folder.Path(), StoreFiles::kSessionStoreLimits} {
    const auto archive = StorageSamples::ArchiveForRevision(1, records, kItemsPerRecord);
    json = StorageSamples::ArchiveText(archive);
    if (!SessionStore::SaveSessionArchive(store, archive)) std::abort();
    packed = Platform::TestFolder::TestFolder::ReadFile(folder / "sessions.qxdata");
    std::printf("archive: %u records, %zu JSON bytes (limit %llu), %zu gzip bytes\n", records, json.size(),
                static_cast<unsigned long long>(StoreFiles::kSessionStoreLimits.ExpandedBytes), packed.size());
  }
  Platform::TestFolder::TestFolder folder;
  uint32_t records;
  StoreFiles::StoreDescriptor store;
  std::string json;
  std::string packed;
  uint64_t revision = 1;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void SaveSessionArchive(benchmark::State& state) {
  Fixture& f = Shared();
  auto archive = StorageSamples::ArchiveForRevision(1, f.records, kItemsPerRecord);
  for (auto _ : state) {
    archive.Revision = ++f.revision;
    if (!SessionStore::SaveSessionArchive(f.store, archive)) state.SkipWithError("save failed");
  }
}

// The least a write of the new text does: gzip at level 1, one fsync'd file.
void WriteFresh(Fixture& f, benchmark::State& state) {
  const auto fresh = Gzip::GzipCompress(f.json, Gzip::GzipLevel::Fastest);
  auto temp = *Platform::TempFile::CreateTempFileBeside(f.folder.Path(), ".bench-", ".tmp", 6);
  if (!temp.Write(*fresh) || !temp.SyncAndClose()) state.SkipWithError("write failed");
}

void SaveFloor(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    const auto stored = Gzip::GunzipLimited(f.packed, f.json.size());
    benchmark::DoNotOptimize(Json::ParseStrictJson(*stored));
    WriteFresh(f, state);
  }
}

void WriteFloor(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) WriteFresh(f, state);
}

// Through one cache, as the tracker saves: `change_history` alters a saved
// session before every save, as Save and DeleteHistory do.
void CachedSaves(benchmark::State& state, bool change_history) {
  Fixture& f = Shared();
  auto archive = StorageSamples::ArchiveForRevision(1, f.records, kItemsPerRecord);
  SessionStore::SaveCache cache;
  archive.Revision = ++f.revision;
  if (!SessionStore::SaveSessionArchive(f.store, archive, cache)) state.SkipWithError("save failed");
  for (auto _ : state) {
    archive.Revision = ++f.revision;
    if (change_history) archive.History[0].Metadata.ZoneName = f.revision % 2 == 0 ? "Quarry" : "Velmora Ruins";
    if (!SessionStore::SaveSessionArchive(f.store, archive, cache)) state.SkipWithError("save failed");
  }
}

void CachedCheckpoint(benchmark::State& state) { CachedSaves(state, false); }
void CachedHistoryChange(benchmark::State& state) { CachedSaves(state, true); }

void ReadSessionArchive(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    const auto read = SessionStore::ReadSessionArchive(f.store);
    if (!read || !std::holds_alternative<StoreAccess::Loaded<SessionArchive::SessionArchive>>(*read)) {
      state.SkipWithError("read failed");
    }
  }
}

void ReadFloor(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    const auto stored = Gzip::GunzipLimited(f.packed, f.json.size());
    benchmark::DoNotOptimize(Json::ParseStrictJson(*stored));
  }
}

BENCHMARK(SaveSessionArchive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CachedCheckpoint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CachedHistoryChange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadSessionArchive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAVEL_BENCHMARK_MAIN({"plain save", "SaveSessionArchive/real_time", "SaveFloor/real_time", 1.3},
                      {"history change", "CachedHistoryChange/real_time", "WriteFloor/real_time", 1.3},
                      {"checkpoint", "CachedCheckpoint/real_time", "WriteFloor/real_time", 1.3},
                      {"read", "ReadSessionArchive/real_time", "ReadFloor/real_time", 2})
