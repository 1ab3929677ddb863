// MarketDataTests: regional snapshot checks and the regional cache.

#include "Tracking/Source/Catalogue/MarketData.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace Tracking::MarketData {
namespace {

using PriceFixtures::MakeGatheringSpot;
using PriceFixtures::MakeSnapshot;
using PriceFixtures::Message;
using PriceFixtures::ParseJson;

// Both ends of the range are allowed: 100 and 100,000 items pass, while 99 and 100,001 fail.
TEST(MarketDataTest, ItemCountRules) {
  EXPECT_EQ(Message(ValidateRegionalSnapshot(MakeSnapshot("NA", 100), "NA")), "ok");
  EXPECT_EQ(Message(ValidateRegionalSnapshot(MakeSnapshot("NA", 99), "NA")), "Invalid or incomplete regional snapshot.");
  // Both 149 and 150 lie within the allowed range, so only the mismatch between the header's count
  // and the real number of items can fail this snapshot.
  auto wrong_count = MakeSnapshot("NA", 149);
  wrong_count.ItemCount = 150;
  EXPECT_EQ(Message(ValidateRegionalSnapshot(wrong_count, "NA")), "Invalid or incomplete regional snapshot.");
  EXPECT_EQ(Message(ValidateRegionalSnapshot(MakeSnapshot("NA", 100'000), "NA")), "ok");
  EXPECT_EQ(Message(ValidateRegionalSnapshot(MakeSnapshot("NA", 100'001), "NA")), "Invalid or incomplete regional snapshot.");
}

TEST(MarketDataTest, HeaderRules) {
  EXPECT_EQ(Message(ValidateRegionalSnapshot(MakeSnapshot("EU"), "NA")), "Invalid or incomplete regional snapshot.");
  // Everything but the source belongs to NA, which shows that the source is compared with the
  // region's own address and not just checked for being present.
  auto foreign_source = MakeSnapshot("NA");
  foreign_source.Source = MakeSnapshot("EU").Source;
  EXPECT_EQ(Message(ValidateRegionalSnapshot(foreign_source, "NA")), "Invalid or incomplete regional snapshot.");
  // The region argument is matched by case, and an unknown one has its own message, apart from
  // that of a bad snapshot.
  EXPECT_EQ(Message(ValidateRegionalSnapshot(MakeSnapshot("NA"), "na")), "Invalid market region.");
  // The limit is the start of 1970 in UTC. One millisecond earlier fails, and 01:00 at offset
  // +01:00 is exactly that start, so the offset must be applied before comparing. A date without a
  // time is refused.
  const struct {
    std::string_view UpdatedAt;
    bool Accepted;
  } times[] = {{"1969-12-31T23:59:59.999Z", false}, {"1970-01-01T00:00:00Z", true},
               {"1970-01-01T01:00:00+01:00", true}, {"2026-10-31", false}};
  for (const auto& time : times) {
    EXPECT_EQ(ValidateRegionalSnapshot(MakeSnapshot("NA", 100, time.UpdatedAt), "NA").has_value(), time.Accepted)
        << time.UpdatedAt;
  }
}

TEST(MarketDataTest, ItemRecordRules) {
  // The key must be the plain decimal id and sub key of its item, so "07_0" and "+7_0" fail for
  // item 7, and id 0 fails even under its matching key. A price of 0 is allowed. The name with a
  // zero byte is built with its length of 3, since the literal alone would end after "a". The last
  // source price is one below the 64-bit minimum, hence the 128-bit arithmetic.
  const struct {
    std::string Key;
    PriceRecords::MarketItem Item;
    bool Accepted;
  } cases[] = {
      {"7_0", PriceFixtures::MakeItem(7), true},
      {"07_0", PriceFixtures::MakeItem(7), false},
      {"+7_0", PriceFixtures::MakeItem(7), false},
      {"0_0", PriceFixtures::MakeItem(0), false},
      {"7_0", [] { auto i = PriceFixtures::MakeItem(7); i.Price = 0; return i; }(), true},
      {"7_0", [] { auto i = PriceFixtures::MakeItem(7); i.Name = " \t"; return i; }(), false},
      {"7_0", [] { auto i = PriceFixtures::MakeItem(7); i.Name = std::string("a\0b", 3); return i; }(), false},
      {"7_0", [] { auto i = PriceFixtures::MakeItem(7); i.TaxRule = 3; return i; }(), false},
      {"7_0", [] { auto i = PriceFixtures::MakeItem(7); i.Grade = 6; return i; }(), false},
      {"7_0", [] { auto i = PriceFixtures::MakeItem(7); i.IconPath = std::string(513, 'a'); return i; }(), false},
      {"7_0", [] { auto i = PriceFixtures::MakeItem(7); i.SourcePrice = __int128(INT64_MIN) - 1; return i; }(), false},
  };
  for (const auto& test : cases) {
    // The 99 filler items have the ids 1,000 to 1,098, so no key under test can meet one of them.
    // With emplace, a key already present would leave the filler in place and the case untested.
    auto snapshot = MakeSnapshot("NA", 99, "2026-10-31T00:00:00Z", 1'000);
    snapshot.Items.emplace(test.Key, test.Item);
    // The fixture set the count to 99. With the added item the snapshot has exactly the minimum of
    // 100, and unless the count follows, the check would fail on the header instead of on the
    // item.
    snapshot.ItemCount = 100;
    EXPECT_EQ(Message(ValidateRegionalSnapshot(snapshot, "NA")), test.Accepted ? "ok" : "Invalid cached item record.")
        << test.Key << " " << test.Item.Name;
  }
}

TEST(MarketDataTest, GatheringSpotRules) {
  // A missing or mistyped field has a message of its own, while a field of the right type with bad
  // content gives the general metadata message. Item keys here use a colon and are read as
  // numbers, so "7:+0" and "007:0" pass, unlike the strict "7_0" keys of the item map. The id
  // needs its full prefix with the closing hyphen, but nothing has to follow it.
  const struct {
    std::string Spot;
    std::string_view Message;
  } cases[] = {
      {R"({"name":"A","iconPath":"other/a.png","itemKeys":[]})", "Invalid gathering ID."},
      {R"("text")", "Invalid gathering ID."},
      {R"({"id":"velmora-life-","iconPath":"other/a.png","itemKeys":[]})", "Invalid gathering name."},
      {R"({"id":"velmora-life-","name":"A","itemKeys":[]})", "Invalid gathering icon."},
      {R"({"id":"velmora-life-","name":"A","iconPath":"other/a.png","itemKeys":{}})", "Invalid gathering loot relationships."},
      {R"({"id":"velmora-life-","name":"A","iconPath":"other/a.png","itemKeys":["7:+0","007:0"]})", "ok"},
      {R"({"id":"velmora-life","name":"A","iconPath":"other/a.png","itemKeys":[]})", "Invalid gathering metadata."},
      {R"({"id":"velmora-life-1","name":" ","iconPath":"other/a.png","itemKeys":[]})", "Invalid gathering metadata."},
      {R"({"id":"velmora-life-1","name":"A","iconPath":"icons/a.png","itemKeys":[]})", "Invalid gathering metadata."},
      {R"({"id":"velmora-life-1","name":"A","iconPath":"other/a.png","itemKeys":["7_0"]})", "Invalid gathering metadata."},
      {R"({"id":"velmora-life-1","name":"A","iconPath":"other/a.png","itemKeys":["7:"]})", "Invalid gathering metadata."},
      {R"({"id":"velmora-life-1","name":"A","iconPath":"other/a.png","itemKeys":["7:-1"]})", "Invalid gathering metadata."},
      {R"({"id":"velmora-life-1","name":"A","iconPath":"other/a.png","itemKeys":[7]})", "Invalid gathering metadata."},
  };
  for (const auto& test : cases) {
    auto snapshot = MakeSnapshot("NA");
    // The rest of the snapshot is valid, so the message can come only from this spot.
    snapshot.GatheringSpots.push_back(ParseJson(test.Spot));
    EXPECT_EQ(Message(ValidateRegionalSnapshot(snapshot, "NA")), test.Message) << test.Spot;
  }
  // Each spot is valid alone; the repeated id is what fails.
  auto twice = MakeSnapshot("NA");
  twice.GatheringSpots = {MakeGatheringSpot("velmora-life-1"), MakeGatheringSpot("velmora-life-1")};
  EXPECT_EQ(Message(ValidateRegionalSnapshot(twice, "NA")), "Invalid gathering metadata.");
  auto many = MakeSnapshot("NA");
  // The entries are default values and not usable spots. Getting the size message shows that the
  // number of spots is checked before their content.
  many.GatheringSpots.assign(1'001, Json::Value());
  EXPECT_EQ(Message(ValidateRegionalSnapshot(many, "NA")), "Too many gathering spots.");
}

TEST(MarketDataTest, CacheRoundTripAndFailures) {
  Platform::TestFolder::TestFolder cache;
  // The folder is still empty, so a missing file is an ordinary error result.
  EXPECT_EQ(Message(LoadRegionalCache(cache.Path(), "NA")), "No usable regional cache.");
  auto snapshot = MakeSnapshot("NA");
  ASSERT_TRUE(SaveRegionalCache(cache.Path(), snapshot));
  EXPECT_EQ(*LoadRegionalCache(cache.Path(), "NA"), snapshot);
  EXPECT_EQ(Message(LoadRegionalCache(cache.Path(), "XX")), "Invalid market region.");
  // The copy is a readable NA snapshot under the EU file name. The load checks the content against
  // the region asked for, so the file name alone does not make it an EU snapshot.
  std::filesystem::copy_file(RegionalCachePath(cache.Path(), "NA"), RegionalCachePath(cache.Path(), "EU"));
  EXPECT_EQ(Message(LoadRegionalCache(cache.Path(), "EU")), "Invalid or incomplete regional snapshot.");
  // A damaged file gives the same message as a missing one, so callers cannot tell the two apart
  // by it.
  Platform::TestFolder::TestFolder::WriteFile(RegionalCachePath(cache.Path(), "KR"), "not gzip");
  EXPECT_EQ(Message(LoadRegionalCache(cache.Path(), "KR")), "No usable regional cache.");
  // The JSON is well formed but lacks the other fields, so it fails in decoding, before the
  // snapshot rules and with a different message.
  EXPECT_EQ(Message(ReadRegionalCandidate(ParseJson(R"({"version":1})"), "NA")), "Invalid regional cache.");
  // A folder now stands where the cache file should go, so the save cannot put its file there and
  // must report that.
  std::filesystem::create_directories(RegionalCachePath(cache.Path(), "JP"));
  EXPECT_EQ(Message(SaveRegionalCache(cache.Path(), MakeSnapshot("JP"))),
            "Could not save regional cache; previous data retained.");
  // The JP path is still blocked, yet the message is about the snapshot: the check runs before
  // anything is written.
  EXPECT_EQ(Message(SaveRegionalCache(cache.Path(), MakeSnapshot("JP", 50))), "Invalid or incomplete regional snapshot.");
}

// Only the check makes a checked snapshot, so the save that trusts it can
// trust nothing else.
static_assert(!std::is_constructible_v<CheckedRegionalSnapshot, MarketCandidate>);
// These traits see only what is public, so a private constructor used by CheckRegionalSnapshot
// does not trip them. A shared pointer must be refused too, or a caller could pass off any
// snapshot as checked.
static_assert(!std::is_constructible_v<CheckedRegionalSnapshot, std::shared_ptr<const MarketCandidate>>);
// Without a default constructor, code that holds one of these got it from a check and need not
// handle an empty state.
static_assert(!std::is_default_constructible_v<CheckedRegionalSnapshot>);

TEST(MarketDataTest, ACheckedSnapshotFailsAsTheCheckDoesAndSavesTheSameFile) {
  auto wrong_count = MakeSnapshot("NA", 149);
  wrong_count.ItemCount = 150;
  auto foreign_source = MakeSnapshot("NA");
  foreign_source.Source = "https://elsewhere.invalid/";
  // The rows give no expected message. Both functions get the same input and must agree, so a rule
  // added to one path alone shows up here once a row covers it.
  const struct {
    std::string_view Case;
    MarketCandidate Candidate;
    std::string_view Region;
  } rows[] = {
      {"fine", MakeSnapshot("NA"), "NA"},
      {"too few items", MakeSnapshot("NA", 99), "NA"},
      {"a wrong count", wrong_count, "NA"},
      {"another region", MakeSnapshot("EU"), "NA"},
      {"a foreign source", foreign_source, "NA"},
      {"an unknown region", MakeSnapshot("NA"), "XX"},
  };
  for (const auto& row : rows) {
    const auto checked = CheckRegionalSnapshot(row.Candidate, row.Region);
    EXPECT_EQ(Message(checked), Message(ValidateRegionalSnapshot(row.Candidate, row.Region))) << row.Case;
    // A failed check has no snapshot to look at; only the first row gets this far.
    if (checked) {
      EXPECT_EQ(checked->Snapshot(), row.Candidate) << row.Case;
    }
  }
  // Each overload saves into its own folder, since both would otherwise write the same NA file and
  // the comparison below would read one file twice.
  Platform::TestFolder::TestFolder checked_cache;
  Platform::TestFolder::TestFolder plain_cache;
  const MarketCandidate snapshot = MakeSnapshot("NA", 120);
  ASSERT_TRUE(SaveRegionalCache(checked_cache.Path(), *CheckRegionalSnapshot(snapshot, "NA")));
  ASSERT_TRUE(SaveRegionalCache(plain_cache.Path(), snapshot));
  // Whole files are compared, so anything that varied from save to save, even outside the JSON,
  // would fail here.
  EXPECT_EQ(Platform::TestFolder::TestFolder::ReadFile(RegionalCachePath(checked_cache.Path(), "NA")),
            Platform::TestFolder::TestFolder::ReadFile(RegionalCachePath(plain_cache.Path(), "NA")));
  EXPECT_EQ(*LoadRegionalCache(checked_cache.Path(), "NA"), snapshot);
}

TEST(MarketDataTest, TakesASavedSnapshotOnlyForTheFileItWouldRead) {
  Platform::TestFolder::TestFolder cache;
  Platform::TestFolder::TestFolder elsewhere;
  // The item counts tell the sources apart: 120 means the file was read, 130 that the held
  // snapshot was taken, and 140 that the EU one was.
  const MarketCandidate on_disk = MakeSnapshot("NA", 120);
  ASSERT_TRUE(SaveRegionalCache(cache.Path(), on_disk));
  // Held in memory only, so taking it can be told from reading the file.
  const auto held = std::make_shared<const MarketCandidate>(MakeSnapshot("NA", 130));
  const auto foreign = std::make_shared<const MarketCandidate>(MakeSnapshot("EU", 140));
  // A saved snapshot is taken only when its path is the file that would be read, it is not null
  // and its region is the one asked for. Each later row breaks one of these conditions or has
  // nothing saved, and must fall back to the file's 120 items without an error.
  const struct {
    std::string_view Case;
    std::optional<SavedRegionalCache> Saved;
    std::uint64_t ItemCount;
  } cases[] = {
      {"the file read here", SavedRegionalCache{RegionalCachePath(cache.Path(), "NA"), held}, 130},
      {"nothing saved", std::nullopt, 120},
      {"a file elsewhere", SavedRegionalCache{RegionalCachePath(elsewhere.Path(), "NA"), held}, 120},
      {"another region's file", SavedRegionalCache{RegionalCachePath(cache.Path(), "EU"), held}, 120},
      {"another region's snapshot", SavedRegionalCache{RegionalCachePath(cache.Path(), "NA"), foreign}, 120},
      {"no snapshot", SavedRegionalCache{RegionalCachePath(cache.Path(), "NA"), nullptr}, 120},
  };
  for (const auto& one : cases) {
    // An empty optional becomes a null pointer, which is how a caller says that nothing was saved.
    const auto taken = TakeRegionalCache(cache.Path(), "NA", one.Saved ? &*one.Saved : nullptr);
    ASSERT_TRUE(taken) << one.Case;
    EXPECT_EQ((*taken)->ItemCount, one.ItemCount) << one.Case;
  }
  const SavedRegionalCache saved{RegionalCachePath(cache.Path(), "NA"), held};
  // The region is checked even when a saved snapshot is at hand.
  EXPECT_EQ(Message(TakeRegionalCache(cache.Path(), "XX", &saved)), "Invalid market region.");
  // With neither a saved snapshot nor a file, the error is the one a plain load gives.
  EXPECT_EQ(Message(TakeRegionalCache(elsewhere.Path(), "NA", nullptr)), "No usable regional cache.");
}

// The check's proof goes with a taken snapshot only when it is the very
// snapshot that was checked; a snapshot read from the file has none.
TEST(MarketDataTest, TheCheckProofGoesOnlyWithTheSnapshotItChecked) {
  Platform::TestFolder::TestFolder cache;
  Platform::TestFolder::TestFolder elsewhere;
  ASSERT_TRUE(SaveRegionalCache(cache.Path(), MakeSnapshot("NA", 120)));
  const auto checked = CheckRegionalSnapshot(MakeSnapshot("NA", 130), "NA");
  ASSERT_TRUE(checked);
  // Equal in content to the checked snapshot but a separate object that never went through the
  // check, so it must not count as proven.
  const auto held = std::make_shared<const MarketCandidate>(MakeSnapshot("NA", 130));
  // In the row with a file elsewhere the check did happen, but the path does not match, so the
  // file is read and what comes back is not the checked object.
  const struct {
    std::string_view Case;
    std::optional<SavedRegionalCache> Saved;
    bool Proven;
  } cases[] = {
      {"the checked snapshot of the file read here", SavedRegionalCache{RegionalCachePath(cache.Path(), "NA"), *checked},
       true},
      {"an unchecked snapshot of that file", SavedRegionalCache{RegionalCachePath(cache.Path(), "NA"), held}, false},
      {"a checked snapshot of a file elsewhere",
       SavedRegionalCache{RegionalCachePath(elsewhere.Path(), "NA"), *checked}, false},
      {"nothing saved", std::nullopt, false},
  };
  for (const auto& one : cases) {
    const SavedRegionalCache* saved = one.Saved ? &*one.Saved : nullptr;
    const auto taken = TakeRegionalCache(cache.Path(), "NA", saved);
    ASSERT_TRUE(taken) << one.Case;
    // The proof is looked up after the take, with the same saved pointer and the snapshot that
    // came back. Null means that the snapshot has no proof and must be checked again before use as
    // a checked one.
    const CheckedRegionalSnapshot* proof = CheckedTakenSnapshot(saved, *taken);
    EXPECT_EQ(proof != nullptr, one.Proven) << one.Case;
    if (proof) {
      // Shared pointers compare by address, so this asks for the same object and not merely for
      // equal content.
      EXPECT_EQ(proof->Shared(), *taken) << one.Case;
    }
  }
  const SavedRegionalCache saved{RegionalCachePath(cache.Path(), "NA"), *checked};
  // A copy of the checked snapshot has the same content at a new address, and that is enough to
  // lose the proof.
  EXPECT_EQ(CheckedTakenSnapshot(&saved, std::make_shared<const MarketCandidate>(checked->Snapshot())), nullptr);
}

// The bytes a save gives back are the file's, and read back as the very
// snapshot saved: callers rely on it instead of reading the file again.
TEST(MarketDataTest, ASaveGivesBackTheBytesThatReadAsTheSnapshot) {
  for (const std::string_view region : Logic::MarketRegions::kMarketRegions) {
    const auto embedded = EmbeddedSnapshots::EmbeddedSnapshotBytes(region);
    // A region without a built-in snapshot has nothing to try and is passed over.
    if (!embedded) continue;
    Platform::TestFolder::TestFolder built_in, cache;
    std::filesystem::create_directories(RegionalCachePath(built_in.Path(), region).parent_path());
    // The built-in bytes already have the form of a cache file, so placing them at the cache path
    // lets the ordinary load decode and check them.
    Platform::TestFolder::TestFolder::WriteFile(RegionalCachePath(built_in.Path(), region), std::string(embedded->Market));
    const auto snapshot = LoadRegionalCache(built_in.Path(), region);
    ASSERT_TRUE(snapshot) << region;
    const auto bytes = SaveRegionalCacheKeepingBytes(cache.Path(), *snapshot);
    ASSERT_TRUE(bytes) << region;
    // The returned bytes are held against the file as read by the test helper and then by
    // ReadRegionalCacheBytes, so neither reader is trusted alone.
    EXPECT_EQ(*bytes, Platform::TestFolder::TestFolder::ReadFile(RegionalCachePath(cache.Path(), region)));
    EXPECT_EQ(ReadRegionalCacheBytes(cache.Path(), region), *bytes);
    EXPECT_EQ(*DecodeRegionalCache(*bytes, region), *snapshot) << region;
  }
  // Reading bytes reports a missing file as an empty optional, without a message; only decoding
  // has error texts.
  EXPECT_EQ(ReadRegionalCacheBytes("/nonexistent", "EU"), std::nullopt);
  EXPECT_EQ(Message(DecodeRegionalCache("not gzip", "EU")), "No usable regional cache.");
  // The bytes are unusable as well, so this message shows that the region is looked at first.
  EXPECT_EQ(Message(DecodeRegionalCache("", "XX")), "Invalid market region.");
}

// ParseItemMapKey reads numbers loosely, taking a plus sign and leading zeros, but wants exactly
// two parts that fit 32 bits; 4294967296 is one too many. IsItemMapKeyOf accepts only the exact
// text that the id and sub key would be written as.
TEST(MarketDataTest, KeyPredicates) {
  EXPECT_TRUE(ParseItemMapKey("7923_0"));
  EXPECT_TRUE(ParseItemMapKey("+7_007"));
  EXPECT_FALSE(ParseItemMapKey("7923"));
  EXPECT_FALSE(ParseItemMapKey("7_0_1"));
  EXPECT_FALSE(ParseItemMapKey("4294967296_0"));
  // The row "792_30" has the digits of 7923 and 0 in the right order, so it catches a comparison
  // that overlooks where the underscore stands. The largest 32-bit values cover the longest
  // possible key.
  const struct {
    std::string_view Key;
    std::uint32_t Id;
    std::uint32_t SubKey;
    bool Matches;
  } item_keys[] = {
      {"7923_0", 7923, 0, true},      {"0_0", 0, 0, true},           {"4294967295_4294967295", UINT32_MAX, UINT32_MAX, true},
      {"07923_0", 7923, 0, false},    {"7923_00", 7923, 0, false},   {"+7923_0", 7923, 0, false},
      {"7923_0 ", 7923, 0, false},    {"7923-0", 7923, 0, false},    {"7923_1", 7923, 0, false},
      {"792_30", 7923, 0, false},     {"7923_", 7923, 0, false},     {"", 0, 0, false},
  };
  for (const auto& row : item_keys)
    EXPECT_EQ(IsItemMapKeyOf(row.Key, row.Id, row.SubKey), row.Matches) << row.Key;
  // Item 5 is listed only with sub key 1, and asking for 5 finds no match, while 7 with sub key 0
  // does. The wanted ids therefore stand for items with sub key 0.
  const std::vector<std::string> keys = {"5:1", "7:0"};
  EXPECT_TRUE(ParseSpotItemKeys(keys, {7}));
  EXPECT_FALSE(ParseSpotItemKeys(keys, {5}));
}

}  // namespace
}  // namespace Tracking::MarketData
