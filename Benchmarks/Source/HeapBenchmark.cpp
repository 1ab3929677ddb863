// HeapBenchmark: the work the heap weighs most in (the strict parse of a
// session archive at its 4 MiB limit, its save and its read) under each
// candidate heap, side by side in one run: glibc as it comes, glibc with
// Platform::Heap's thresholds, mimalloc and jemalloc (preloaded where the
// system has them). Each runs in a fresh process of this program; the
// medians of several repetitions are printed with their ratio to the tuned
// glibc the programs use.

#include "Platform/Source/Heap.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Tracking;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kItemsPerRecord = 64;
constexpr int kRepetitions = 5;
constexpr int kRounds = 5;
constexpr std::string_view kVariantVariable = "DRAVEL_HEAP_VARIANT";

struct Variant {
  const char* Name;
  const char* Preload;  // The library preloaded, or none.
};
constexpr std::array<Variant, 4> kVariants{{{"glibc-default", nullptr},
                                            {"glibc-tuned", nullptr},
                                            {"mimalloc", "/usr/lib/x86_64-linux-gnu/libmimalloc.so.2"},
                                            {"jemalloc", "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2"}}};

template <class Work>
double MedianMs(Work work) {
  std::vector<double> times;
  for (int i = 0; i < kRepetitions; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// One variant's measurements, printed as "parse save read" in milliseconds.
int Measure() {
  const uint32_t records = StorageSamples::RecordsAtTheLimit(kItemsPerRecord);
  auto archive = StorageSamples::ArchiveForRevision(1, records, kItemsPerRecord);
  const std::string json = StorageSamples::ArchiveText(archive);
  Platform::TestFolder::TestFolder folder;
  const StoreFiles::StoreDescriptor store{folder.Path(), StoreFiles::kSessionStoreLimits};
  bool failed = false;
  const double parse = MedianMs([&] { failed |= !Json::ParseStrictJson(json); });
  const double save = MedianMs([&] {
    ++archive.Revision;
    failed |= !SessionStore::SaveSessionArchive(store, archive);
  });
  const double read = MedianMs([&] { failed |= !SessionStore::ReadSessionArchive(store); });
  if (failed) return 1;
  std::printf("%.2f %.2f %.2f\n", parse, save, read);
  return 0;
}

}  // namespace

int main() {
  if (const char* variant = std::getenv(kVariantVariable.data())) {
    if (std::string_view(variant) != "glibc-default") Platform::Heap::TuneHeap();
    return Measure();
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::printf("%-14s %10s %10s %10s   (ms, median of %d rounds of %d; ratio to glibc-tuned)\n", "heap", "parse",
              "save", "read", kRounds, kRepetitions);
  std::array<std::array<std::vector<double>, 3>, kVariants.size()> rounds;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t v = 0; v < kVariants.size(); ++v) {
      const Variant& variant = kVariants[v];
      if (variant.Preload != nullptr && !std::filesystem::exists(variant.Preload)) continue;
      std::string command = std::string(kVariantVariable) + "=" + variant.Name + " ";
      if (variant.Preload != nullptr) command += std::string("LD_PRELOAD=") + variant.Preload + " ";
      command += "'" + self + "'";
      FILE* child = ::popen(command.c_str(), "r");
      if (child == nullptr) continue;
      std::array<double, 3> row{};
      if (std::fscanf(child, "%lf %lf %lf", &row[0], &row[1], &row[2]) == 3) {
        for (size_t work = 0; work < row.size(); ++work) rounds[v][work].push_back(row[work]);
      }
      ::pclose(child);
    }
  }
  std::array<std::array<double, 3>, kVariants.size()> results{};
  std::array<bool, kVariants.size()> measured{};
  for (size_t v = 0; v < kVariants.size(); ++v) {
    measured[v] = !rounds[v][0].empty();
    for (size_t work = 0; work < 3 && measured[v]; ++work) {
      auto& times = rounds[v][work];
      std::sort(times.begin(), times.end());
      results[v][work] = times[times.size() / 2];
    }
  }
  const auto& tuned = results[1];
  for (size_t v = 0; v < kVariants.size(); ++v) {
    if (!measured[v]) {
      std::printf("%-14s not available\n", kVariants[v].Name);
      continue;
    }
    const auto& row = results[v];
    std::printf("%-14s %10.2f %10.2f %10.2f   (%.2f %.2f %.2f)\n", kVariants[v].Name, row[0], row[1], row[2],
                row[0] / tuned[0], row[1] / tuned[1], row[2] / tuned[2]);
  }
  return 0;
}
