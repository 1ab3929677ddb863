// Heap: the tuned thresholds keep a multi-megabyte block on the heap, and
// the release hands freed pages back.

#include "Platform/Source/Heap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>

namespace {

TEST(Heap, AnArchiveSizedBlockComesFromTheHeapNotAMappingOfItsOwn) {
  Platform::Heap::TuneHeap();
  const size_t mapped_before = mallinfo2().hblkhd;
  void* block = std::malloc(8 * 1024 * 1024);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mallinfo2().hblkhd, mapped_before);
  std::free(block);
}

TEST(Heap, FreedPagesStayUntilReleasedAndThenGoBack) {
  Platform::Heap::TuneHeap();
  constexpr size_t kBlock = 8 * 1024 * 1024;
  void* block = std::malloc(kBlock);
  ASSERT_NE(block, nullptr);
  std::free(block);
#if !defined(__SANITIZE_ADDRESS__)
  // Under the high trim threshold the freed top of the heap is kept...
  EXPECT_GE(mallinfo2().keepcost, kBlock);
#endif
  Platform::Heap::ReleaseFreedMemory();
#if !defined(__SANITIZE_ADDRESS__)
  // ...until it is handed back: only the allocator's fixed pad remains.
  // (AddressSanitizer replaces glibc's allocator, whose thresholds and trim
  // these lines are about; its mallinfo2 reports nothing.)
  EXPECT_LT(mallinfo2().keepcost, kBlock / 4);
#endif
}

}  // namespace
