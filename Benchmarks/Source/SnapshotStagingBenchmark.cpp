// SnapshotStagingBenchmark: one regional refresh job that stages a newer
// hosted market snapshot of the built-in world from the local HTTPS server
// into the live cache, and, in the same run, the least such staging must do
// with the same bytes: a plain libcurl fetch, their SHA-256, an fsync'd
// staged write, two gunzips with DOM parses (staged and live), a gzip at
// level 1 and an fsync'd live write. Each job finds the resource set selected
// and the manifest stored; only the snapshot is new. Runs are 0.6 s apart,
// past the host's request spacing. Prints both medians and their ratio; the
// target is the job within 2 times the least.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Benchmarks/Source/PlainTransfer.hpp"
#include "Desktop/Source/Market/HostedResources.hpp"
#include "Desktop/Source/Market/ResourceSets.hpp"
#include "Desktop/Tests/Market/BuiltInWorldSite.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Platform/Source/Files.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"

namespace {

namespace fs = std::filesystem;
namespace Hosted = Desktop::HostedResources;
namespace Docs = Tracking::ResourceDocuments;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Platform::TestFolder::TestFolder;

constexpr int kRuns = 9;
constexpr std::uint64_t kExpanded = 16'777'216;

void WriteSynced(const fs::path& path, std::string_view bytes) {
  Platform::Files::RemoveFileQuietly(path);
  auto fd = Platform::Files::CreateNewForWriting(path);
  if (!fd || !Platform::Files::WriteAll(*fd, bytes) || !Platform::Files::SyncFile(*fd)) std::abort();
}

Tracking::Json::Value Expand(std::string_view gzip) {
  auto json = Platform::Gzip::GunzipLimited(gzip, kExpanded);
  if (!json) std::abort();
  auto value = Tracking::Json::ParseJsonBytes(*json, kExpanded);
  if (!value) std::abort();
  return std::move(*value);
}

// The least: fetch, digest, staged write, both parses, gzip, live write.
void Least(Benchmarks::PlainTransfer::PlainTransfer& plain, const std::string& digest, const fs::path& folder, std::string_view live) {
  const std::string& bytes = plain.Run();
  if (Platform::Sha256::Sha256Hex(bytes) != digest) std::abort();
  WriteSynced(folder / "staged.qxdata", bytes);
  const Tracking::Json::Value staged = Expand(bytes);
  const Tracking::Json::Value current = Expand(live);
  const std::string text = Tracking::Json::WriteText(staged);
  auto packed = Platform::Gzip::GzipCompress(text, Platform::Gzip::GzipLevel::Fastest);
  if (!packed) std::abort();
  WriteSynced(folder / "live.qxdata", *packed);
}

double Median(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

std::string Later(std::string_view stamp) {
  const auto time = *Tracking::Rfc3339::ParseRfc3339(stamp);
  return *Tracking::Rfc3339::FormatRfc3339Utc(time.UnixSeconds + 60, time.Nanoseconds,
                                              Tracking::Rfc3339::FractionDigits::Adaptive);
}

}  // namespace

int main() {
  Platform::CurlClient::InitializeCurl();
  Desktop::LocalSourceServer::LocalSourceServer server;
  Desktop::BuiltInWorldSite::ServeBuiltInWorld(server);
  Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
  TestFolder cache, program, least;
  fs::create_directories(program / "Resources");

  // The live snapshot is the built-in one; the hosted one a minute newer.
  const std::string built_in(Tracking::EmbeddedSnapshots::EmbeddedSnapshotBytes("EU")->Market);
  TestFolder::WriteFile(least / "EU.qxdata", built_in);
  fs::create_directories(least / "market-data");
  TestFolder::WriteFile(least / "market-data" / "EU.qxdata", built_in);
  const auto live = *Tracking::MarketData::LoadRegionalCache(least.Path(), "EU");
  auto newer = live;
  newer.UpdatedAt = Later(live.UpdatedAt);
  TestFolder hosted_folder;
  if (!Tracking::MarketData::SaveRegionalCache(hosted_folder.Path(), newer)) std::abort();
  const std::string hosted = TestFolder::ReadFile(hosted_folder / "market-data" / "EU.qxdata");
  if (!Tracking::MarketData::SaveRegionalCache(cache.Path(), live)) std::abort();
  const std::string live_bytes = TestFolder::ReadFile(cache / "market-data" / "EU.qxdata");

  Docs::Manifest manifest = Desktop::BuiltInWorldSite::BuiltInWorldSite().Manifest();
  Docs::FileEntry entry{.Size = hosted.size(), .Sha256 = Platform::Sha256::Sha256Hex(hosted)};
  entry.Url = "/Dravel/Snapshots/" + entry.Sha256 + "/EU.qxdata";
  const std::string url = std::string(Tracking::HostSettings::ResourceHostBase()) + entry.Url;
  server.Script(url, {.Body = hosted});
  manifest.MarketSnapshots = {{"EU", entry}};
  manifest.BuffMarketSnapshots.clear();
  server.Script(std::string(Tracking::HostSettings::ResourceHostBase()) + "/Dravel/Manifest.json",
                {.Body = Docs::ManifestText(manifest)});

  Hosted::HostedSeams seams;
  seams.LocateCaptureExecutable = [&program]() -> Logic::Expected<fs::path> { return fs::path("/bin/true"); };
  seams.Locations = [&program] {
    Tracking::RuntimeResources::ResourceLocations locations;
    locations.ExecutableFolder = program.Path();
    locations.BuiltIn = Tracking::BuiltInWorld::BuiltInWorldFiles();
    return locations;
  };
  Hosted::HostedResourceUpdater updater = Hosted::NewHostedResourceUpdater(
      runtime, cache.Path(), Desktop::LocalSourceServer::MakeTestClient(server), seams);
  Hosted::RegionalRefreshHooks hooks{.Updater = updater, .CacheFolder = cache.Path(), .Runtime = &runtime,
                                     .Clock = std::make_shared<Platform::Runtime::SystemClock>()};
  hooks.AddRegionWarning = [](std::string) {};
  hooks.SetRegionUpdating = [](std::string, const Tracking::PriceRecords::MarketCandidate&) {};
  hooks.StartRegionDownload = [] {};
  hooks.BumpRegionRevision = [] {};
  hooks.RunRegionalPriceRefresh = [](Hosted::CancelReceiver) -> Platform::Runtime::Task<Logic::Expected<void, Hosted::RefreshFailure>> {
    std::abort();
  };
  hooks.NotifyMarketPricesChanged = []() -> Platform::Runtime::Task<Logic::Expected<bool>> { co_return true; };
  hooks.NotifyBuffPricesChanged = []() -> Platform::Runtime::Task<Logic::Expected<bool>> { co_return true; };
  auto watch = Platform::Channels::MakeWatch<bool>(false);
  Benchmarks::PlainTransfer::PlainTransfer plain(server, url);

  Tracking::ResourceCache::ProvenBundles proven;
  std::vector<double> jobs, leasts, proofs;
  for (int run = 0; run < kRuns + 1; ++run) {
    // Back to the older live snapshot, and the hosted one not yet installed.
    TestFolder::WriteFile(cache / "market-data" / "EU.qxdata", live_bytes);
    if (auto held = updater.Lock.TryAcquire()) (*held)->Installed.clear();
    // Requests to the host are spaced half a second apart; the wait is not staging.
    std::this_thread::sleep_for(600ms);
    const auto job_start = Clock::now();
    const auto result = runtime.BlockOn(Hosted::RunRegionalRefreshJob("EU", hooks, watch.second));
    const std::chrono::duration<double> job_time = Clock::now() - job_start;
    if (!result || Tracking::MarketData::LoadRegionalCache(cache.Path(), "EU")->UpdatedAt != newer.UpdatedAt)
      std::abort();
    const auto least_start = Clock::now();
    Least(plain, entry.Sha256, least.Path(), live_bytes);
    const std::chrono::duration<double> least_time = Clock::now() - least_start;
    // What the job spends proving the selected set: both files read and
    // hashed; the bundle parsed whole once, then remembered by its digest.
    const auto proof_start = Clock::now();
    const auto set = Tracking::ResourceCache::ResolveResourceSetDirectory(cache.Path(), manifest);
    if (!Tracking::ResourceCache::IsSelectedResourceSet(cache.Path(), set, &proven)) std::abort();
    const std::chrono::duration<double> proof_time = Clock::now() - proof_start;
    if (run == 0) continue;  // The first run makes the connections, the manifest check and the set.
    jobs.push_back(job_time.count());
    leasts.push_back(least_time.count());
    proofs.push_back(proof_time.count());
  }
  const double job = Median(jobs);
  const double floor = Median(leasts);
  std::printf("update job:     %8.1f ms (median of %d runs, %zu bytes staged)\n", job * 1e3, kRuns, hosted.size());
  std::printf("least staging:  %8.1f ms\n", floor * 1e3);
  std::printf("of the job, proving the selected resource set: %.1f ms\n", Median(proofs) * 1e3);
  std::printf("ratio: the job takes %.2f times the least staging (target: at most 2)\n", job / floor);
  return 0;
}
