// WorkerLoopQueriesTests: the worker's read-only answers and the price
// updates walked through the worker loop: a saved session's report against
// its stored record, the catalogue reply priced per region, the icon request
// list, the consumables to price, and a regional price reload of the
// preferred region over real cache files.

#include "Tracking/Source/Worker/WorkerLoop.hpp"

#include "Logic/Source/LootValues.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"
#include "Tracking/Tests/Worker/LoopRig.hpp"

#include <gtest/gtest.h>

namespace Tracking::WorkerLoop {
namespace {

using namespace Testing;
using Logic::CommandError;
using Platform::TestFolder::TestFolder;
using SnapshotRecords::TrackingPhase;

// Puts queries and price updates to the worker through LoopRig::Ask, where a lambda wraps the
// reply target into the message, and compares the answers with the state behind them. A query
// leaves session and snapshots alone, a successful price reload replaces prices, names and spot
// and publishes once, and a failed reload changes and publishes nothing. PricedRig lays down
// caches for two regions with NA applied; after a cache file is rewritten, a reload has to be sent
// before its data counts. Tests that count publications clear the list just before the step they
// examine.
Logic::Expected<M::SavedSessionReport> SavedReport(LoopRig& rig, std::string id) {
  return rig.Ask<Logic::Expected<M::SavedSessionReport>>(
      [&](auto reply_to) { return M::SavedReportQuery{std::move(id), std::move(reply_to)}; });
}
M::CatalogueReply CatalogueOf(LoopRig& rig) {
  return rig.Ask<M::CatalogueReply>([](auto reply_to) { return M::CatalogueQuery{std::move(reply_to)}; });
}
// Announces new prices for `region` without handing them over, so the worker has to read the cache
// file itself. An unusable cache comes back as the error of the Expected, not as false.
Logic::Expected<bool> MarketPricesChanged(LoopRig& rig, std::string region) {
  return rig.Ask<Logic::Expected<bool>>(
      [&](auto reply_to) { return M::MarketPricesChanged{std::move(region), std::move(reply_to)}; });
}

// Announces new prices together with the file's path and its contents, which the worker takes
// instead of reading the file again.
Logic::Expected<bool> SavedMarketPricesChanged(LoopRig& rig, std::string region, MarketData::SavedRegionalCache saved) {
  return rig.Ask<Logic::Expected<bool>>([&](auto reply_to) {
    // Region and snapshot are moved out of the captured parameters, so the lambda must not run
    // twice for one call.
    return M::MarketPricesChanged{std::move(region), std::move(reply_to), std::move(saved)};
  });
}

// The report mixes two sources: profile, loot, time and valuation come from the stored record,
// while the config and the asset status are those in force now. The running session must neither
// leak into the report nor be changed by it.
TEST(WorkerLoopQueriesTests, ASavedReportShowsTheStoredSessionAsItWasSaved) {
  LoopRig rig;
  SessionArchive::SessionRecord stored = StorageSamples::SampleRecord("saved-1", 2);
  // The sample's own buffs give way to a single known one, so the list of ids can be compared
  // exactly.
  stored.Report.SelectedBuffs.clear();
  stored.Report.SelectedBuffs.push_back(StateFixtures::Buff("elixir", 20'000, 900'000));
  rig.State().Archive.History = {stored, StorageSamples::SampleRecord("saved-2", 1)};
  // Set apart from the record to show that the report's config follows the current preferences.
  rig.State().Preferences.Region = "EU";
  rig.Hunting();  // Another session runs meanwhile.
  // Gives the running session loot of its own, which would show up in the report if the worker
  // answered from the wrong session.
  ASSERT_TRUE(rig.Pickup(rig.State().Capture.Run->RunId, 1, {{StateFixtures::kTrashByRow, "4"}}));
  // Session and revision are copied after the pickup, so any later difference would be the query's
  // doing.
  const Session::ActiveSession live = rig.State().Session;
  const uint64_t revision = rig.State().SnapshotRevision;
  rig.Published().Clear();

  const auto report = SavedReport(rig, "saved-1");

  ASSERT_TRUE(report) << report.error().Message;
  const auto& metadata = stored.Metadata;
  EXPECT_EQ(report->ProfileName, metadata.Profile.Name);
  EXPECT_EQ(report->ClassName, metadata.Profile.ClassName);
  EXPECT_EQ(report->Level, metadata.Profile.Level);
  EXPECT_EQ(report->Specialization, metadata.Profile.Specialization);
  EXPECT_EQ(report->DateLabel, metadata.DateLabel);
  EXPECT_EQ(report->SilverPerHourGraph, metadata.SilverPerHourGraph);
  EXPECT_EQ(report->Buffs, report->Session.SelectedBuffs);
  const M::TrackingSnapshot& session = report->Session;
  EXPECT_EQ(session.SessionId, "saved-1");
  // A saved session is shown as paused even while another one is being tracked.
  EXPECT_EQ(session.Phase, TrackingPhase::Paused);
  EXPECT_FALSE(session.Recovery);
  EXPECT_EQ(session.ElapsedMilliseconds, "3600000");
  EXPECT_EQ(session.ZoneName, metadata.ZoneName);
  EXPECT_EQ(session.Activity, "grinding");
  EXPECT_EQ(session.MonstersDefeated, metadata.MonstersDefeated);
  EXPECT_EQ(session.MonsterCountSource, metadata.MonsterCountSource);
  EXPECT_EQ(session.SelectedBuffIds, (std::vector<std::string>{"elixir"}));
  EXPECT_EQ(session.AutoSpotStatus, "Manual spot selection.");
  EXPECT_FALSE(session.AutoSpotEnabled);
  EXPECT_FALSE(session.AutoSpotLocked);
  EXPECT_EQ(session.Revision, "1");  // A state of its own, numbered from the start.
  EXPECT_TRUE(session.History.empty());
  EXPECT_EQ(session.Config, State::CurrentTrackingConfig(rig.State()));
  EXPECT_EQ(session.AssetStatus, rig.State().ItemNames.Status);
  ASSERT_EQ(session.Loot.size(), stored.Report.Loot.size());
  // Rows keep the order of the record, and quantities travel as decimal text.
  for (size_t i = 0; i < session.Loot.size(); ++i) {
    EXPECT_EQ(session.Loot[i].ItemId, stored.Report.Loot[i].ItemId);
    EXPECT_EQ(session.Loot[i].Quantity, std::to_string(stored.Report.Loot[i].Quantity));
  }
  // Valued with the prices and taxes frozen in the record, not the current ones.
  const auto valued = Logic::LootValues::ValueLoot(stored.Report.Loot, stored.Report.Valuation);
  // The expected totals are worked out here from the record's loot and valuation, independently of
  // the worker's answer.
  ASSERT_TRUE(valued);
  EXPECT_EQ(session.KnownGross, Logic::DecimalText::FormatDecimalU128(valued->KnownGross));
  EXPECT_EQ(session.KnownNet, Logic::DecimalText::FormatDecimalU128(valued->KnownNet));
  EXPECT_EQ(session.Loot[0].UnitPrice, "1400");  // The record's price override.
  // A query changes nothing and publishes nothing.
  EXPECT_EQ(rig.State().Session, live);
  EXPECT_EQ(rig.State().SnapshotRevision, revision);
  EXPECT_TRUE(rig.Published().Published().empty());

  const auto unknown = SavedReport(rig, "deleted");
  // An id that is not in the history gives an error, not an empty report.
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), (CommandError{"UnknownSession", "Unknown saved session."}));
}

