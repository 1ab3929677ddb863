#pragma once
// The main of the benchmark programs: the heap settings every program of
// ours runs with, then Google Benchmark's own main.

#include "Platform/Source/Heap.hpp"

#include <benchmark/benchmark.h>

#define DRAVEL_BENCHMARK_MAIN()                                        \
  int main(int argc, char** argv) {                                    \
    Platform::Heap::TuneHeap();                                        \
    benchmark::Initialize(&argc, argv);                                \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;  \
    benchmark::RunSpecifiedBenchmarks();                               \
    benchmark::Shutdown();                                             \
    return 0;                                                          \
  }
