// LootSignatureFileTests: header rule and the stand-in worker's full check.

#include "Platform/Source/LootSignatureFile.hpp"

#include "Platform/Source/EmbeddedFiles.hpp"

#include <gtest/gtest.h>

namespace Platform::LootSignatureFile {
namespace {

// Builds signature files and checks them at two depths: HasSignatureHeader looks at the opening
// bytes and the size, while InspectLootSignatureFile checks the whole file and returns the number
// it was built with. A last test covers lookup of embedded files by name.
TEST(LootSignatureFileTest, BuiltFileRoundTrips) {
  const std::string file = BuildLootSignatureFile(7, std::string(639, 'r'));
  // 639 bytes of rules give 683, so the format adds 44 bytes of its own.
  EXPECT_EQ(file.size(), 683u);
  EXPECT_TRUE(HasSignatureHeader(file));
  EXPECT_EQ(InspectLootSignatureFile(file), 7u);
}

TEST(LootSignatureFileTest, RefusesDamage) {
  std::string file = BuildLootSignatureFile(3, std::string(40, 'x'));
  std::string changed = file;
  changed[20] ^= 1;
  EXPECT_FALSE(InspectLootSignatureFile(changed));
  EXPECT_FALSE(InspectLootSignatureFile(file.substr(0, file.size() - 1)));
  // Undamaged, but the number 0 is refused.
  EXPECT_FALSE(InspectLootSignatureFile(BuildLootSignatureFile(0, "rules")));
  std::string wrong_format = file;
  // The fourth byte is the format, which must be 3.
  wrong_format[3] = 2;
  EXPECT_FALSE(HasSignatureHeader(wrong_format));
}

TEST(LootSignatureFileTest, HeaderNeedsThirtyBytes) {
  std::string bytes = "SGF\x03";
  bytes.resize(29, '\0');
  EXPECT_FALSE(HasSignatureHeader(bytes));
  bytes.push_back('\0');
  EXPECT_TRUE(HasSignatureHeader(bytes));
  EXPECT_FALSE(HasSignatureHeader(std::string(65'537, 'S')));
}

TEST(EmbeddedFilesTest, FindsByExactName) {
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end.
  const EmbeddedFiles::EmbeddedFile files[] = {{"a.txt", "one"}, {"b/c.bin", std::string_view("\0\1", 2)}};
  EXPECT_EQ(EmbeddedFiles::FindEmbeddedFile(files, "b/c.bin")->size(), 2u);
  EXPECT_EQ(*EmbeddedFiles::FindEmbeddedFile(files, "a.txt"), "one");
  EXPECT_FALSE(EmbeddedFiles::FindEmbeddedFile(files, "A.txt"));
}

}  // namespace
}  // namespace Platform::LootSignatureFile
