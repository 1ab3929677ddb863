#pragma once
// The main of the benchmark programs: the heap settings every program of
// ours runs with, then Google Benchmark's own main; and the console report
// that ends with each measured figure against its baseline of the same run.

#include "Platform/Source/Heap.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Benchmarks {

// One line of the closing report: `measured` takes N times `baseline`.
struct Ratio {
  std::string What;
  std::string Measured;
  std::string Baseline;
  double Target = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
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
      std::printf("%s: %.2f times %s (target: at most %.2f)\n", ratio.What.c_str(),
                  times_[ratio.Measured] / times_[ratio.Baseline], ratio.Baseline.c_str(), ratio.Target);
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> times_;  // The median of the repetitions, else the last run.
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
