// UpdateStateTests: "HostedResources.json" read back, checked and written.

#include <gtest/gtest.h>

#include "Desktop/Source/Market/UpdateState.hpp"
#include "Desktop/Tests/Market/HostedHarness.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"

namespace Desktop::HostedResources {
namespace {

namespace fs = std::filesystem;
using HostedHarness::HostedRig;
using Platform::TestFolder::TestFolder;

// Writes the state file by hand or through EncodeUpdateState, loads it with LoadUpdateState and
// compares the resulting record. Damage is handled at two levels: a file that cannot be read as a
// record leaves all defaults, while a readable one loses just the part that fails its check,
// together with the validators belonging to it. CheckLoadedState is also called directly, for a
// limit that no file can reach. Saving is tested for its exact text and its size limit.
std::string IconKey(std::size_t n) {
  std::string hex = Platform::Sha256::Sha256Hex(std::to_string(n));
  return hex + ".png";
}

Tracking::ResourceDocuments::FileEntry IconEntry(const std::string& key) {
  return {.Url = "/Dravel/Icons/" + key, .Size = 10, .Sha256 = std::string(64, 'a'), .UpdatedAt = std::nullopt};
}

class UpdateStateTest : public ::testing::Test {
 protected:
  // Starts from a new State each time, since a State already loaded would not be filled from the
  // file again.
  State Load() {
    State state;
    harness_.Run(LoadUpdateState(harness_.Runtime(), state, harness_.Cache()));
    return state;
  }
  void WriteFile(std::string_view bytes) { TestFolder::WriteFile(harness_.UpdateStateFile(), bytes); }

