#pragma once
// The main of the benchmark programs: the heap settings every program of
// ours runs with, then Google Benchmark's own main; and the console report
// that ends with each measured figure against its baseline of the same run.

#include "Platform/Source/Heap.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Benchmarks {

// One line of the closing report: `measured` takes N times `baseline`.
// With EveryRepetition the target holds for each repetition on its own (the
// i-th of one beside the i-th of the other), not only for the medians.
struct Ratio {
  std::string What;
  std::string Measured;
  std::string Baseline;
  double Target = 0;
  bool EveryRepetition = false;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        repetitions_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();  // Over the last repetition.
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Ratio& ratio : ratios_) {
      if (!times_.count(ratio.Measured) || !times_.count(ratio.Baseline)) continue;
      if (ratio.EveryRepetition) {
        PrintEveryRepetition(ratio);
        continue;
      }
      std::printf("%s: %.2f times %s (target: at most %.2f)\n", ratio.What.c_str(),
                  times_[ratio.Measured] / times_[ratio.Baseline], ratio.Baseline.c_str(), ratio.Target);
    }
  }

 private:
  void PrintEveryRepetition(const Ratio& ratio) {
    const std::vector<double>& measured = repetitions_[ratio.Measured];
    const std::vector<double>& baseline = repetitions_[ratio.Baseline];
    const size_t count = std::min(measured.size(), baseline.size());
    std::printf("%s: by repetition", ratio.What.c_str());
    double largest = 0;
    for (size_t i = 0; i < count; ++i) {
      const double times = measured[i] / baseline[i];
      largest = std::max(largest, times);
      std::printf(" %.2f", times);
    }
    std::printf(" times %s; largest %.2f (target: every one at most %.2f): %s\n", ratio.Baseline.c_str(), largest,
                ratio.Target, largest <= ratio.Target ? "met" : "NOT met");
  }

  std::vector<Ratio> ratios_;
  std::map<std::string, double> times_;  // The median of the repetitions, else the last run.
  std::map<std::string, std::vector<double>> repetitions_;  // Each repetition, in the order run.
};

}  // namespace Benchmarks

#define DRAVEL_BENCHMARK_MAIN(...)                                     \
  int main(int argc, char** argv) {                                    \
    Platform::Heap::TuneHeap();                                        \
    benchmark::Initialize(&argc, argv);                                \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;  \
    Benchmarks::RatioReporter reporter({__VA_ARGS__});                 \
    benchmark::RunSpecifiedBenchmarks(&reporter);                      \
    benchmark::Shutdown();                                             \
    return 0;                                                          \
  }
