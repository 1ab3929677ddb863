// CatalogueTests: loading with fallbacks, the regional merge and the lookups.

#include "Tracking/Source/Catalogue/Catalogue.hpp"

#include "Platform/Source/Gzip.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace Tracking::Catalogue {
namespace {

namespace fs = std::filesystem;
using Logic::ValuationSnapshots::ItemPriceSource;
using Logic::ValuationSnapshots::ItemTaxTreatment;
using Platform::TestFolder::TestFolder;
using PriceFixtures::ParseJson;

// Status expected after a usable bundle loads with no regional cache. A regional merge replaces it
// with a price count and a retrieval time, so comparing this exact text also shows that no merge
// took place.
constexpr std::string_view kLoaded = "Reference data loaded; regional refresh is available.";

// GoogleTest builds a new fixture for each test, so a test may damage files or overwrite sources_
// without affecting the next one. Both folders start out empty, which means a load uses the
// built-in bytes until a test writes a reference.qxdata file.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folders_ / "runtime");
    fs::create_directories(folders_ / "beside");
    sources_.RuntimeFolder = folders_ / "runtime";
    sources_.ExecutableFolder = folders_ / "beside";
    // These are the real bundled bytes, so the tests compare against counts taken from them at run
    // time, or against bounds such as "more than one", and not against fixed totals.
    sources_.BuiltIn = *RuntimeResources::OpenBundledRuntimeResource(RuntimeResources::kReferenceFileName);
  }

  // Plain text is not a gzip stream, so the copy exists but cannot be read. That is a different
  // case from a missing file, and the loader has to move on to the next source in both.
  void Damage(const fs::path& folder) { TestFolder::WriteFile(folder / "reference.qxdata", "damaged"); }

  TestFolder folders_;
  // Tests change this in place: resetting ExecutableFolder takes that source out of the search,
  // and replacing BuiltIn breaks the last fallback.
  BundleSources sources_;
};

// With both copies on disk unreadable, the items can come from the built-in bytes alone. The plain
// loaded status shows that the failed attempts are not reported once a later source succeeds.
TEST_F(CatalogueTest, DamagedCopiesFallBackToTheBuiltInBundleSilently) {
  Damage(folders_ / "runtime");
  Damage(folders_ / "beside");
  const ReferenceCatalogue catalogue = LoadReferenceCatalogue(sources_, std::nullopt, "NA");
  EXPECT_EQ(catalogue.Status, kLoaded);
  EXPECT_FALSE(catalogue.Items.empty());
}

// The number of spots tells which copy was used. The first load finds no runtime copy and takes
// the one-spot bundle beside the executable, ahead of the built-in bytes. The second finds the
// larger bundle in the runtime folder and prefers it, although the one-spot file is still there.
TEST_F(CatalogueTest, PrefersTheRuntimeFolderThenTheExecutableFolder) {
  const std::string empty_bundle = [] {
    // Each value under "files" is itself a JSON document stored as a string, which is why its
    // inner quotes carry backslashes. The raw string literal passes those backslashes through to
    // the JSON parser unchanged.
    const std::string docs = R"({"catalogue/items.json":"[]","catalogue/gathering-items.json":"{}","runtime/item-tooltips.json":"{}","runtime/grind-spots.json":"[{\"id\":\"only\",\"name\":\"Only\"}]","runtime/gathering-spots.json":"[]","runtime/buffs.json":"{\"entries\":[]}"})";
    return *Platform::Gzip::GzipCompress(R"({"version":1,"files":)" + docs + "}", Platform::Gzip::GzipLevel::Fastest);
  }();
  TestFolder::WriteFile(folders_ / "beside" / "reference.qxdata", empty_bundle);
  EXPECT_EQ(LoadReferenceCatalogue(sources_, std::nullopt, "NA").Spots.size(), 1u);
  TestFolder::WriteFile(folders_ / "runtime" / "reference.qxdata", sources_.BuiltIn);
  EXPECT_GT(LoadReferenceCatalogue(sources_, std::nullopt, "NA").Spots.size(), 1u);
}

