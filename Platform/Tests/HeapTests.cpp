// Heap: the tuned thresholds keep a multi-megabyte block on the heap.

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

}  // namespace