TEST(WorkerLoopQueriesTests, ASavedRecordThatCannotBeValuedIsNamed) {
  LoopRig rig;
  SessionArchive::SessionRecord broken = StorageSamples::SampleRecord("saved-1", 1);
  broken.Report.Loot.push_back({99, 1});  // An item without a price baseline.
  rig.State().Archive.History = {broken};
  const auto report = SavedReport(rig, "saved-1");
  ASSERT_FALSE(report);
  // One item that cannot be valued fails the whole report; it is not left out of the totals. The
  // valuation's own error becomes the message under the general code.
  EXPECT_EQ(report.error(), (CommandError{"OperationFailed", "InvalidReport"}));
}

// The catalogue's consumables: one quoted on the consumable market, one with
// a fallback cost for "EU" only, one at a fixed cost and one more market item.
void AddConsumables(Catalogue::ReferenceCatalogue& catalogue) {
  // Registers a consumable in two places under the same id: the summary that the reply lists and
  // the JSON entry that says how it is priced. The cost fields stay unset here, since the reply
  // fills them in for the preferred region.
  auto buff = [&](std::string id, std::string name, Json::Value entry) {
    PageRecords::BuffSummary summary;
    summary.Id = id;
    summary.Name = std::move(name);
    summary.DurationMilliseconds = "900000";
    catalogue.Buffs.push_back(summary);
    // `id` is moved from here, so this has to come after the summary has taken its copy.
    catalogue.BuffEntries[std::move(id)] = std::move(entry);
  };
  auto object = [](std::vector<Json::Member> members) {
    return Json::Value(Json::Object::FromMembers(std::move(members)));
  };
  buff("tonic", "Tonic 9001", object({{"marketItemId", Json::Value(9001u)}, {"name", Json::Value("Tonic 9001")}}));
  // The fallback holds for the region it names: 42 in EU, and no price at all in NA.
  buff("salve", "Salve",
       object({{"fallbackCost", object({{"region", Json::Value("EU")},
                                        {"price", Json::Value(42u)},
                                        {"source", Json::Value("Fallback EU price")}})}}));
  buff("draught", "Draught", object({{"fixedCost", Json::Value(100u)}, {"source", Json::Value("Fixed")}}));
  buff("brew", "Brew 8000", object({{"marketItemId", Json::Value(8000u)}, {"name", Json::Value("Brew 8000")}}));
}

