// MainWindowScreenshotTests: pictures of the main window's views and dialogs in
// build/bin/artifacts, each checked to show the window's colour behind the
// body and more than one colour (a blank or unstyled window fails).

#include "Desktop/Tests/Run/MainWindowHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

// Drives the main page through its tabs, editors and dialogs and takes a named picture at each
// stop. Busy builds the snapshot both tests start from; it goes in as the scripted tracker reply,
// and the page counts as open once it shows revision 2. Every step leaves the page where the next
// click expects it, so the order of the steps matters. A failed ASSERT ends only the body given to
// RunPage, and the exit code is still checked after it.
class MainWindowScreenshotTests : public MainWindowHarness {
 protected:
  // Both checks are EXPECTs, so a bad picture is reported under its name and the later ones are
  // still taken.
  void Expect(const std::string& name) {
    Advance(50);
    const Shot shot = Screenshot(name);
    EXPECT_EQ(shot.Probe, "#35353a") << name;
    EXPECT_GT(shot.Colours, 1u) << name;
  }

  // A session with loot of every tier, a long name, a saved session and the buffs selected.
  static TrackingSnapshot Busy() {
    auto snapshot = Sample("2", TrackingPhase::Running);
    snapshot.Loot.clear();
    // Six rows with ids 100 to 105 and quantities 3, 43, 83, 123, 163 and 203; only tier 0 is
    // trash. The editor test clicks item 103, the row of tier 3.
    for (uint32_t tier = 0; tier <= 5; ++tier) {
      auto row = Frontend::SnapshotSamples::SampleRow(100 + tier);
      row.Trash = tier == 0;
      row.Tier = static_cast<uint8_t>(tier);
      row.Name = "Relic of tier " + std::to_string(tier);
      row.Quantity = std::to_string(3 + tier * 40);
      row.MarketPrice = "125000";
      snapshot.Loot.push_back(row);
    }
    snapshot.MonstersDefeated = "1284";
    snapshot.ProfitPerHour = "18250000";
    snapshot.KnownGross = "41000000";
    snapshot.KnownNet = "35670000";
    snapshot.KnownProfit = "35670000";
    // Added to the history the sample already has. The replace-session step finds this card by the
    // id "saved-2".
    snapshot.History.push_back({"saved-2", "2024-05-01T12:30:00Z", "Sunken Quarry", "7200000", "monster", std::nullopt});
    return snapshot;
  }
};

TEST_F(MainWindowScreenshotTests, EveryTabAndSettingsPanel) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Busy()));
    Expect("main-session");
    Run("document.getElementById('HistoryTab').click()");
    Expect("main-history");
    Run("document.getElementById('SettingsTab').click()");
    // The names are spliced into element ids, so they must match the page's spelling: "Hud" clicks
    // HudSettingsTab and names the picture main-settings-Hud.
    for (const char* panel : {"Profile", "Market", "General", "Hud", "Network", "Logs"}) {
      Run(std::string("document.getElementById('") + panel + "SettingsTab').click()");
      Expect(std::string("main-settings-") + panel);
    }
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MainWindowScreenshotTests, TheEditorsAndEveryDialog) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = Busy();
    snapshot.SelectedBuffIds = {"velsorn-30"};
    snapshot.SelectedBuffs = {[] {
      Tracking::PageRecords::BuffSummary buff;
      buff.Id = "velsorn-30";
      buff.Name = "Castle blessing";
      buff.Category = "event";
      buff.Rate = "10";
      buff.CostSource = "none";
      return buff;
    }()};
    Tracking::ReplyRecords::CatalogueReply catalogue{.Status = "Ready."};
    // Ids buff-0 to buff-4 are elixirs and buff-5 to buff-8 food, which makes the nine tiles
    // awaited below.
    for (int i = 0; i < 9; ++i) {
      Tracking::PageRecords::BuffSummary buff;
      buff.Id = "buff-" + std::to_string(i);
      buff.Name = "Elixir " + std::to_string(i);
      buff.Category = i < 5 ? "elixirs" : "food";
      buff.DurationMilliseconds = "5400000";
      buff.CostPerUse = "2500000";
      buff.CostSource = "market";
      catalogue.Buffs.push_back(buff);
    }
    ScriptMainWindow(snapshot);
    // Must follow ScriptMainWindow, which scripts an empty catalogue for the same command, and
    // precede Open, after which the page reads it. OpenMain does both at once and leaves no room
    // for this.
    Reply("read_catalogue", Tracking::SnapshotJson::RecordJson(catalogue));
    Reply("ReadLegalNotices", R"("Dravel licence\n\nMIT License\n\nCopyright (c) 2026 The Dravel developers")");
    ASSERT_TRUE(Open() && Shown("2"));
    Click(".LootSlot[data-item-id='103']", 3);
    ASSERT_TRUE(PageShows("return document.getElementById('LootEdit').hidden;", "false"));
    Expect("main-loot-editor");
    Keys("Escape");
    Click("#MonsterCountLabel");
    // A missing editor counts as hidden, so the wait goes on until it exists and is shown.
    ASSERT_TRUE(PageShows("return document.getElementById('MonsterEditor')?.hidden ?? true;", "false"));
    Expect("main-monster-editor");
    Keys("Escape");
    Click("#BuffsButton");
    ASSERT_TRUE(PageShows("return document.querySelectorAll('#BuffsDialog .BuffTile').length;", "9"));
    Expect("main-grinding-buffs");
    Click("#DropBuffsButton");
    ASSERT_TRUE(PageShows("return document.querySelectorAll('#DropBuffsDialog .BuffTile').length;", "1"));
    Expect("main-drop-buffs");
    Keys("Escape");
    Click("#HistoryTab");
    Click(".HistoryCard[data-id='saved-2'] .HistoryMenuButton");
    Click("#HistoryMenu [data-action='load']");
    ASSERT_TRUE(PageShows("return document.getElementById('ReplaceSessionDialog').open;", "true"));
    Expect("main-replace-session");
    Click("#ReplaceSessionDialog [data-action='cancel']");
    Click("#SettingsTab");
    Click("#OpenLegalNotices");
    ASSERT_TRUE(TextIs("LegalNoticesText", "Dravel licence\n\nMIT License\n\nCopyright (c) 2026 The Dravel developers"));
    Expect("main-notices");
    Click("#CloseLegalNotices");
    Click("#MarketSettingsTab");
    // The dialog is brought up by the host's event alone; no refresh is asked for.
    ASSERT_TRUE(Emit("market-status", R"({"Region":"NA","Phase":"Downloading","Revision":"1","ItemCount":0,)"
                                      R"("UpdatedAt":null,"Message":"Downloading regional prices…"})"));
    ASSERT_TRUE(PageShows("return document.getElementById('MarketLoading').open;", "true"));
    Expect("main-market-loading");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
