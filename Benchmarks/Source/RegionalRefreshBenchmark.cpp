// RegionalRefreshBenchmark: one region's prices refreshed from the local
// HTTPS server serving the built-in world: RequestRegionalRefresh until the
// region is Complete, the tracking worker's reload of the new cache
// included. Both price services answer the consumable job beside it as
// real ones do, from the built-in consumable snapshots. Beside it, in the
// same run, the same work done plainly: a
// libcurl easy GET of the same URL, a RapidJSON DOM parse of the bytes, a
// gzip level 1 compression and an fsync'd write of the result, then a
// gunzip and a DOM parse of that file. Prints the ratio of the median
// times; the target is the refresh within 2 times the plain work.

#include <curl/curl.h>
#include <fcntl.h>
#include <rapidjson/document.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Desktop/Tests/Market/BuiltInWorldSite.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/PriceServices.hpp"
#include "Tracking/Source/Worker/Publisher.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Desktop::MarketRefresh::AssetPhase;
using Desktop::MarketRefresh::MarketStatus;

constexpr int kRuns = 9;
constexpr std::string_view kRegion = "NA";  // The tracker's default region.

size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void Parse(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (document.HasParseError()) std::abort();
}

std::string Deflate(const std::string& text, int window_bits, int level) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Gunzip(const std::string& bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, 31) != Z_OK) std::abort();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[32768];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) std::abort();
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  return out;
}

// The plain work: download, parse, compress, write and sync, read back.
class PlainRefresh {
 public:
  PlainRefresh(const Desktop::LocalSourceServer::LocalSourceServer& server, const std::string& url,
               std::filesystem::path file)
      : file_(std::move(file)) {
    for (const auto& line : server.ConnectTable())
      routes_ = curl_slist_append(routes_, (line.Host + ":443:127.0.0.1:" + std::to_string(line.ToPort)).c_str());
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, routes_);
    curl_easy_setopt(easy_, CURLOPT_CAINFO, server.CaFile().c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
  }
  ~PlainRefresh() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(routes_);
  }
  void Run() {
    body_.clear();
    if (curl_easy_perform(easy_) != CURLE_OK) std::abort();
    Parse(body_);
    const std::string packed = Deflate(body_, 31, 1);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, packed.data(), packed.size()) != static_cast<ssize_t>(packed.size()) || ::fsync(fd) != 0)
      std::abort();
    ::close(fd);
    std::ifstream in(file_, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Parse(Gunzip(stored));
  }

 private:
  std::filesystem::path file_;
  CURL* easy_ = curl_easy_init();
  curl_slist* routes_ = nullptr;
  std::string body_;
};

// The owner's publications, for waiting on the region's end. A consumable
// warning republishes an ended status at its revision, so a refresh's end is
// the first ended status of a revision above the one its request returned.
class Ends {
 public:
  void Record(const MarketStatus& status) {
    if (status.Region != kRegion || status.Phase == AssetPhase::Downloading || status.Phase == AssetPhase::Saving ||
        status.Phase == AssetPhase::Updating)
      return;
    {
      std::lock_guard lock(mutex_);
      last_ = status;
    }
    changed_.notify_all();
  }
  MarketStatus WaitForEnd(const MarketStatus& requested) {
    const std::uint64_t start = std::stoull(requested.Revision);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !last_.Revision.empty() && std::stoull(last_.Revision) > start; });
    return last_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  MarketStatus last_{.Revision = ""};  // Guarded by mutex_.
};

double Median(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace

int main() {
  Platform::CurlClient::InitializeCurl();
  Platform::TestFolder::TestFolder folder;
  Desktop::LocalSourceServer::LocalSourceServer server;
  Desktop::BuiltInWorldSite::ServeBuiltInWorld(server);
  Desktop::BuiltInWorldSite::ServeBuiltInConsumables(server);
  const std::string url = *Tracking::PriceServices::BuildGrindTrackerUrl(kRegion);

  Tracking::WorkerLoop::WorkerSetup setup;
  setup.DataFolder = folder.Path() / "data";
  setup.CacheFolder = folder.Path() / "cache";
  setup.Publisher = std::make_shared<Tracking::Publisher::RecordingPublishTarget>();
  auto worker = Tracking::Worker::SpawnTrackingWorker(std::move(setup));
  if (!worker) std::abort();

  std::vector<double> refreshed;
  std::vector<double> plained;
  {
    Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
    std::mutex tasks_mutex;
    std::vector<Platform::Runtime::TaskHandle> tasks;
    Desktop::MarketRefresh::RefreshOptions options;
    options.Spawn = [&](Platform::Runtime::Task<void> body) {
      Platform::Runtime::TaskHandle task = runtime.Spawn(std::move(body));
      std::lock_guard lock(tasks_mutex);
      tasks.push_back(task);
      return task;
    };
    Ends ends;
    auto owner = Desktop::MarketRefresh::CreateMarketDataOwner(
        runtime, folder.Path() / "cache", std::make_shared<Desktop::MarketRefresh::WorkerMarketTracker>(worker->Worker()),
        Desktop::LocalSourceServer::MakeTestClient(server),
        {.Status = [&ends](const MarketStatus& status) { ends.Record(status); }}, std::move(options));
    PlainRefresh plain(server, url, folder.Path() / "plain.json.gz");
    for (int run = 0; run < kRuns + 1; ++run) {
      const auto refresh_start = Clock::now();
      const auto requested = owner->RequestRegionalRefresh(kRegion);
      if (!requested || requested->Phase != AssetPhase::Downloading) std::abort();
      const MarketStatus ended = ends.WaitForEnd(*requested);
      const std::chrono::duration<double> refresh_time = Clock::now() - refresh_start;
      if (ended.Phase != AssetPhase::Complete) {
        std::fprintf(stderr, "The refresh ended %s: %s\n", std::string(AssetPhaseName(ended.Phase)).c_str(),
                     ended.Message.c_str());
        return 1;
      }
      const auto plain_start = Clock::now();
      plain.Run();
      const std::chrono::duration<double> plain_time = Clock::now() - plain_start;
      if (run == 0) continue;  // The first run makes the connections.
      refreshed.push_back(refresh_time.count());
      plained.push_back(plain_time.count());
    }
    owner->CancelRegionJobs();
    for (const auto& task : tasks) task.BlockingJoin();
  }
  worker->Stop();
  const double refresh_median = Median(refreshed);
  const double plain_median = Median(plained);
  std::printf("regional refresh: %8.1f ms (median of %d runs)\n", refresh_median * 1000, kRuns);
  std::printf("plain work:       %8.1f ms\n", plain_median * 1000);
  std::printf("ratio: the refresh takes %.2f times the plain work's time (target: at most 2)\n",
              refresh_median / plain_median);
  return 0;
}
