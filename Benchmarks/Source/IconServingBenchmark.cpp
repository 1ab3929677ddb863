// IconServingBenchmark: 1,000 cached 64 × 64 PNG icons answered through
// ServeItemIcon to a recording responder, and, in the same run, the least
// such an answer must do with the same files: read each one and decode it
// with libpng. Each run times both back to back, so a change in the
// machine's load touches both; the ratio printed is the median of the runs'
// ratios, the target the responder within 1.5 times the least. Beside them
// it times the read and check alone, each icon through one round trip to
// the blocking pool as an answer makes it: what is left between that and
// the responder is the responder's own work.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Desktop/Source/Market/ItemIcons.hpp"
#include "Platform/Source/IconImages.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/IconCache.hpp"

namespace {

namespace fs = std::filesystem;
namespace Icons = Desktop::ItemIcons;
using Clock = std::chrono::steady_clock;

constexpr int kIcons = 1'000;
constexpr int kRuns = 11;

std::string DrawIcon(int seed) {
  Platform::IconImages::RgbaImage image{64, 64, std::string(64 * 64 * 4, '\0')};
  for (std::size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels[i] = static_cast<char>((i * 13 + seed) % 253);
  return *Platform::IconImages::EncodePng(image);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Platform::Runtime::Task<std::size_t> ServeAll(const std::vector<std::string>& keys, const Icons::IconServices& services) {
  auto answered = std::make_shared<std::size_t>(0);
  for (const std::string& key : keys) {
    Platform::Shell::SchemeResponder responder([answered](Platform::Shell::SchemeResponse response) {
      if (response.Status == 200 && !response.Body.empty()) ++*answered;
    });
    Icons::IconServices copy = services;
    std::string name = key;
    co_await Icons::ServeItemIcon(std::move(name), std::move(copy), std::move(responder));
  }
  co_return *answered;
}

Platform::Runtime::Task<std::size_t> ReadThroughPool(Platform::Runtime::Runtime& runtime,
                                                     const std::vector<std::string>& keys,
                                                     const std::filesystem::path& folder) {
  std::size_t read = 0;
  for (const std::string& key : keys) {
    auto work = [&folder, &key] { return Tracking::IconCache::ReadCheckedIcon(folder, key); };
    const auto bytes = co_await runtime.TryRunBlocking(std::move(work));
    read += bytes && *bytes ? 1 : 0;
  }
  co_return read;
}

#pragma GCC diagnostic pop

double Milliseconds(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  Platform::TestFolder::TestFolder cache;
  std::vector<std::string> keys;
  for (int i = 0; i < kIcons; ++i) {
    const auto source = Tracking::IconKeys::TryResolveIconPath("other/bench-" + std::to_string(i) + ".png");
    if (!source || !Tracking::IconCache::SaveIcon(cache.Path(), *source, DrawIcon(i))) {
      std::fprintf(stderr, "IconServingBenchmark: cannot fill the cache\n");
      return 1;
    }
    keys.push_back(source->Key);
  }
  auto client = Desktop::MarketHttp::BuildMetadataHttpClient();
  if (!client) {
    std::fprintf(stderr, "IconServingBenchmark: %s\n", client.error().Message.c_str());
    return 1;
  }
  Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
  auto [cancel_sender, cancel] = Platform::Channels::MakeWatch(false);
  auto log = std::make_shared<const Desktop::ActivityLog::ActivityLog>([](const Desktop::ActivityLog::ActivityEntry&) {});
  // Every icon is cached: the worker's icon list is never asked for.
  const Icons::IconServices services{
      .CacheFolder = cache.Path(),
      .Owner = std::make_shared<const Icons::IconOwner>(Icons::NewIconDownloadState()),
      .Downloads = Icons::DownloadServices{&runtime, *client, cancel,
                                           std::make_shared<Platform::Runtime::SystemClock>(), nullptr},
      .Register = []() -> std::optional<Icons::JobToken> { return Icons::JobToken(std::make_shared<int>(0)); },
      .RequestIconList = []() -> Platform::Runtime::Task<Logic::Expected<std::vector<std::string>>> {
        co_return std::vector<std::string>();
      },
      .Log = log,
  };

  std::vector<double> served;
  std::vector<double> pooled;
  std::vector<double> least;
  std::vector<double> ratios;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    const std::size_t answered = runtime.BlockOn(ServeAll(keys, services));
    served.push_back(Milliseconds(start));
    if (answered != keys.size()) {
      std::fprintf(stderr, "IconServingBenchmark: %zu of %zu icons answered\n", answered, keys.size());
      return 1;
    }
    const auto through_pool = Clock::now();
    const std::size_t read = runtime.BlockOn(ReadThroughPool(runtime, keys, cache.Path()));
    pooled.push_back(Milliseconds(through_pool));
    const auto plain = Clock::now();
    std::size_t decoded = 0;
    for (const std::string& key : keys) {
      const std::string bytes = Platform::TestFolder::TestFolder::ReadFile(cache.Path() / "loot-icons" / key);
      decoded += Platform::IconImages::DecodePng(bytes) ? 1 : 0;
    }
    least.push_back(Milliseconds(plain));
    if (read != keys.size() || decoded != keys.size()) return 1;
    ratios.push_back(served.back() / least.back());
  }
  std::printf("ServeItemIcon: %.2f ms for %d cached icons; read and check through the blocking pool: %.2f ms; "
              "read and decode: %.2f ms; ratio %.2f (target 1.5)\n",
              Median(served), kIcons, Median(pooled), Median(least), Median(ratios));
  runtime.Join();
  return 0;
}
