// EmbeddedFilesTests: the lookup of a file in an embedded table.

#include "Platform/Source/EmbeddedFiles.hpp"

#include <gtest/gtest.h>

namespace Platform::EmbeddedFiles {
namespace {

TEST(EmbeddedFilesTest, FindsByExactName) {
  const EmbeddedFile files[] = {{"a.txt", "one"}, {"b/c.bin", std::string_view("\0\1", 2)}};
  EXPECT_EQ(FindEmbeddedFile(files, "b/c.bin")->size(), 2u);
  EXPECT_EQ(*FindEmbeddedFile(files, "a.txt"), "one");
  EXPECT_FALSE(FindEmbeddedFile(files, "A.txt"));
}

}  // namespace
}  // namespace Platform::EmbeddedFiles
