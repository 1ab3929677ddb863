#pragma once
// Heap: the settings of glibc's allocator for this program's large
// documents, applied once at process entry, before any thread starts (the
// allocator's parameters are not meant to change under running threads).
// Every program, tool and benchmark calls it first. Chosen over mimalloc
// and jemalloc by Benchmarks/Source/HeapBenchmark.cpp: as fast or faster on
// the archive's parse and save, with no library more. Thread: main, alone.

#include <cstddef>

namespace Platform::Heap {

// Freed memory at the top of the heap goes back to the system only past
// this much: the 4 MiB archive and the catalogue are parsed and written
// again and again, and every trimmed page was faulted in again next time.
inline constexpr size_t kTrimThresholdBytes = 256 * 1024 * 1024;
// Blocks below this come from the heap instead of a mapping of their own,
// so the multi-megabyte texts and buffers are not mapped, zeroed and
// unmapped on each use.
inline constexpr size_t kMmapThresholdBytes = 32 * 1024 * 1024;

// Sets both thresholds (which also ends glibc's own threshold changes).
void TuneHeap();

// Hands the free pages of every arena back to the system. With the trim
// threshold above, what the start-up's one-time reads freed (the price caches,
// the catalogue, the saved state) would otherwise stay resident for the
// whole run. Any thread, any time; costs one walk over the free lists.
void ReleaseFreedMemory();

}  // namespace Platform::Heap