// When no source is left the load still returns a catalogue, with empty lists and the error in
// Status, so a caller has to read Status to tell a failure from a bundle without content.
TEST_F(CatalogueTest, EveryCopyDamagedGivesAnEmptyCatalogueWithTheBuiltInError) {
  Damage(folders_ / "runtime");
  sources_.ExecutableFolder.reset();
  sources_.BuiltIn = "damaged";
  const ReferenceCatalogue catalogue = LoadReferenceCatalogue(sources_, std::nullopt, "NA");
  EXPECT_EQ(catalogue.Status, "Invalid compressed reference bundle.");
  EXPECT_TRUE(catalogue.Spots.empty());
  EXPECT_TRUE(catalogue.Buffs.empty());
  EXPECT_TRUE(catalogue.Items.empty());
  EXPECT_TRUE(catalogue.Tooltips.empty());

  // A usable regional cache still merges into the empty catalogue.
  TestFolder cache;
  // The fixture snapshot holds 100 prices and no gathering spot of its own, so the single spot
  // found after the merge must be the one added here.
  auto snapshot = PriceFixtures::MakeSnapshot("NA");
  snapshot.GatheringSpots.push_back(PriceFixtures::MakeGatheringSpot("velmora-life-9"));
  ASSERT_TRUE(MarketData::SaveRegionalCache(cache.Path(), snapshot));
  const ReferenceCatalogue merged = LoadReferenceCatalogue(sources_, cache.Path(), "NA");
  EXPECT_EQ(merged.Status, "100 regional prices; retrieved 2026-10-31T06:00:00.000000+00:00.");
  EXPECT_EQ(merged.MarketRows.size(), 100u);
  ASSERT_EQ(merged.Spots.size(), 1u);
  EXPECT_EQ(merged.Spots[0].Activity, "gathering");
}

// A bundle with one item, 7 named `name`, in the shape the loader reads.
std::string OneItemBundle(std::string_view name) {
  // The name is pasted in unescaped, so it must not contain quotes or backslashes. With "First",
  // the outer parse turns this text into {"7:0":{"name":"First",...}}, which is then parsed as a
  // document of its own.
  const std::string items = R"({\"7:0\":{\"name\":\")" + std::string(name) + R"(\",\"iconPath\":\"new_icon/h.png\"}})";
  const std::string docs = R"({"catalogue/items.json":"[]","catalogue/gathering-items.json":")" + items + R"(","runtime/item-tooltips.json":"{}","runtime/grind-spots.json":"[]","runtime/gathering-spots.json":"[]","runtime/buffs.json":"{\"entries\":[]}"})";
  return *Platform::Gzip::GzipCompress(R"({"version":1,"files":)" + docs + "}", Platform::Gzip::GzipLevel::Fastest);
}

