// SnapshotJson: each record written byte for byte against a small fixture,
// and the forms of absent values, wide numbers and escapes.

#include "Tracking/Source/Pages/SnapshotJson.hpp"

#include "Tracking/Tests/Json/RecordTestSupport.hpp"

#include <gtest/gtest.h>

namespace Tracking::SnapshotJson {
namespace {

using Logic::TrackingPhases::TrackingPhase;
using PageRecords::LootRow;
using RecordTestSupport::ReadFixture;
using SnapshotRecords::HudSnapshot;
using SnapshotRecords::TrackingSnapshot;

// The largest 64-bit number squared, 18446744073709551615 times itself. It needs 128 bits, so
// neither a 64-bit integer nor a double could carry it exactly; the records hold it as text.
constexpr const char* kMaxU128Square = "340282366920938463426481119284349108225";

// Used whole in TrackingSnapshot.json and SavedSessionReport.json, and its Window in
// HudSnapshot.json, so a change here can need all three fixtures changed.
Config::TrackingConfig FixtureConfig() {
  Config::TrackingConfig config;
  config.Window.AlwaysOnTop = true;
  config.ProfileName = "Ilvar";
  config.ProfileLevel = 61;
  config.ClassName = "Seraph";
  config.Specialization = "Solemn";
  config.Region = "EU";
  config.FamilyFame = 1200;
  config.ValuePack = true;
  config.PersistentSession = true;
  return config;
}

// Goes into the TrackingSnapshot, CatalogueReply and SavedSessionReport fixtures. The quotes in
// Name have to be escaped in each.
PageRecords::BuffSummary FixtureBuff() {
  PageRecords::BuffSummary buff;
  buff.Id = "elixir";
  buff.Name = "Elixir of \"Haste\"";
  buff.Category = "Elixir";
  buff.IconKey = "ab12";
  buff.DurationMilliseconds = "900000";
  buff.CostSource = "Price unavailable in selected region";
  buff.CostRegion = "EU";
  buff.Rate = "2.5";
  return buff;
}

// Quantity and UnitPrice are both the largest 64-bit number and Gross is their product, the widest
// that two such factors can give. The newline and backslash in Name test escaping.
LootRow PricedTrashRow() {
  LootRow row;
  row.Category = "Trash";
  row.Trash = true;
  // Zero is set explicitly here, while UnpricedRow leaves Tier alone, so the fixture covers both.
  row.Tier = 0;
  row.ItemId = 4294967295u;
  row.Name = "Line\nBreak \\ back";
  row.Quantity = "18446744073709551615";
  row.UnitPrice = "18446744073709551615";
  row.DefaultUnitPrice = "18446744073709551615";
  row.HasPriceOverride = true;
  row.VendorPrice = "20";
  row.Gross = kMaxU128Square;
  return row;
}

// Sets no price and no Gross, so the absent values of a row appear in the fixtures beside the
// filled ones.
LootRow UnpricedRow() {
  LootRow row;
  row.ItemId = 12;
  row.IconKey = "cd34";
  row.Quantity = "3";
  return row;
}

TrackingSnapshot FixtureSnapshot() {
  TrackingSnapshot snapshot;
  snapshot.AutoSpotEnabled = true;
  snapshot.AutoSpotStatus = "Manual spot selection.";
  snapshot.ZoneName = "Quarry";
  snapshot.Activity = "grinding";
  snapshot.SelectedBuffIds = {"elixir"};
  snapshot.SelectedBuffs = {FixtureBuff()};
  snapshot.Revision = "7";
  snapshot.Phase = TrackingPhase::Recovering;
  snapshot.Recovery = PageRecords::RecoverySnapshot{120, "Capture heartbeat lost.", false};
  snapshot.SessionId = "0b6c";
  snapshot.ElapsedMilliseconds = "60000";
  snapshot.Loot = {PricedTrashRow(), UnpricedRow()};
  snapshot.MonstersDefeated = "40";
  snapshot.MonsterCountSource = "Trash pickups";
  snapshot.KnownGross = kMaxU128Square;
  snapshot.KnownNet = "0";
  snapshot.KnownBuffCost = "1500";
  snapshot.KnownProfit = "-1500";
  snapshot.Trend.SilverPerHour = "-90000";
  snapshot.Trend.SessionTrashPerHour = "120";
  snapshot.Trend.Points = {{"60000", "-90000"}};
  // The fifth member is left without a value, so a history entry with a gap is covered too.
  snapshot.History = {{"s-1", "12/18/2026, 2:07:33 PM", "Quarry", "0", std::nullopt, "ef56"}};
  snapshot.Config = FixtureConfig();
  snapshot.PreferenceStorageError = "Preferences are \u00e9 locked.";
  snapshot.AssetStatus = "Using bundled item names and on-demand icons.";
  return snapshot;
}

TEST(SnapshotJson, TrackingSnapshotFixture) {
  const std::string fixture = ReadFixture("TrackingSnapshot.json");
  // An empty fixture stops the test here, before the comparison prints the whole snapshot as a
  // difference.
  ASSERT_FALSE(fixture.empty());
  const std::string text = RecordJson(FixtureSnapshot());
  EXPECT_EQ(text, fixture);
  EXPECT_TRUE(text.starts_with(R"({"AutoSpotEnabled":)"));
  EXPECT_TRUE(text.ends_with(R"("AssetStatus":"Using bundled item names and on-demand icons."})"));
  // The name of the priced row holds a real newline, so this also shows that it was escaped and
  // the text stays on one line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(SnapshotJson, HudSnapshotFixture) {
  HudSnapshot hud;
  hud.Revision = "1";
  hud.Activity = "gathering";
  hud.ElapsedMilliseconds = "0";
  hud.KnownProfit = "0";
  hud.ProfitComplete = true;
  hud.Config.Window = FixtureConfig().Window;
  const std::string fixture = ReadFixture("HudSnapshot.json");
  ASSERT_FALSE(fixture.empty());
  const std::string text = RecordJson(hud);
  EXPECT_EQ(text, fixture);
  // Recovery, Points and Loot were not set above: an absent record is written as null, an empty
  // list as [].
  EXPECT_NE(text.find(R"("Recovery":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("Points":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("Loot":[])"), std::string::npos);
}

TEST(SnapshotJson, CatalogueAndReportFixtures) {
  PageRecords::SpotEntry spot;
  spot.Id = "quarry";
  spot.Name = "Quarry";
  spot.Activity = "grinding";
  spot.Category = "Field";
  spot.ItemKeys = {"1001:0", "1002:3"};
  spot.LootPreview = {UnpricedRow()};
  const ReplyRecords::CatalogueReply catalogue{
      {spot}, {FixtureBuff()}, "Reference data loaded; regional refresh is available."};
  EXPECT_EQ(RecordJson(catalogue), ReadFixture("CatalogueReply.json"));

  ReplyRecords::SavedSessionReport report;
  report.Session = FixtureSnapshot();
  report.ProfileName = "Ilvar";
  report.ClassName = "Seraph";
  report.Specialization = "Solemn";
  report.DateLabel = "12/18/2026, 2:07:33 PM";
  report.Buffs = {FixtureBuff()};
  const std::string text = RecordJson(report);
  EXPECT_EQ(text, ReadFixture("SavedSessionReport.json"));
  // The search text begins with the quote, so ProfileLevel, which is 61 in the session's config,
  // cannot match; a separate Level key has to be null.
  EXPECT_NE(text.find(R"("Level":null)"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("SilverPerHourGraph":[]})"));
}

TEST(SnapshotJson, CompanionEntries) {
  struct Case {
    PageRecords::LootPreviewItem Item;
    const char* Text;
  };
  // ItemId is a bare number, while Quantity, UnitPrice and Gross are strings. An absent price is
  // null, but an empty IconKey stays an empty string.
  const Case cases[] = {
      {{7, "key", "2", "150", "300", true},
       R"({"ItemId":7,"IconKey":"key","Quantity":"2","UnitPrice":"150","Gross":"300","Rare":true})"},
      {{4294967295u, "", "1", std::nullopt, std::nullopt, false},
       R"({"ItemId":4294967295,"IconKey":"","Quantity":"1","UnitPrice":null,"Gross":null,"Rare":false})"},
  };
  for (const Case& c : cases) {
    std::string out;
    Json::Writer writer(out);
    WriteLootPreviewItem(writer, c.Item);
    EXPECT_EQ(out, c.Text);
  }
}

}  // namespace
}  // namespace Tracking::SnapshotJson
