// SourceFetchBenchmark: 16 MiB from the local HTTPS server through FetchSource
// (the program's client, its driver thread and the task that reads the body)
// and, in the same run, through a plain libcurl easy transfer of the same URL
// on the calling thread. Both keep their connection between runs. Prints
// both rates and the ratio of the median times; the target is FetchSource
// within 1.5 times the plain transfer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Benchmarks/Source/PlainTransfer.hpp"
#include "Desktop/Source/Market/MarketHttp.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Platform/Source/Heap.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBodyBytes = 16 * 1024 * 1024;
constexpr int kRuns = 9;

double Median(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

double MibPerSecond(double seconds) { return static_cast<double>(kBodyBytes) / (1024.0 * 1024.0) / seconds; }

}  // namespace

int main() {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  Platform::CurlClient::InitializeCurl();
  Desktop::LocalSourceServer::LocalSourceServer server;
  const std::string url = std::string(Tracking::HostSettings::ResourceHostBase()) + "/Dravel/benchmark.bin";
  server.Script(url, {.Body = std::string(kBodyBytes, 'b')});
  Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
  const Desktop::MarketHttp::MetadataHttpClient client = Desktop::LocalSourceServer::MakeTestClient(server);
  Benchmarks::PlainTransfer::PlainTransfer plain(server, url);
  auto watch = Platform::Channels::MakeWatch<bool>(false);

  std::vector<double> fetched;
  std::vector<double> plained;
  for (int run = 0; run < kRuns + 1; ++run) {
    Desktop::MarketHttp::SourceRequest request{.Url = url, .Timeout = 60s, .ByteLimit = kBodyBytes};
    const auto fetch_start = Clock::now();
    const auto body = runtime.BlockOn(Desktop::MarketHttp::FetchSource(client, std::move(request), watch.second));
    const std::chrono::duration<double> fetch_time = Clock::now() - fetch_start;
    if (!body || body->size() != kBodyBytes) std::abort();
    const auto plain_start = Clock::now();
    if (plain.Run().size() != kBodyBytes) std::abort();
    const std::chrono::duration<double> plain_time = Clock::now() - plain_start;
    if (run == 0) continue;  // The first run makes the connections.
    fetched.push_back(fetch_time.count());
    plained.push_back(plain_time.count());
  }
  const double fetch_median = Median(fetched);
  const double plain_median = Median(plained);
  std::printf("FetchSource:   %8.1f MiB/s (median of %d runs of 16 MiB)\n", MibPerSecond(fetch_median), kRuns);
  std::printf("plain libcurl: %8.1f MiB/s\n", MibPerSecond(plain_median));
  std::printf("ratio: FetchSource takes %.2f times the plain transfer's time (target: at most 1.5)\n",
              fetch_median / plain_median);
  return 0;
}