class PricedRig : public LoopRig {
 public:
  // Leaves both regions' caches on disk but just NA applied. The prices 500 and 700 tell a test
  // which region an answer came from.
  PricedRig() {
    cache_ = DataFolder() / "Cache";
    WriteRegionalCaches(cache_, "NA", {StateFixtures::kTrashByRow}, 500);
    WriteRegionalCaches(cache_, "EU", {StateFixtures::kTrashByRow}, 700);
    State::TrackingState& state = State();
    state.ItemNames.CacheFolder = cache_;
    AddConsumables(state.Catalogue);
    Catalogue::ApplyRegionalMarketCaches(state.Catalogue, cache_, "NA");
    ItemNames::BuildItemNameTable(state.ItemNames, "NA");
  }
  const std::filesystem::path& Cache() const { return cache_; }

 private:
  // Kept because tests rewrite or break the cache files after construction.
  std::filesystem::path cache_;
};

// The result refers into `reply`, which must outlive it. For an unknown id the failure is recorded
// and a static empty summary is returned, so the reference stays valid and the caller's remaining
// checks still run.
const PageRecords::BuffSummary& BuffOf(const M::CatalogueReply& reply, std::string_view id) {
  for (const PageRecords::BuffSummary& buff : reply.Buffs)
    if (buff.Id == id) return buff;
  static const PageRecords::BuffSummary missing;
  ADD_FAILURE() << "no buff " << id;
  return missing;
}

