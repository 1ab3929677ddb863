// EmbeddedSnapshotsTests: the built-in snapshots and the start-up seeding.

#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/BuiltInWorld.hpp"
#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

namespace Tracking::EmbeddedSnapshots {
namespace {

namespace fs = std::filesystem;
using Platform::TestFolder::TestFolder;

// Used to tell a file left alone from one rewritten with equal content, which reading it back
// cannot show.
fs::file_time_type WriteTime(const fs::path& path) { return fs::last_write_time(path); }

// The same instant as `text`, moved by `microseconds`, with six fraction digits.
std::string Shifted(std::string_view text, std::int64_t microseconds) {
  const auto time = *Rfc3339::ParseRfc3339(text);
  // Works in whole microseconds, so any finer part of the parsed time is dropped before the shift.
  const std::int64_t total = time.UnixSeconds * 1'000'000 + time.Nanoseconds / 1'000 + microseconds;
  // Rounds down for times before the epoch, where C++ division would round towards zero. A total
  // of -1 gives second -1 with 999,999 microseconds left over. Second 0 would leave -1, which the
  // cast to an unsigned number below would wrap.
  const std::int64_t seconds = total >= 0 ? total / 1'000'000 : (total - 999'999) / 1'000'000;
  return *Rfc3339::FormatRfc3339Utc(seconds, static_cast<std::uint32_t>((total - seconds * 1'000'000) * 1'000),
                                    Rfc3339::FractionDigits::Adaptive);
}

TEST(EmbeddedSnapshotsTest, EverySnapshotHasTheShippedSizes) {
  for (const std::string_view region : MarketData::kMarketRegions) {
    // Dereferenced without a check, so a listed region lacking embedded bytes is a broken build
    // and not a case this test reports neatly.
    const SnapshotBytes bytes = *EmbeddedSnapshotBytes(region);
    const auto market = MarketData::ReadRegionalCandidate(*ReadEmbeddedGzipJson(bytes.Market, kMaxExpandedMarketBytes), region);
    ASSERT_TRUE(market) << region << ": " << market.error().Message;
    EXPECT_EQ(market->Items.size(), 1'369u);
    EXPECT_EQ(market->GatheringSpots.size(), 48u);
    EXPECT_TRUE(market->UpdatedAt.starts_with("2026-10-31T"));
    EXPECT_TRUE(market->UpdatedAt.ends_with("+00:00"));
    // Comparing lengths fixes the written form: together with the "+00:00" ending it requires six
    // fraction digits.
    EXPECT_EQ(market->UpdatedAt.size(), std::string_view("2026-10-31T00:00:00.000000+00:00").size());
    const auto buffs = ReadEmbeddedBuffSnapshot(region);
    ASSERT_TRUE(buffs) << buffs.error().Message;
    EXPECT_EQ(buffs->Items.size(), 224u);
  }
  const SnapshotBytes na = *EmbeddedSnapshotBytes("NA");
  const SnapshotBytes eu = *EmbeddedSnapshotBytes("EU");
  // Differing prices and bytes show that the regions carry data of their own and not one snapshot
  // under several names.
  EXPECT_NE(ReadEmbeddedBuffSnapshot("NA")->Items.begin()->second.Price,
            ReadEmbeddedBuffSnapshot("EU")->Items.begin()->second.Price);
  EXPECT_NE(na.Market, eu.Market);
  // Region names are matched by case, so "na" is not accepted for "NA".
  EXPECT_EQ(EmbeddedSnapshotBytes("na").error().Message, "Unsupported embedded price region.");
  EXPECT_EQ(ReadEmbeddedGzipJson("junk", 100).error().Message, "Invalid embedded regional snapshot.");
}

TEST(EmbeddedSnapshotsTest, EmptyCacheGetsNineFilesOfEachKind) {
  TestFolder cache;
  ASSERT_TRUE(LoadEmbeddedMarketSnapshots(cache.Path()));
  for (const std::string_view region : MarketData::kMarketRegions) {
    EXPECT_TRUE(MarketData::LoadRegionalCache(cache.Path(), region)) << region;
    EXPECT_TRUE(ConsumablePrices::LoadConsumableCache(cache.Path(), region)) << region;
  }
  // Counting directory entries also shows that the atomic writes leave no temporary files behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache / "market-data"), fs::directory_iterator()), 9);
  EXPECT_EQ(std::distance(fs::directory_iterator(cache / "buff-market"), fs::directory_iterator()), 9);
}

TEST(EmbeddedSnapshotsTest, RewritesOnlyOlderMarketSnapshots) {
  TestFolder cache;
  ASSERT_TRUE(LoadEmbeddedMarketSnapshots(cache.Path()));
  auto embedded = *MarketData::LoadRegionalCache(cache.Path(), "NA");
  const fs::path path = MarketData::RegionalCachePath(cache.Path(), "NA");

  // Same instant, written another way: kept.
  auto same = embedded;
  // The name plays no part in deciding which snapshot is newer. It marks the cached file, so that
  // a rewrite would show as a lost marker.
  same.Items.begin()->second.Name = "Marker";
  ASSERT_TRUE(MarketData::SaveRegionalCache(cache.Path(), same));
  ASSERT_TRUE(LoadEmbeddedMarketSnapshots(cache.Path()));
  EXPECT_EQ(MarketData::LoadRegionalCache(cache.Path(), "NA")->Items.begin()->second.Name, "Marker");

  // One microsecond older: replaced.
  auto older = same;
  older.UpdatedAt = Shifted(embedded.UpdatedAt, -1);
  ASSERT_TRUE(MarketData::SaveRegionalCache(cache.Path(), older));
  ASSERT_TRUE(LoadEmbeddedMarketSnapshots(cache.Path()));
  // Comparing the whole snapshot proves that the marker went too: an older market file is
  // replaced, not merged.
  EXPECT_EQ(*MarketData::LoadRegionalCache(cache.Path(), "NA"), embedded);

  // Another region's file in this place counts as absent.
  fs::copy_file(MarketData::RegionalCachePath(cache.Path(), "EU"), path, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(LoadEmbeddedMarketSnapshots(cache.Path()));
  EXPECT_EQ(*MarketData::LoadRegionalCache(cache.Path(), "NA"), embedded);
}

TEST(EmbeddedSnapshotsTest, MergesConsumableQuotesByDate) {
  TestFolder cache;
  ASSERT_TRUE(LoadEmbeddedMarketSnapshots(cache.Path()));
  const auto embedded = *ReadEmbeddedBuffSnapshot("EU");
  const fs::path path = ConsumablePrices::ConsumableCachePath(cache.Path(), "EU");

  // Every embedded item present and at least as recent: not rewritten, extras kept.
  auto newer = embedded;
  // One microsecond is enough to make each cached quote newer than its embedded one, so the
  // seeding has nothing to contribute.
  for (auto& [id, quote] : newer.Items) quote.RetrievedAt = Shifted(quote.RetrievedAt, 1);
  newer.Items.emplace(7, PriceFixtures::MakeQuote(7, "EU"));
  ASSERT_TRUE(ConsumablePrices::SaveConsumableCache(cache.Path(), newer));
  // Taken after the save and right before the seeding, so a changed time could come from the
  // seeding alone.
  const auto before = WriteTime(path);
  ASSERT_TRUE(LoadEmbeddedMarketSnapshots(cache.Path()));
  EXPECT_EQ(WriteTime(path), before);
  EXPECT_EQ(*ConsumablePrices::LoadConsumableCache(cache.Path(), "EU"), newer);

  // One embedded item missing: rewritten with it added.
  auto missing = newer;
  // The id is read from the embedded snapshot, so the entry removed is one the seeding is able to
  // put back.
  const std::uint32_t removed = embedded.Items.begin()->first;
  missing.Items.erase(removed);
  ASSERT_TRUE(ConsumablePrices::SaveConsumableCache(cache.Path(), missing));
  ASSERT_TRUE(LoadEmbeddedMarketSnapshots(cache.Path()));
  const auto merged = *ConsumablePrices::LoadConsumableCache(cache.Path(), "EU");
  EXPECT_EQ(merged.Items.at(removed), embedded.Items.at(removed));
  // Unlike market files, consumable caches are merged item by item: the extra item 7 survives the
  // rewrite that restores the missing one.
  EXPECT_EQ(merged.Items.at(7), newer.Items.at(7));
}

TEST(EmbeddedSnapshotsTest, WriteFailureStopsAtTheThirdRegion) {
  TestFolder cache;
  // A folder where KR's market file belongs cannot be replaced.
  fs::create_directories(cache / "market-data" / "KR.qxdata");
  const auto result = LoadEmbeddedMarketSnapshots(cache.Path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Logic::NewCommandError("MarketData", "Could not save regional cache; previous data retained."));
  // Regions are handled in order, each with its market file before its consumable file. NA and EU
  // are therefore finished, KR stops before its consumable file, and JP is not reached. Files
  // already written stay in place after the failure.
  EXPECT_TRUE(MarketData::LoadRegionalCache(cache.Path(), "NA"));
  EXPECT_TRUE(MarketData::LoadRegionalCache(cache.Path(), "EU"));
  EXPECT_TRUE(ConsumablePrices::LoadConsumableCache(cache.Path(), "EU"));
  EXPECT_FALSE(ConsumablePrices::LoadConsumableCache(cache.Path(), "KR"));
  EXPECT_FALSE(fs::exists(MarketData::RegionalCachePath(cache.Path(), "JP")));
}

// What the seeding hands on is exactly what a read of the cache after it
// gives, and nothing for a region whose file it wrote.
TEST(EmbeddedSnapshotsTest, KeepsOnlyTheMarketCachesItLeftAsTheyWere) {
  TestFolder cache;
  // On an empty cache each market file has to be written, so there is no kept snapshot to hand on.
  const SeedingOutcome first = SeedEmbeddedMarketSnapshots(cache.Path());
  ASSERT_TRUE(first.Result);
  for (const auto& kept : first.KeptMarkets) EXPECT_FALSE(kept);

  const SeedingOutcome warm = SeedEmbeddedMarketSnapshots(cache.Path());
  ASSERT_TRUE(warm.Result);
  // KeptMarkets runs parallel to kMarketRegions: the same index means the same region. Changing
  // the order of the regions also changes what the fixed indexes in these tests refer to.
  for (size_t index = 0; index < MarketData::kMarketRegions.size(); ++index) {
    const auto read = MarketData::LoadRegionalCache(cache.Path(), MarketData::kMarketRegions[index]);
    ASSERT_TRUE(warm.KeptMarkets[index]) << index;
    EXPECT_EQ(*warm.KeptMarkets[index], *read) << index;
  }

  // A cache that differs in what the seeding does not compare is kept as it is
  // on disk; an older one is rewritten and so not handed on.
  auto marked = *MarketData::LoadRegionalCache(cache.Path(), "EU");
  marked.Items.begin()->second.Name = "Marker";
  ASSERT_TRUE(MarketData::SaveRegionalCache(cache.Path(), marked));
  auto older = *MarketData::LoadRegionalCache(cache.Path(), "JP");
  older.UpdatedAt = Shifted(older.UpdatedAt, -1);
  ASSERT_TRUE(MarketData::SaveRegionalCache(cache.Path(), older));
  const SeedingOutcome changed = SeedEmbeddedMarketSnapshots(cache.Path());
  ASSERT_TRUE(changed.Result);
  // Index 1 is EU and index 3 is JP. The EU entry must carry the marker, which shows that it came
  // from the disk and not from the embedded copy.
  EXPECT_EQ(*changed.KeptMarkets[1], marked);
  EXPECT_FALSE(changed.KeptMarkets[3]);
  EXPECT_NE(*MarketData::LoadRegionalCache(cache.Path(), "JP"), older);
}

TEST(EmbeddedSnapshotsTest, FailedSeedingHandsOnOnlyWhatItCompared) {
  TestFolder cache;
  ASSERT_TRUE(LoadEmbeddedMarketSnapshots(cache.Path()));
  const fs::path kr = MarketData::RegionalCachePath(cache.Path(), "KR");
  // A folder in place of the file makes the region both unreadable and impossible to write, so the
  // seeding sees it as absent and then fails on it.
  fs::remove(kr);
  fs::create_directories(kr);
  const SeedingOutcome seeded = SeedEmbeddedMarketSnapshots(cache.Path());
  ASSERT_FALSE(seeded.Result);
  EXPECT_EQ(seeded.Result.error().Message, "Could not save regional cache; previous data retained.");
  EXPECT_FALSE(seeded.KeptMarkets[2]);
  EXPECT_TRUE(seeded.KeptMarkets[0]);
  // Index 8 is the last region, well after the failing one at index 2. Its cache is still handed
  // on, so a failed write does not cut the comparison of the other regions short.
  EXPECT_TRUE(seeded.KeptMarkets[8]);
}

using BuiltFiles = std::vector<Platform::EmbeddedFiles::EmbeddedFile>;

// The built-in world's files with the file `name` replaced by `bytes`.
BuiltFiles WithFile(std::string_view name, std::string_view bytes) {
  // The entries are copied first, so the shared built-in list stays as it is for other tests. If
  // no file has the given name, the copy comes back unchanged.
  const auto files = BuiltInWorld::BuiltInWorldFiles();
  BuiltFiles changed(files.begin(), files.end());
  for (auto& file : changed) {
    if (file.Name == name) file.Bytes = bytes;
  }
  return changed;
}

TEST(EmbeddedSnapshotsTest, AFaultyConsumableStreamStopsAfterItsRegionsMarketFile) {
  const BuiltFiles broken = WithFile("buff-market/KR.qxdata", "damaged");
  TestFolder cache;
  EXPECT_EQ(PriceFixtures::Message(LoadEmbeddedMarketSnapshots(broken, cache.Path())), "Invalid embedded regional snapshot.");
  EXPECT_TRUE(ConsumablePrices::LoadConsumableCache(cache.Path(), "EU"));
  // KR's market file is already on disk when its consumable stream turns out to be unreadable, so
  // a region can be left half seeded. The regions after it are not started.
  EXPECT_TRUE(MarketData::LoadRegionalCache(cache.Path(), "KR"));
  EXPECT_FALSE(fs::exists(ConsumablePrices::ConsumableCachePath(cache.Path(), "KR")));
  EXPECT_FALSE(fs::exists(MarketData::RegionalCachePath(cache.Path(), "JP")));
}

TEST(EmbeddedSnapshotsTest, FaultyBuildsAreReported) {
  const auto files = BuiltInWorld::BuiltInWorldFiles();
  TestFolder cache;
  EXPECT_EQ(PriceFixtures::Message(LoadEmbeddedMarketSnapshots(WithFile("buff-market/NA.qxdata", "damaged"), cache.Path())),
            "Invalid embedded regional snapshot.");
  // The reference bundle: not a BuffCandidate.
  EXPECT_EQ(PriceFixtures::Message(ReadEmbeddedBuffSnapshot(WithFile("buff-market/NA.qxdata", files[0].Bytes), "NA")),
            "Invalid embedded consumable snapshot.");
  // EU's stream is a valid consumable snapshot. Put under NA's name it passes the shape check and
  // fails on the region recorded inside it.
  const auto other_region = *Platform::EmbeddedFiles::FindEmbeddedFile(files, "buff-market/EU.qxdata");
  EXPECT_EQ(PriceFixtures::Message(ReadEmbeddedBuffSnapshot(WithFile("buff-market/NA.qxdata", other_region), "NA")),
            "Wrong embedded consumable region.");
}

}  // namespace
}  // namespace Tracking::EmbeddedSnapshots