// One memo lives through all the steps, and each result is compared with a full load that uses no
// memo. A memo that kept old items after the bytes or their source changed would differ at that
// step, and the step's name is printed.
TEST_F(CatalogueTest, BundleItemsFollowEveryChangeOfTheBytesTheyCameFrom) {
  const auto loaded_items = [&] { return LoadReferenceCatalogue(sources_, std::nullopt, "NA").Items; };
  BundleItemsMemo memo;
  // The steps build on one another: each Change acts on the files left by the one before. Moving a
  // step changes the expected names after it.
  const struct {
    std::string_view Step;
    std::function<void()> Change;
  } steps[] = {
      {"built-in copy", [] {}},
      {"runtime copy", [&] { TestFolder::WriteFile(folders_ / "runtime" / "reference.qxdata", OneItemBundle("First")); }},
      {"same bytes again", [] {}},
      {"runtime copy rewritten", [&] { TestFolder::WriteFile(folders_ / "runtime" / "reference.qxdata", OneItemBundle("Second")); }},
      {"runtime copy damaged", [&] { Damage(folders_ / "runtime"); }},
      {"executable copy", [&] { TestFolder::WriteFile(folders_ / "beside" / "reference.qxdata", OneItemBundle("Third")); }},
      {"executable copy removed", [&] { fs::remove(folders_ / "beside" / "reference.qxdata"); }},
      {"built-in copy damaged", [&] { sources_.BuiltIn = "damaged"; }},
  };
  std::vector<std::string> names;
  for (const auto& step : steps) {
    step.Change();
    const auto& items = ReadBundleItems(sources_, memo);
    EXPECT_EQ(items, loaded_items()) << step.Step;
    // A one-item bundle is identified by its item's name and any other by its item count, so a
    // single list of strings can record which source answered at each step.
    names.push_back(items.size() == 1 ? items.begin()->second.Name : std::to_string(items.size()));
  }
  // The built-in item count depends on the shipped bundle, so it is taken from the first step. The
  // same text must return whenever no usable copy is left on disk: after the runtime copy is
  // damaged, and after the executable copy is removed.
  const std::string built_in = names.front();
  EXPECT_EQ(names, (std::vector<std::string>{built_in, "First", "First", "Second", built_in, "Third", built_in, "0"}));
  // If the built-in bundle had no items, the last step's "0" could not be told from a normal
  // fallback to it.
  EXPECT_NE(built_in, "0");
  // After a read in which every source failed, the memo holds no bytes, so a later read has
  // nothing outdated to match.
  EXPECT_FALSE(memo.Bytes.has_value());
}

// With its memo the consumable cache gives every step what reading it anew
// gives: the memo is dropped by rewritten bytes and by another region, and a
// cache that cannot be used leaves the quotes as they were either way.
TEST_F(CatalogueTest, ConsumableQuotesFollowEveryChangeOfTheCacheTheyCameFrom) {
  TestFolder cache;
  // ASSERT_TRUE inside this lambda returns from the lambda alone. A failed save marks the test as
  // failed, but the loop over the steps goes on.
  const auto save = [&](std::string_view region, std::uint64_t price) {
    const PriceRecords::BuffCandidate candidate{1, std::string(region), {{1, PriceFixtures::MakeQuote(1, region, price)}}};
    ASSERT_TRUE(ConsumablePrices::SaveConsumableCache(cache.Path(), candidate));
  };
  const fs::path eu = ConsumablePrices::ConsumableCachePath(cache.Path(), "EU");
  // Price is what the catalogue must hold after the step, not what the file contains. NA is saved
  // at 30 while the EU file still says 20, so going back to EU must give 20. Copying the NA file
  // over the EU one must also leave 20, since accepting it would show 30.
  const struct {
    std::string_view Step;
    std::string_view Region;
    std::function<void()> Change;
    std::uint64_t Price;  // Of the quotes taken; 0: none yet.
  } steps[] = {
      {"no cache", "EU", [] {}, 0},
      {"first cache", "EU", [&] { save("EU", 10); }, 10},
      {"same bytes again", "EU", [] {}, 10},
      {"rewritten", "EU", [&] { save("EU", 20); }, 20},
      {"another region", "NA", [&] { save("NA", 30); }, 30},
      {"back to the first region", "EU", [] {}, 20},
      {"damaged", "EU", [&] { TestFolder::WriteFile(eu, "damaged"); }, 20},
      {"the other region's file in its place", "EU",
       [&] { fs::copy_file(ConsumablePrices::ConsumableCachePath(cache.Path(), "NA"), eu, fs::copy_options::overwrite_existing); },
       20},
      {"removed", "EU", [&] { fs::remove(eu); }, 20},
      {"saved again", "EU", [&] { save("EU", 40); }, 40},
      {"invalid region", "XX", [] {}, 40},
  };
  BuffCacheMemo memo;
  // Both catalogues are carried through all the steps, because an unusable cache keeps the quotes
  // already present, and that result depends on the steps before it.
  ReferenceCatalogue memoised;
  ReferenceCatalogue read_anew;
  for (const auto& step : steps) {
    step.Change();
    ApplyBuffMarketCache(memoised, cache.Path(), step.Region, memo);
    ApplyBuffMarketCache(read_anew, cache.Path(), step.Region);
    EXPECT_EQ(memoised.BuffQuotes, read_anew.BuffQuotes) << step.Step;
    const std::uint64_t price = memoised.BuffQuotes.empty() ? 0 : memoised.BuffQuotes.begin()->second.Price;
    EXPECT_EQ(price, step.Price) << step.Step;
  }
}