TEST(WorkerLoopQueriesTests, TheCatalogueReplyPricesConsumablesForThePreferredRegion) {
  PricedRig rig;
  // Both rows run on the same rig, so the first confirms the NA already in force and the second
  // switches it to EU. Salve has no cost in the first row and its fallback in the second.
  const struct {
    std::string Region;
    std::optional<std::string> Tonic, Salve;
    std::string SalveSource;
  } cases[] = {
      {"NA", "500", std::nullopt, "Price unavailable in selected region"},
      {"EU", "700", "42", "Fallback EU price"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Region);
    Config::TrackingConfig config = State::CurrentTrackingConfig(rig.State());
    config.Region = row.Region;
    ASSERT_TRUE(rig.Command(R::Configure{config}));
    // Clears what Configure published, so the empty list at the end of the row speaks for the
    // query alone.
    rig.Published().Clear();
    const M::CatalogueReply reply = CatalogueOf(rig);
    const PageRecords::BuffSummary& tonic = BuffOf(reply, "tonic");
    EXPECT_EQ(tonic.CostPerUse, row.Tonic);
    EXPECT_EQ(tonic.CostRegion, row.Region);
    EXPECT_EQ(tonic.CostSource, PriceFixtures::MakeQuote(9001, row.Region).Source);
    // The time is parsed and formatted again, so the comparison is with the formatter's own
    // spelling of that instant.
    EXPECT_EQ(tonic.RetrievedAt, Rfc3339::FormatUnixMillisecondsUtc(
                                     static_cast<uint64_t>(Rfc3339::ParseRfc3339("2026-10-31T06:00:00Z")->UnixMilliseconds())));
    const PageRecords::BuffSummary& salve = BuffOf(reply, "salve");
    EXPECT_EQ(salve.CostPerUse, row.Salve);
    EXPECT_EQ(salve.CostSource, row.SalveSource);
    // A fixed cost is the same in both regions.
    EXPECT_EQ(BuffOf(reply, "draught").CostPerUse, "100");
    EXPECT_EQ(reply.Status, rig.State().Catalogue.Status);
    EXPECT_TRUE(rig.Published().Published().empty());
  }
}

TEST(WorkerLoopQueriesTests, EachSpotOfTheReplyPreviewsItsFirst128ItemKeys) {
  LoopRig rig;
  // A reference, so the keys added here land in the catalogue that the query reads. The filler "x"
  // is no item key and yields no row; it just brings the count to 128, so that the next key is the
  // 129th.
  std::vector<std::string>& keys = rig.State().Catalogue.Spots[0].ItemKeys;
  keys.push_back("12:1");  // Another sub-key: no item.
  keys.push_back("+13:0");
  while (keys.size() < 128) keys.push_back("x");
  keys.push_back("14:0");  // The 129th key is not looked at.
  // Puts a name in the item name table, which is where the preview row is expected to take it
  // from.
  rig.State().ItemNames.Names[11] = {"Bone Shard", std::nullopt};
  const M::CatalogueReply reply = CatalogueOf(rig);
  ASSERT_EQ(reply.Spots.size(), 1u);
  std::vector<uint32_t> items;
  for (const PageRecords::LootRow& row : reply.Spots[0].LootPreview) items.push_back(row.ItemId);
  EXPECT_EQ(items, (std::vector<uint32_t>{11, 14, 12, 13}));
  EXPECT_EQ(reply.Spots[0].LootPreview[0].Name, "Bone Shard");
  EXPECT_EQ(reply.Spots[0].LootPreview[0].Quantity, "1");
  EXPECT_TRUE(rig.State().Catalogue.Spots[0].LootPreview.empty());  // The catalogue itself is not touched.
}

TEST(WorkerLoopQueriesTests, IconRequestsListReferencePathsThenTheLootsItems) {
  LoopRig rig;
  rig.State().Catalogue.IconPaths = {"new_icon/b.png", "new_icon/a.png"};
  // Asked twice, before and after loot is added, to show that the list follows the session's loot
  // at the time of the query.
  auto icons = [&] {
    return rig.Ask<std::vector<std::string>>([](auto reply_to) { return M::IconRequestQuery{std::move(reply_to)}; });
  };
  EXPECT_EQ(icons(), (std::vector<std::string>{"new_icon/a.png", "new_icon/b.png"}));
  StateFixtures::AddLoot(rig.State(), 20, 1, 5);
  StateFixtures::AddLoot(rig.State(), 3, 1, 5);
  // Loot items come after the paths and in numeric order: 3 stands before 20 although 20 was added
  // first and would also sort first as text.
  EXPECT_EQ(icons(), (std::vector<std::string>{"new_icon/a.png", "new_icon/b.png", "3", "20"}));
}

