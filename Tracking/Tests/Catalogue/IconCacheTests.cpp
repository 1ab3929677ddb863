// IconCacheTests: reading icons back with their checks, and saving them whole.

#include "Tracking/Source/Catalogue/IconCache.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Tests/Catalogue/IconSamples.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace Tracking::IconCache {
namespace {

namespace fs = std::filesystem;
using Platform::TestFolder::TestFolder;

// Saves icons into the loot-icons folder of a temporary cache and reads them back, with many
// states laid out by hand that SaveIcon would not produce. ReadCachedIcon checks the key, the size
// and that the file stays inside the folder, but not what the bytes are. ReadCheckedIcon also
// checks the contents, and IsIconCached is true only for a file that would pass. The failures
// checked for ReadCachedIcon carry InvalidAsset or MissingAsset, those for SaveIcon MarketData.
const IconKeys::IconSource kPngSource = *IconKeys::TryResolveIconPath("other/a.png");
const IconKeys::IconSource kWebpSource = *IconKeys::TryResolveIconPath("other/a.webp");

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A folder that can't be opened gives an empty list instead of an exception. The order of
  // entries is unspecified, so callers compare against a single name.
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(IconCacheTest, RefusesMalformedKeysBeforeTheDisk) {
  // The cache folder is a file: any file access would fail another way.
  TestFolder folder;
  TestFolder::WriteFile(folder / "file", "x");
  const std::string digits(64, 'a');
  // Each key breaks the form in its own way: capital hex digits, 63 digits, a foreign extension, a
  // slash inside a name of the right length, a capital extension, and nothing at all.
  for (const std::string& key : {std::string(64, 'A') + ".png", std::string(63, 'a') + ".png", digits + ".jpg",
                                 "a/" + std::string(62, 'a') + ".png", digits + ".PNG", std::string()}) {
    const auto result = ReadCachedIcon(folder / "file", key);
    ASSERT_FALSE(result) << key;
    EXPECT_EQ(result.error().Code, "InvalidAsset");
    EXPECT_EQ(result.error().Message, "Invalid icon key.");
  }
}

TEST(IconCacheTest, TellsAMissingFolderFromAMissingFile) {
  TestFolder folder;
  // The cache exists but has no loot-icons folder yet. Both failures share a code, so only the
  // message tells which of the two is missing.
  EXPECT_EQ(ReadCachedIcon(folder.Path(), kPngSource.Key).error(),
            Logic::NewCommandError("MissingAsset", "Icon directory unavailable."));
  fs::create_directory(folder / "loot-icons");
  EXPECT_EQ(ReadCachedIcon(folder.Path(), kPngSource.Key).error(),
            Logic::NewCommandError("MissingAsset", "Icon unavailable."));
}

TEST(IconCacheTest, ReadsUpToTheSizeLimit) {
  TestFolder folder;
  fs::create_directory(folder / "loot-icons");
  const fs::path file = folder / "loot-icons" / kPngSource.Key;
  // The limit is inclusive: exactly kMaxIconBytes is read and one byte more is refused. The filler
  // is no image, so this also shows that ReadCachedIcon leaves the contents unjudged.
  TestFolder::WriteFile(file, std::string(IconKeys::kMaxIconBytes, 'x'));
  EXPECT_EQ(ReadCachedIcon(folder.Path(), kPngSource.Key)->size(), IconKeys::kMaxIconBytes);
  TestFolder::WriteFile(file, std::string(IconKeys::kMaxIconBytes + 1, 'x'));
  EXPECT_EQ(ReadCachedIcon(folder.Path(), kPngSource.Key).error(),
            Logic::NewCommandError("InvalidAsset", "Icon exceeds the size limit."));
}

TEST(IconCacheTest, RefusesALinkOutOfTheFolder) {
  TestFolder folder;
  fs::create_directory(folder / "loot-icons");
  // The target exists and is a valid icon, so its place outside the folder is the only reason left
  // to refuse it.
  TestFolder::WriteFile(folder / "outside.png", IconSamples::Png());
  fs::create_symlink(folder / "outside.png", folder / "loot-icons" / kPngSource.Key);
  EXPECT_EQ(ReadCachedIcon(folder.Path(), kPngSource.Key).error(),
            Logic::NewCommandError("InvalidAsset", "Icon must remain inside its cache."));
}

// Whatever the folder holds under the key, and whatever the folder itself
// is, the read gives the file's bytes only when they stay inside.
TEST(IconCacheTest, ReadsOnlyWhatStaysInsideTheFolder) {
  const std::string png = IconSamples::Png();
  const struct {
    std::string_view Name;
    // Make gets the cache root, in which an empty loot-icons folder already exists, and changes it
    // into the state under test.
    std::function<void(const fs::path& cache)> Make;
    std::string_view Outcome;
  } cases[] = {
      {"a link to a file beside it", [&](const fs::path& cache) {
         TestFolder::WriteFile(cache / "loot-icons" / "other.png", png);
         // A relative link target is resolved from the link's own folder, so this one stays inside
         // loot-icons.
         fs::create_symlink("other.png", cache / "loot-icons" / kPngSource.Key);
       }, "read"},
      {"a folder under the key", [](const fs::path& cache) {
         fs::create_directory(cache / "loot-icons" / kPngSource.Key);
       }, "Icon unavailable."},
      {"a dangling link", [](const fs::path& cache) {
         fs::create_symlink("none.png", cache / "loot-icons" / kPngSource.Key);
       }, "Icon unavailable."},
      {"the folder a link to a folder", [&](const fs::path& cache) {
         // The icon's resolved path lies in real, not in loot-icons. The read succeeds only if the
         // folder is resolved as well before the two are compared.
         fs::rename(cache / "loot-icons", cache / "real");
         TestFolder::WriteFile(cache / "real" / kPngSource.Key, png);
         fs::create_directory_symlink(cache / "real", cache / "loot-icons");
       }, "read"},
      {"the folder a file", [](const fs::path& cache) {
         // The folder is still empty, so a plain remove works. A file in its place is reported as
         // a missing icon, unlike a folder that is absent.
         fs::remove(cache / "loot-icons");
         TestFolder::WriteFile(cache / "loot-icons", "x");
       }, "Icon unavailable."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    // Every case gets its own folder, because Make may rename or remove loot-icons.
    TestFolder folder;
    fs::create_directory(folder / "loot-icons");
    test.Make(folder.Path());
    const auto read = ReadCachedIcon(folder.Path(), kPngSource.Key);
    EXPECT_EQ(read ? std::string_view("read") : std::string_view(read.error().Message), test.Outcome);
    if (read) {
      EXPECT_EQ(*read, png);
    }
  }
}

TEST(IconCacheTest, SavesAndReadsBack) {
  TestFolder folder;
  const std::string png = IconSamples::Png();
  // Nothing has created loot-icons at this point, so the save has to make the folder itself.
  ASSERT_TRUE(SaveIcon(folder.Path(), kPngSource, png));
  EXPECT_EQ(ReadCachedIcon(folder.Path(), kPngSource.Key).value(), png);
  EXPECT_TRUE(IsIconCached(folder.Path(), kPngSource.Key));
  // A second save replaces the file; no temporary file stays behind.
  const std::string other = IconSamples::Png(3, 3);
  ASSERT_TRUE(SaveIcon(folder.Path(), kPngSource, other));
  EXPECT_EQ(ReadCheckedIcon(folder.Path(), kPngSource.Key).value(), other);
  EXPECT_EQ(Entries(folder / "loot-icons"), std::vector<std::string>{kPngSource.Key});
}

TEST(IconCacheTest, RefusesSavesThatWouldWriteTheWrongThing) {
  TestFolder folder;
  // The key is well formed but belongs to the other address. SaveIcon must compare the key with
  // the address, or one icon's bytes would be stored under another's name.
  const IconKeys::IconSource foreign{kWebpSource.Url, kPngSource.Key};
  // All rows must fail before the disk is touched. The last one has two faults, a PNG under a WebP
  // key and an oversized claim, and the type is the one reported.
  const struct {
    IconKeys::IconSource Source;
    std::string Bytes;
    std::string_view Message;
  } cases[] = {
      {foreign, IconSamples::Png(), "Invalid icon key."},
      {{kPngSource.Url, kPngSource.Key + "x"}, IconSamples::Png(), "Invalid icon key."},
      {kPngSource, IconSamples::Webp(), "Icon contents do not match its type."},
      {kWebpSource, IconSamples::PngHeader(8'193, 1), "Icon contents do not match its type."},
  };
  for (const auto& test : cases) {
    const auto result = SaveIcon(folder.Path(), test.Source, test.Bytes);
    ASSERT_FALSE(result) << test.Message;
    EXPECT_EQ(result.error(), Logic::NewCommandError("MarketData", test.Message));
  }
  // Refused saves leave no trace, not even the folder, so the checks have to stay ahead of its
  // creation.
  EXPECT_FALSE(fs::exists(folder / "loot-icons"));
}

TEST(IconCacheTest, ReportsAFolderThatCannotBeMade) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "file", "x");
  // The cache path is itself a file, so no folder can be created beneath it.
  EXPECT_EQ(SaveIcon(folder / "file", kPngSource, IconSamples::Png()).error(),
            Logic::NewCommandError("MarketData", "Icon directory unavailable."));
}

TEST(IconCacheTest, AFailedPublishKeepsTheOldFileAndLeavesNoTemporary) {
  TestFolder folder;
  // A folder under the key's name cannot be replaced by a file.
  fs::create_directories(folder / "loot-icons" / kPngSource.Key);
  // The bytes and the key are valid, so the save gets as far as putting the finished file in place
  // and fails only there.
  EXPECT_EQ(SaveIcon(folder.Path(), kPngSource, IconSamples::Png()).error(),
            Logic::NewCommandError("MarketData", "Could not publish icon; old file retained."));
  // The single entry is the old folder, so the temporary file was removed after the failure.
  EXPECT_EQ(Entries(folder / "loot-icons"), std::vector<std::string>{kPngSource.Key});
  EXPECT_TRUE(fs::is_directory(folder / "loot-icons" / kPngSource.Key));
}

TEST(IconCacheTest, TheCachedTestFindsCorruptFiles) {
  TestFolder folder;
  fs::create_directory(folder / "loot-icons");
  // Valid WebP bytes under a PNG key fail on type. The file below has a consistent RIFF header
  // without an image, so it passes that check and fails on decoding.
  TestFolder::WriteFile(folder / "loot-icons" / kPngSource.Key, IconSamples::Webp());
  TestFolder::WriteFile(folder / "loot-icons" / kWebpSource.Key, std::string("RIFF\x04\x00\x00\x00WEBP", 12));
  EXPECT_EQ(ReadCheckedIcon(folder.Path(), kPngSource.Key).error().Message, "Icon contents do not match its type.");
  EXPECT_EQ(ReadCheckedIcon(folder.Path(), kWebpSource.Key).error().Message, "Invalid or oversized icon image.");
  // Both files exist, but a corrupt one counts as not cached.
  EXPECT_FALSE(IsIconCached(folder.Path(), kPngSource.Key));
  EXPECT_FALSE(IsIconCached(folder.Path(), kWebpSource.Key));
}

}  // namespace
}  // namespace Tracking::IconCache