TEST_F(CatalogueTest, RegionalMergeReplacesGatheringSpotsOnlyWhenTheSnapshotHasSome) {
  ReferenceCatalogue catalogue = LoadReferenceCatalogue(sources_, std::nullopt, "NA");
  std::size_t grinding = 0;
  // Adding the comparison counts one for each grinding spot. The number is needed later, when the
  // bundled gathering spots have been replaced.
  for (const auto& spot : catalogue.Spots) grinding += spot.Activity == "grinding";
  auto snapshot = PriceFixtures::MakeSnapshot("NA");
  // This entry shares item 1 with an existing one but has its own key. It raises the reported
  // total to 101, yet adds no row and leaves row 1 at 1,000 instead of 99.
  snapshot.Items.emplace("1_1", PriceFixtures::MakeItem(1, 1, 99));
  // The count is stored apart from the items, so an entry added by hand needs it raised from 100
  // to 101 as well.
  snapshot.ItemCount = 101;
  const std::size_t before = catalogue.Spots.size();
  ASSERT_TRUE(ParseMarketRows(catalogue, snapshot));
  EXPECT_EQ(catalogue.Spots.size(), before);
  EXPECT_EQ(catalogue.MarketRows.size(), 100u);
  EXPECT_EQ(*catalogue.MarketRows.at(1).Find("price")->AsUnsigned(), 1'000u);
  EXPECT_EQ(catalogue.Status, "101 regional prices; retrieved 2026-10-31T06:00:00.000000+00:00.");
  // A single gathering spot in the snapshot is enough to displace all the bundled ones, leaving
  // the grinding spots plus one. With none, as in the merge above, the list keeps its size.
  snapshot.GatheringSpots.push_back(PriceFixtures::MakeGatheringSpot("velmora-life-1", "Lone Grove"));
  ASSERT_TRUE(ParseMarketRows(catalogue, snapshot));
  std::size_t gathering = 0;
  for (const auto& spot : catalogue.Spots) gathering += spot.Activity == "gathering";
  EXPECT_EQ(gathering, 1u);
  EXPECT_EQ(catalogue.Spots.size(), grinding + 1);
  // The merged gathering spot sits at the end of the list, and its icon path has been turned into
  // the key that ResolveIconPath gives.
  EXPECT_EQ(catalogue.Spots.back().IconKey, IconKeys::ResolveIconPath("new_icon/09/herb.png")->Key);
}

// A snapshot the check has passed already is taken as the check would take it.
TEST_F(CatalogueTest, ACheckedSnapshotGivesTheSameRowsAsCheckingIt) {
  auto snapshot = PriceFixtures::MakeSnapshot("NA");
  snapshot.GatheringSpots.push_back(PriceFixtures::MakeGatheringSpot("velmora-life-1", "Lone Grove"));
  const auto checked = MarketData::CheckRegionalSnapshot(snapshot, "NA");
  ASSERT_TRUE(checked);
  ReferenceCatalogue checking = LoadReferenceCatalogue(sources_, std::nullopt, "NA");
  // Copied before either merge, so both catalogues start from the same bundle and a difference can
  // come from the merge alone.
  ReferenceCatalogue proven = checking;
  ASSERT_TRUE(ParseMarketRows(checking, snapshot));
  ParseMarketRows(proven, *checked);
  EXPECT_EQ(proven.MarketRows, checking.MarketRows);
  EXPECT_EQ(proven.MarketMetadata, checking.MarketMetadata);
  EXPECT_EQ(proven.Status, checking.Status);
  ASSERT_EQ(proven.Spots.size(), checking.Spots.size());
  EXPECT_EQ(proven.Spots.back().Id, checking.Spots.back().Id);
}

TEST_F(CatalogueTest, MissingCacheKeepsRowsOfTheSameRegionOnly) {
  TestFolder cache;
  ReferenceCatalogue catalogue;
  ASSERT_TRUE(ParseMarketRows(catalogue, PriceFixtures::MakeSnapshot("EU")));
  // The cache folder is empty, so nothing can be loaded. The EU rows stay because they match the
  // requested region; the NA request below drops them with their metadata, so EU prices are not
  // shown as NA ones.
  ApplyRegionalMarketCaches(catalogue, cache.Path(), "EU");
  EXPECT_EQ(catalogue.MarketRows.size(), 100u);
  ApplyRegionalMarketCaches(catalogue, cache.Path(), "NA");
  EXPECT_TRUE(catalogue.MarketRows.empty());
  EXPECT_FALSE(catalogue.MarketMetadata);
}

TEST(CatalogueLookupsTest, CategoryGradeAndEvidence) {
  ReferenceCatalogue catalogue;
  // The first number of each pair is the kind used for the category, and the second is the vendor
  // price. Zero there means that no price is known, as the last checks show.
  catalogue.Tooltips = {{1, {17, 40}}, {2, {8, 0}}, {3, {11, 5}}, {821317, {10, 7}}};
  catalogue.MarketRows[1] = ParseJson(R"({"price":100,"trash":false,"taxRule":1,"grade":7,"tier":2})");
  catalogue.MarketRows[2] = ParseJson(R"({"price":50,"taxRule":2,"tier":2})");
  catalogue.MarketRows[821317] = ParseJson(R"({"price":9,"taxRule":0,"trash":false})");
  catalogue.MarketMetadata = ParseJson(R"({"region":"EU","source":"src","updatedAt":"1970-01-01T00:00:01.5Z"})");
  EXPECT_EQ(ItemCategoryName(catalogue, 1), "General");  // Row says not trash; kind 17 is past the table.
  // Without the row the tooltip decides, and kind 17 now gives "Trash". While the row was present,
  // its explicit false overruled that.
  catalogue.MarketRows.erase(1);
  EXPECT_EQ(ItemCategoryName(catalogue, 1), "Trash");
  EXPECT_EQ(ItemCategoryName(catalogue, 2), "Crafting Material");
  EXPECT_EQ(ItemCategoryName(catalogue, 3), "General");
  EXPECT_EQ(ItemCategoryName(catalogue, 99), "General");
  catalogue.MarketRows[1] = ParseJson(R"({"grade":7,"tier":2})");
  // A grade of 7 is refused and does not fall back to the tier beside it. Item 2 has no grade at
  // all, so its tier of 2 is used.
  EXPECT_EQ(LookupItemGrade(catalogue, 1), std::nullopt);
  EXPECT_EQ(LookupItemGrade(catalogue, 2), 2);
  EXPECT_EQ(LookupItemGrade(catalogue, 99), std::nullopt);

  // Tax rule 0 gives an untaxed market price of 9, while the vendor price of 7 still comes from
  // the tooltip. The timestamp of 1.5 seconds after the epoch becomes 1,500 milliseconds.
  const auto market = ReadItemPriceEvidence(catalogue, 821317, "EU");
  EXPECT_EQ(market.ItemPriceSource, ItemPriceSource::Market);
  EXPECT_EQ(market.ItemTaxTreatment, ItemTaxTreatment::Untaxed);
  EXPECT_EQ(market.MarketUnitPrice, 9u);
  EXPECT_EQ(market.VendorUnitPrice, 7u);
  EXPECT_EQ(market.Evidence.SourceId, "src");
  EXPECT_EQ(market.Evidence.SourceTimestampUnixMilliseconds, 1'500u);
  EXPECT_EQ(market.Evidence.Region, "EU");
  // Tax rule 2 makes the row's price a reference price. As the tooltip has no vendor price for
  // item 2, the 50 serves as the vendor price too.
  const auto reference = ReadItemPriceEvidence(catalogue, 2, "EU");
  EXPECT_EQ(reference.ItemPriceSource, ItemPriceSource::Reference);
  EXPECT_EQ(reference.ItemTaxTreatment, ItemTaxTreatment::TaxableReference);
  EXPECT_EQ(reference.ReferenceUnitPrice, 50u);
  EXPECT_EQ(reference.VendorUnitPrice, 50u);
  // Same price and tax rule as before, but the trash flag wins and the source becomes the vendor.
  catalogue.MarketRows[821317] = ParseJson(R"({"price":9,"taxRule":0,"trash":true})");
  EXPECT_EQ(ReadItemPriceEvidence(catalogue, 821317, "EU").ItemPriceSource, ItemPriceSource::Vendor);
  const auto unknown = ReadItemPriceEvidence(catalogue, 3, "EU");
  EXPECT_EQ(unknown.ItemPriceSource, ItemPriceSource::Unknown);
  EXPECT_EQ(unknown.VendorUnitPrice, 5u);
  EXPECT_EQ(ReadItemPriceEvidence(catalogue, 2'000, "EU").VendorUnitPrice, std::nullopt);
  catalogue.Tooltips[4] = {8, 0};
  EXPECT_EQ(ReadItemPriceEvidence(catalogue, 4, "EU").VendorUnitPrice, std::nullopt);
}

TEST(CatalogueLookupsTest, PriceTimestamps) {
  const Json::Value zero(std::uint64_t{0});
  const Json::Value negative(std::int64_t{-1});
  const Json::Value before("1969-12-31T23:59:59Z");
  // One o'clock at an offset of +01:00 is midnight UTC, which leaves 0.0019 seconds, or 1.9
  // milliseconds. The fraction is cut and not rounded, giving 1.
  const Json::Value after("1970-01-01T01:00:00.0019+01:00");
  EXPECT_EQ(ReadPriceTimestamp(&zero), 0u);
  EXPECT_EQ(ReadPriceTimestamp(&negative), std::nullopt);
  EXPECT_EQ(ReadPriceTimestamp(&before), std::nullopt);
  EXPECT_EQ(ReadPriceTimestamp(&after), 1u);
  EXPECT_EQ(ReadPriceTimestamp(nullptr), std::nullopt);
}

TEST(CatalogueListsTest, CollectsTextValues) {
  // The array is copied within this statement, because the parsed value that owns it is a
  // temporary and is gone at the end of the line.
  const Json::Array values = *ParseJson(R"([1,"a",null,"b"])").AsArray();
  EXPECT_EQ(CollectTextValues(values), (std::vector<std::string>{"a", "b"}));
}

TEST(CatalogueListsTest, RemovesGatheringEntriesKeepingTheOrder) {
  // "b" shares its item key with "a", and "c" shares its name with "a", so the removal must go by
  // activity and not by either of these.
  std::vector<PageRecords::SpotEntry> spots = {{.Id = "a", .Name = "A", .Activity = "grinding", .ItemKeys = {"7:0"}},
                                               {.Id = "b", .Name = "B", .Activity = "gathering", .ItemKeys = {"7:0"}},
                                               {.Id = "c", .Name = "A", .Activity = "grinding", .ItemKeys = {"8:0"}}};
  RemoveGatheringEntries(spots);
  EXPECT_EQ(spots.size(), 2u);
  EXPECT_EQ(spots[1].Id, "c");
}

}  // namespace
}  // namespace Tracking::Catalogue