TEST(WorkerLoopQueriesTests, TheConsumablesToPriceAreTheMarketOnesInItemOrder) {
  PricedRig rig;
  const auto entries = rig.Ask<M::BuffCatalogueEntries>(
      [](auto reply_to) { return M::BuffCatalogueQuery{std::move(reply_to)}; });
  // Salve and draught have no market item and are left out. The rest follow the item number, so
  // 8000 precedes 9001 although tonic was added before brew.
  EXPECT_EQ(entries, (M::BuffCatalogueEntries{{8000, "Brew 8000"}, {9001, "Tonic 9001"}}));
}

// Covers a reload while the session detects its spot. The new cache makes item 20 trash, and its
// figure of 5 outweighs the 1 of the other item, so the spot has to move to "cavern" along with
// the prices.
TEST(WorkerLoopQueriesTests, AReloadOfThePreferredRegionReplacesPricesNamesAndSpot) {
  PricedRig rig;
  rig.State().Catalogue.Spots.push_back(GrindingSpot("cavern", "Cavern", {"20:0"}));
  Spot::SetAutoSpotMode(rig.State().Session.Selection, true);
  StateFixtures::AddLoot(rig.State(), StateFixtures::kTrashByRow, 1, 10);
  StateFixtures::AddLoot(rig.State(), 20, 5, 10);
  // The market refresh has stored new NA data: other names, item 20 now trash.
  WriteRegionalCaches(rig.Cache(), "NA", {StateFixtures::kTrashByRow, 20}, 650);
  rig.Published().Clear();

  const auto reloaded = MarketPricesChanged(rig, "NA");

  ASSERT_TRUE(reloaded) << reloaded.error().Message;
  EXPECT_TRUE(*reloaded);
  const State::TrackingState& state = rig.State();
  EXPECT_TRUE(Catalogue::IsTrashItem(state.Catalogue, 20));
  EXPECT_EQ(state.Catalogue.BuffQuotes.at(9001).Price, 650u);
  EXPECT_EQ(state.ItemNames.CacheFolder, rig.Cache());
  EXPECT_EQ(state.ItemNames.Names.at(20).Name, "NA item 20");
  EXPECT_EQ(state.Session.Metadata.SpotId, "cavern");
  EXPECT_TRUE(state.Session.Dirty);
  const auto published = rig.Published().Published();
  // Prices, names and spot change together and reach the listeners as a single snapshot.
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published.back().ZoneName, "Cavern");
  // A later catalogue query gives the new price too, so the reply does not keep the old 500.
  EXPECT_EQ(CatalogueOf(rig).Buffs.front().CostPerUse, "650");
}

