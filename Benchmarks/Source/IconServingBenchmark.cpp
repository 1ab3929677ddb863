// IconServingBenchmark: 1,000 cached 64 × 64 PNG icons answered through
// ServeItemIcon to a recording responder, and, in the same run, the least
// such an answer must do with the same files: read each one and decode it
// with libpng. Prints both medians of five runs and their ratio; the target
// is the responder within 1.5 times the least.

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
constexpr int kRuns = 5;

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

#pragma GCC diagnostic pop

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
  std::vector<double> least;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    const std::size_t answered = runtime.BlockOn(ServeAll(keys, services));
    served.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (answered != keys.size()) {
      std::fprintf(stderr, "IconServingBenchmark: %zu of %zu icons answered\n", answered, keys.size());
      return 1;
    }
    const auto plain = Clock::now();
    std::size_t decoded = 0;
    for (const std::string& key : keys) {
      const std::string bytes = Platform::TestFolder::TestFolder::ReadFile(cache.Path() / "loot-icons" / key);
      decoded += Platform::IconImages::DecodePng(bytes) ? 1 : 0;
    }
    least.push_back(std::chrono::duration<double, std::milli>(Clock::now() - plain).count());
    if (decoded != keys.size()) return 1;
  }
  const double ratio = Median(served) / Median(least);
  std::printf("ServeItemIcon: %.2f ms for %d cached icons; read and decode: %.2f ms; ratio %.2f (target 1.5)\n",
              Median(served), kIcons, Median(least), ratio);
  runtime.Join();
  return 0;
}
