// AnalyzeSpectrum over a full ring against a plain in-place radix-2 FFT of
// the same 1,024 samples in the same run (the same butterflies, without the
// window and the bands). Prints the ratio at the end; target: within 2 times.

#include "Desktop/Source/Windows/MusicSpectrum.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Desktop::MusicSpectrum::kRingSamples;

// Two fixed sine tones, identical on each call, so both benchmarks transform the same samples and
// results compare from run to run.
std::vector<float> Signal() {
  std::vector<float> samples;
  for (size_t i = 0; i < kRingSamples; ++i)
    samples.push_back(0.4f * std::sin(0.13f * static_cast<float>(i)) + 0.2f * std::sin(1.7f * static_cast<float>(i)));
  return samples;
}

// The textbook transform over std::complex, as a baseline.
void PlainFft(std::vector<std::complex<float>>& x) {
  const size_t n = x.size();
  // Reorders the input by bit-reversed index, which the in-place passes below need. j counts up
  // with its bits mirrored: for n = 8, i = 1, 2, 3, 4 gives j = 4, 2, 6, 1. The length must be a
  // power of two.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swapping only when i < j exchanges each pair once; without the test the second visit would
    // undo the first.
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const float angle = -6.2831855f / static_cast<float>(len);
    const std::complex<float> step(std::cos(angle), std::sin(angle));
    for (size_t start = 0; start < n; start += len) {
      std::complex<float> w(1.0f, 0.0f);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<float> t = w * x[start + k + len / 2];
        x[start + k + len / 2] = x[start + k] - t;
        x[start + k] += t;
        // Turns the factor by one step instead of calling sin and cos for each butterfly.
        w *= step;
      }
    }
  }
}

void AnalyzeFullRing(benchmark::State& state) {
  Desktop::MusicSpectrum::SpectrumRing ring;
  for (float sample : Signal()) Desktop::MusicSpectrum::PushSpectrumSample(ring, sample);
  for (auto _ : state) benchmark::DoNotOptimize(Desktop::MusicSpectrum::AnalyzeSpectrum(ring, 48000));
}

void PlainTransform(benchmark::State& state) {
  const std::vector<float> signal = Signal();
  std::vector<std::complex<float>> work(kRingSamples);
  for (auto _ : state) {
    // The transform overwrites its buffer, so each iteration refills it; this copy is part of the
    // measured time.
    for (size_t i = 0; i < kRingSamples; ++i) work[i] = {signal[i], 0.0f};
    PlainFft(work);
    benchmark::DoNotOptimize(work.data());
  }
}

BENCHMARK(AnalyzeFullRing)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainTransform)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Keeps plain measurements and skips aggregates such as means. Repetitions share a name, so
    // the last one wins.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // A filter can leave out either benchmark; indexing the map would then insert a zero and print
    // a meaningless ratio.
    if (!times_.count("AnalyzeFullRing") || !times_.count("PlainTransform")) return;
    std::printf("AnalyzeSpectrum takes %.2f times the plain FFT's time (target: at most 2)\n",
                times_["AnalyzeFullRing"] / times_["PlainTransform"]);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
