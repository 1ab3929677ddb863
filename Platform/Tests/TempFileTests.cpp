// TempFile: names, exclusive creation, self-deletion, running out of names.

#include "Platform/Source/TempFile.hpp"
#include "Platform/Tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using Platform::IoError::IoErrorKind;
using Platform::TempFile::CreateTempFileBeside;
using Platform::TempFile::CreateTempFileBesideWith;
using Platform::TestFolder::TestFolder;

// Creates temporary files in a fresh folder and checks their names, their lifetime and the errors.
// A file is deleted when its handle goes out of scope unless Disarm was called first. Where the
// outcome depends on the random draw, the test passes its own byte source to
// CreateTempFileBesideWith, which makes the chosen name predictable.
TEST(TempFile, NameIsPrefixSixAlphanumericsSuffix) {
  TestFolder folder;
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    auto temp = *CreateTempFileBeside(folder.Path(), ".dravel-", ".tmp", 6);
    const std::string name = temp.Path().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.dravel-[A-Za-z0-9]{6}\.tmp)"))) << name;
    EXPECT_EQ(temp.Path().parent_path(), folder.Path());
    names.insert(name);
    // Keeps the file on disk, so later rounds have to avoid its name and the count of 50 below
    // holds even if a draw repeats.
    temp.Disarm();
  }
  EXPECT_EQ(names.size(), 50u);
}

TEST(TempFile, DroppedFileIsDeletedAndDisarmedFileKept) {
  TestFolder folder;
  {
    auto temp = *CreateTempFileBeside(folder.Path(), ".dravel-", ".tmp", 6);
    ASSERT_TRUE(temp.Write("abc"));
    ASSERT_TRUE(temp.SyncAndClose());
    EXPECT_EQ(TestFolder::ReadFile(temp.Path()), "abc");
  }
  EXPECT_TRUE(folder.Names().empty());
  std::filesystem::path kept;
  {
    // An empty suffix is allowed.
    auto temp = *CreateTempFileBeside(folder.Path(), "k", "", 3);
    kept = temp.Path();
    temp.Disarm();
  }
  EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST(TempFile, ExistingNamesAreSkippedNeverOpened) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "pAAAs", "keep me");
  // The first draw names the existing file, the second a new one.
  int calls = 0;
  // Byte 0 stands for "A" and 1 for "B". Each name takes three bytes, so calls 0 to 2 spell "AAA",
  // which is taken, and the next three spell "BBB".
  auto source = [&calls]() -> uint8_t { return calls++ < 3 ? 0 : 1; };
  auto temp = *CreateTempFileBesideWith(folder.Path(), "p", "s", 3, source);
  EXPECT_EQ(temp.Path().filename(), "pBBBs");
  EXPECT_EQ(TestFolder::ReadFile(folder / "pAAAs"), "keep me");
}

TEST(TempFile, RunningOutOfNamesIsAnError) {
  TestFolder folder;
  TestFolder::WriteFile(folder / ".dravel-AAAAAA.tmp", "taken");
  // Every draw gives the same taken name, so the call returns only because its attempts are
  // limited.
  auto always_a = []() -> uint8_t { return 0; };
  auto result = CreateTempFileBesideWith(folder.Path(), ".dravel-", ".tmp", 6, always_a);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message, "too many temporary files exist");
  // The failed call leaves nothing behind and does not remove the file that held the name.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{".dravel-AAAAAA.tmp"});
}

TEST(TempFile, BiasedBytesAreRedrawn) {
  TestFolder folder;
  // 248..255 would favour the first eight characters; they are skipped.
  const uint8_t bytes[] = {255, 248, 61, 62};
  size_t next = 0;
  auto source = [&]() { return bytes[next++]; };
  auto temp = *CreateTempFileBesideWith(folder.Path(), "", "", 2, source);
  EXPECT_EQ(temp.Path().filename(), "9A");
}

TEST(TempFile, MissingFolderIsNotFound) {
  TestFolder folder;
  auto result = CreateTempFileBeside(folder / "missing", ".dravel-", ".tmp", 6);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Kind, IoErrorKind::NotFound);
}

}  // namespace
