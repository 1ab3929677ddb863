// StagingFolderTests: a private folder below the temporary root, gone with its contents when dropped.

#include "Platform/Source/StagingFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace Platform::StagingFolder {
namespace {

namespace fs = std::filesystem;

TEST(StagingFolderTest, IsPrivateAndGoesWithEverythingInIt) {
  fs::path path;
  {
    auto staging = Create("dravel-staging-test-");
    ASSERT_TRUE(staging.has_value());
    path = staging->Path();
    EXPECT_EQ(path.parent_path(), TemporaryRoot());
    EXPECT_TRUE(path.filename().string().starts_with("dravel-staging-test-"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::create_directories(path / "market-data");
    std::ofstream(path / "market-data" / "EU.qxdata") << "x";
    auto moved = std::move(*staging);  // The moved-from handle removes nothing.
    EXPECT_TRUE(fs::exists(path / "market-data" / "EU.qxdata"));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(StagingFolderTest, AMissingRootIsTheSystemsError) {
  EXPECT_FALSE(Create("no/such/folder/").has_value());
}

}  // namespace
}  // namespace Platform::StagingFolder