// Runs the same reload on two rigs, one reading the file and one handed its contents, and requires
// the same outcome. A step done on one path and forgotten on the other shows up as a difference.
TEST(WorkerLoopQueriesTests, AReloadGivenTheFileJustSavedEndsAsReadingTheFileWould) {
  PricedRig read;
  PricedRig given;
  // Both rigs must get identical loot and cache data before the reload, or the comparison would
  // mean nothing.
  for (PricedRig* rig : {&read, &given}) {
    StateFixtures::AddLoot(rig->State(), 20, 5, 10);
    WriteRegionalCaches(rig->Cache(), "NA", {StateFixtures::kTrashByRow, 20}, 650);
    rig->Published().Clear();
  }
  // Loaded back from the file just written, so the snapshot handed over matches what the other rig
  // reads for itself.
  const auto written = MarketData::LoadRegionalCache(given.Cache(), "NA");
  ASSERT_TRUE(written);
  const std::filesystem::path file = MarketData::RegionalCachePath(given.Cache(), "NA");

  ASSERT_TRUE(MarketPricesChanged(read, "NA"));
  ASSERT_TRUE(SavedMarketPricesChanged(
      given, "NA", {file, std::make_shared<const PriceRecords::MarketCandidate>(*written)}));

  const State::TrackingState& expected = read.State();
  const State::TrackingState& state = given.State();
  EXPECT_EQ(state.Catalogue.MarketRows, expected.Catalogue.MarketRows);
  EXPECT_EQ(state.Catalogue.MarketMetadata, expected.Catalogue.MarketMetadata);
  EXPECT_EQ(state.Catalogue.Status, expected.Catalogue.Status);
  EXPECT_EQ(state.Catalogue.Spots, expected.Catalogue.Spots);
  EXPECT_EQ(state.Catalogue.BuffQuotes, expected.Catalogue.BuffQuotes);
  EXPECT_EQ(state.ItemNames.Names, expected.ItemNames.Names);
  EXPECT_EQ(state.ItemNames.Status, expected.ItemNames.Status);
  EXPECT_EQ(state.ItemNames.CatalogueItems, expected.ItemNames.CatalogueItems);
  // Each rig has its own session; what the reload changes in it must agree.
  EXPECT_EQ(state.Session.Metadata.SpotId, expected.Session.Metadata.SpotId);
  EXPECT_EQ(state.Session.Dirty, expected.Session.Dirty);
  const auto published = given.Published().Published();
  const auto expected_published = read.Published().Published();
  ASSERT_EQ(published.size(), 1u);
  ASSERT_EQ(expected_published.size(), 1u);
  EXPECT_EQ(published.back().Loot, expected_published.back().Loot);
  EXPECT_EQ(published.back().ZoneName, expected_published.back().ZoneName);
  EXPECT_EQ(published.back().AssetStatus, expected_published.back().AssetStatus);

  // What is taken is the snapshot given, not a second read of the file.
  PriceRecords::MarketCandidate renamed = *written;
  // Changed in a copy in memory while the file keeps its old name, so finding "Given name"
  // afterwards proves that the file was not read. The cache keys this item as "20_0", not in the
  // "20:0" form that the spots use.
  renamed.Items.at("20_0").Name = "Given name";
  ASSERT_TRUE(SavedMarketPricesChanged(given, "NA", {file, std::make_shared<const PriceRecords::MarketCandidate>(renamed)}));
  EXPECT_EQ(given.State().ItemNames.Names.at(20).Name, "Given name");
}

// A reload that fails must leave prices, names and session exactly as they were, with an error
// that tells a missing folder from an unusable file.
TEST(WorkerLoopQueriesTests, AReloadThatCannotReadTheCacheKeepsWhatWasThere) {
  const struct {
    const char* Name;
    // Takes both the rig and the cache path, because one row breaks the state and the other breaks
    // the file.
    std::function<void(LoopRig&, const std::filesystem::path&)> Break;
    CommandError Error;
  } cases[] = {
      {"no cache folder", [](LoopRig& rig, const std::filesystem::path&) { rig.State().ItemNames.CacheFolder.reset(); },
       {"OperationFailed", "Asset directory unavailable."}},
      {"a broken cache file",
       [](LoopRig&, const std::filesystem::path& cache) {
         TestFolder::WriteFile(MarketData::RegionalCachePath(cache, "NA"), "broken");
       },
       {"MarketData", "No usable regional cache."}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    PricedRig rig;
    row.Break(rig, rig.Cache());
    // Copied after Break, so the damage itself does not count as a change made by the reload.
    const Catalogue::ReferenceCatalogue catalogue = rig.State().Catalogue;
    const auto names = rig.State().ItemNames.Names;
    const Session::ActiveSession session = rig.State().Session;
    rig.Published().Clear();
    const auto refused = MarketPricesChanged(rig, "NA");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), row.Error);
    EXPECT_EQ(rig.State().Catalogue.MarketRows, catalogue.MarketRows);
    EXPECT_EQ(rig.State().Catalogue.Status, catalogue.Status);
    EXPECT_EQ(rig.State().Catalogue.BuffQuotes, catalogue.BuffQuotes);
    EXPECT_EQ(rig.State().ItemNames.Names, names);
    EXPECT_EQ(rig.State().Session, session);
    // Unlike a refused Configure, a refused reload publishes no snapshot.
    EXPECT_TRUE(rig.Published().Published().empty());
  }
}

}  // namespace
}  // namespace Tracking::WorkerLoop
