// LootSignatureFileTests: header rule and the stand-in worker's full check.

#include "Tracking/Source/Capture/LootSignatureFile.hpp"

#include <gtest/gtest.h>

namespace Tracking::LootSignatureFile {
namespace {

TEST(LootSignatureFileTest, BuiltFileRoundTrips) {
  const std::string file = BuildLootSignatureFile(7, std::string(639, 'r'));
  // The builder adds 44 bytes around the rules: 639 + 44 = 683.
  EXPECT_EQ(file.size(), 683u);
  EXPECT_TRUE(HasSignatureHeader(file));
  EXPECT_EQ(InspectLootSignatureFile(file), 7u);
}

TEST(LootSignatureFileTest, RefusesDamage) {
  std::string file = BuildLootSignatureFile(3, std::string(40, 'x'));
  std::string changed = file;
  // Flips a single bit and leaves the length alone, so the length cannot be what gives the damage
  // away.
  changed[20] ^= 1;
  EXPECT_FALSE(InspectLootSignatureFile(changed));
  EXPECT_FALSE(InspectLootSignatureFile(file.substr(0, file.size() - 1)));
  // The builder writes version 0 without complaint; it is the inspection that refuses it.
  EXPECT_FALSE(InspectLootSignatureFile(BuildLootSignatureFile(0, "rules")));
  std::string wrong_format = file;
  // Byte 3 holds the format, which must be 3.
  wrong_format[3] = 2;
  EXPECT_FALSE(HasSignatureHeader(wrong_format));
}

TEST(LootSignatureFileTest, HeaderNeedsThirtyBytes) {
  std::string bytes = "SGF\x03";
  // Pads the four leading bytes with zeros to 29, one short of the minimum.
  bytes.resize(29, '\0');
  EXPECT_FALSE(HasSignatureHeader(bytes));
  bytes.push_back('\0');
  EXPECT_TRUE(HasSignatureHeader(bytes));
  // 65,537 bytes is one more than 64 KiB.
  EXPECT_FALSE(HasSignatureHeader(std::string(65'537, 'S')));
}

}  // namespace
}  // namespace Tracking::LootSignatureFile
