// Heap: glibc's mallopt thresholds.

#include "Platform/Source/Heap.hpp"

#include <malloc.h>

namespace Platform::Heap {

// Passes the header's two thresholds to glibc as the ints mallopt takes; free memory goes back on
// request.
void TuneHeap() {
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThresholdBytes));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThresholdBytes));
}

void ReleaseFreedMemory() { malloc_trim(0); }

}  // namespace Platform::Heap