  HostedRig harness_;
};

TEST_F(UpdateStateTest, MissingOrPartialFilesTakeTheDefaults) {
  State expected;
  expected.Loaded = true;
  EXPECT_EQ(Load(), expected);
  WriteFile(R"({"Failures":3})");
  expected.Failures = 3;
  EXPECT_EQ(Load(), expected);
  WriteFile(R"([5,6,7,3])");  // The positional form; missing trailing values are defaults.
  // The values fill the fields in the order they are saved in: 5, 6 and 7 here, then 3 for
  // Failures, which expected already has.
  expected.NextCheck = 5;
  expected.NextSignatureCheck = 6;
  expected.PausedUntil = 7;
  EXPECT_EQ(Load(), expected);
}

TEST_F(UpdateStateTest, ADamagedFileLoadsAsAllDefaults) {
  State defaults;
  defaults.Loaded = true;
  // The text around the filler takes 19 + 3 = 22 bytes, so the file is 4,194,305 bytes, one over 4
  // MiB. It is otherwise valid JSON, so its length alone can have it refused.
  const std::string too_long = R"({"Installed":{"k":")" + std::string(4'194'305 - 22, 'x') + R"("}})";
  ASSERT_EQ(too_long.size(), 4'194'305u);
  // One bad value costs the whole record: Failures 2 does not survive beside 1.5. 4294967296 is
  // 2^32, one past a 32-bit count; 1e2 is refused though it equals 100; the array has 14 values
  // for 13 fields.
  for (const std::string& bytes :
       {std::string(R"({"NextCheck":1.5,"Failures":2})"), std::string(R"({"Failures":-1})"),
        std::string(R"({"Failures":4294967296})"), std::string(R"({"NextCheck":1e2})"),
        std::string("[0,0,0,0,null,null,null,{},null,null,0,{},{},1]"),
        std::string(R"("text")"), std::string("{"), too_long}) {
    WriteFile(bytes);
    EXPECT_EQ(Load(), defaults) << bytes.substr(0, 60);
  }
}

TEST_F(UpdateStateTest, AStoredManifestThatNoLongerPassesGoesWithBothValidators) {
  Tracking::ResourceDocuments::Manifest manifest = BuiltInWorldSite::BuiltInWorldSite().Manifest();
  State stored;
  stored.ETag = "\"tag\"";
  stored.LastModified = "Wed, 21 Oct 2026 07:28:00 GMT";
  stored.Manifest = manifest;
  stored.Failures = 2;
  WriteFile(*EncodeUpdateState(stored));
  State loaded = Load();
  EXPECT_EQ(loaded.Manifest, manifest);
  EXPECT_EQ(loaded.ETag, stored.ETag);

  // Encoding does not refuse the manifest, so the bad version reaches the file. The validators
  // must go with it: a server answering "not modified" to them would leave no manifest to use.
  stored.Manifest->SchemaVersion = 2;
  WriteFile(*EncodeUpdateState(stored));
  loaded = Load();
  EXPECT_EQ(loaded.Manifest, std::nullopt);
  EXPECT_EQ(loaded.ETag, std::nullopt);
  EXPECT_EQ(loaded.LastModified, std::nullopt);
  EXPECT_EQ(loaded.Failures, 2u);
}

// 100,000 entries cannot fit in a file of 4 MiB, so the count rule is shown
// on the record as loaded; the entry rule through the file.
TEST(UpdateStateChecks, AnIndexOverItsLimitIsEmptiedWithItsValidators) {
  State stored;
  for (std::size_t n = 0; n < kMaxStoredIndexEntries; ++n) stored.Index.emplace(IconKey(n), IconEntry(IconKey(n)));
  stored.IndexETag = "\"index\"";
  stored.IndexLastModified = "Wed, 21 Oct 2026 07:28:00 GMT";
  stored.NextIndex = 99;
  // A copy is checked so that stored remains to compare with: exactly the limit passes unchanged.
  State checked = stored;
  CheckLoadedState(checked);
  EXPECT_EQ(checked, stored);

  stored.Index.emplace(IconKey(kMaxStoredIndexEntries), IconEntry(IconKey(kMaxStoredIndexEntries)));
  CheckLoadedState(stored);
  EXPECT_TRUE(stored.Index.empty());
  EXPECT_EQ(stored.IndexETag, std::nullopt);
  EXPECT_EQ(stored.IndexLastModified, std::nullopt);
  EXPECT_EQ(stored.NextIndex, 0);
}

TEST_F(UpdateStateTest, AStoredIndexWithOneBadEntryLoadsEmpty) {
  State stored;
  stored.Index.emplace(IconKey(1), IconEntry(IconKey(1)));
  // One bad key empties the index, the good entry beside it included.
  stored.Index.emplace("not-a-key.png", IconEntry("not-a-key.png"));
  stored.IndexETag = "\"index\"";
  stored.NextIndex = 5;
  WriteFile(*EncodeUpdateState(stored));
  const State loaded = Load();
  EXPECT_TRUE(loaded.Index.empty());
  EXPECT_EQ(loaded.IndexETag, std::nullopt);
  EXPECT_EQ(loaded.NextIndex, 0);
}

TEST_F(UpdateStateTest, SavesTheCompactFormAndRefusesARecordOverTheLimit) {
  State state;
  state.NextCheck = -3;
  state.Installed["market-data/EU"] = std::string(64, 'b');
  state.FailedUntil["/Dravel/Snapshots/x/EU.qxdata"] = 12;
  ASSERT_TRUE(harness_.Run(SaveUpdateState(harness_.Runtime(), state, harness_.Cache())));
  const std::string saved = TestFolder::ReadFile(harness_.UpdateStateFile());
  EXPECT_EQ(saved,
            R"({"NextCheck":-3,"NextSignatureCheck":0,"PausedUntil":0,"Failures":0,"ETag":null,"LastModified":null,)"
            R"("Manifest":null,"Index":{},"IndexETag":null,"IndexLastModified":null,"NextIndex":0,)"
            R"("Installed":{"market-data/EU":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},)"
            R"("FailedUntil":{"/Dravel/Snapshots/x/EU.qxdata":12}})");

  // Padded to exactly the limit, then one byte more.
  State big;
  // The base length is taken with the key present and its value empty, so each y adds exactly one
  // byte.
  big.Installed["k"] = "";
  const std::size_t base = EncodeUpdateState(big)->size();
  big.Installed["k"] = std::string(kMaxUpdateStateBytes - base, 'y');
  ASSERT_TRUE(harness_.Run(SaveUpdateState(harness_.Runtime(), big, harness_.Cache())));
  EXPECT_EQ(fs::file_size(harness_.UpdateStateFile()), kMaxUpdateStateBytes);
  big.Installed["k"].push_back('y');
  const auto refused = harness_.Run(SaveUpdateState(harness_.Runtime(), big, harness_.Cache()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Logic::NewCommandError("HostedResources", "Update state exceeds its limit."));
  EXPECT_EQ(fs::file_size(harness_.UpdateStateFile()), kMaxUpdateStateBytes);
}

TEST_F(UpdateStateTest, ASecondLoadChangesNothingInMemory) {
  WriteFile(R"({"Failures":3})");
  State state;
  harness_.Run(LoadUpdateState(harness_.Runtime(), state, harness_.Cache()));
  state.NextCheck = 42;
  WriteFile(R"({"Failures":5})");
  // The file now says 5, but the second load leaves Failures at 3 and the unsaved 42 in place.
  harness_.Run(LoadUpdateState(harness_.Runtime(), state, harness_.Cache()));
  EXPECT_EQ(state.Failures, 3u);
  EXPECT_EQ(state.NextCheck, 42);
}

}  // namespace
}  // namespace Desktop::HostedResources
