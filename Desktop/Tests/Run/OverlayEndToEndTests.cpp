// OverlayEndToEndTests: the HUD, the spot picker and the session report on
// the real program under the test Xvfb: the real tracking worker and the
// stand-in capture worker, the real command table and windows, real input.
// A pickup reaches the HUD, the main window's spot button opens the picker
// on the built-in world's spots and a choice closes it, and a saved
// session's details open its report at the height the host keeps for it.

#include "Desktop/Source/Run/DesktopRun.hpp"
#include "Desktop/Source/Windows/WindowCommands.hpp"

#include "Desktop/Tests/Run/PageDriver.hpp"
#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace Desktop::Testing {
namespace {

using Logic::TrackingPhases::TrackingPhase;
using Tracking::PageRecords::LootRow;

class OverlayEndToEndTests : public ProgramShellFixture {
 protected:
  Platform::GtkShell::GtkShellConfig Config() { return ProgramConfig(); }

  static Tracking::Catalogue::ReferenceCatalogue World() {
    Platform::TestFolder::TestFolder cache;
    EXPECT_TRUE(Tracking::EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(cache.Path()));
    return Tracking::Catalogue::LoadReferenceCatalogue(cache.Path(), "NA");
  }

  // The stand-in worker's pickups after a Start: `count` items of the
  // built-in world that are not trash, the first `count` by id, one each.
  std::vector<uint32_t> WriteHunt(size_t count) {
    const auto world = World();
    std::vector<uint32_t> ids;
    for (const auto& [id, row] : world.MarketRows)
      if (!Tracking::Catalogue::IsTrashItem(world, id)) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    EXPECT_GE(ids.size(), count);
    ids.resize(std::min(count, ids.size()));
    std::ofstream file(harness.Folder / "scenario.jsonl");
    for (size_t at = 0; at < ids.size(); ++at) {
      file << R"({"Action":"Pickup","Entries":[{"ItemId":)" << ids[at] << R"(,"Quantity":")" << at + 1
           << R"("}],"DelayMilliseconds":30})" << "\n";
    }
    return ids;
  }

  // Starts the hunt from the main window and waits until every pickup is in.
  bool Hunt(PageDriver& main, size_t count) {
    main.Click("#PlayButton");
    return WaitUntil([&] {
      auto read = Send(Tracking::Requests::Read{});
      return read && read->Loot.size() == count;
    }, std::chrono::seconds(30));
  }
};

TEST_F(OverlayEndToEndTests, APickupReachesTheRealHud) {
  const auto items = WriteHunt(3);
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    ASSERT_TRUE(WaitUntil([&] {
      auto facts = gtk.Facts("hud");
      return facts && facts->Mapped;
    })) << "the HUD was not revealed";
    PageDriver main(gtk, "main");
    PageDriver hud(gtk, "hud");
    EXPECT_EQ(hud.Text("HudSilver"), R"("0")");
    ASSERT_TRUE(Hunt(main, items.size()));
    const auto read = Send(Tracking::Requests::Read{});
    ASSERT_TRUE(read);
    // The slots hold the session's items, the most valuable first, and the total its profit.
    std::string money = read->KnownProfit;
    for (int at = static_cast<int>(money.size()) - 3; at > 0; at -= 3) money.insert(static_cast<size_t>(at), ",");
    EXPECT_TRUE(hud.TextIs("HudSilver", money)) << hud.Text("HudSilver");
    EXPECT_TRUE(hud.PageShows("return Array.from(document.querySelectorAll('#HudSecondary .HudSlot'))"
                              ".filter((s) => s.dataset.itemId).length;", std::to_string(items.size())));
    for (const uint32_t id : items) {
      EXPECT_EQ(hud.Page("return document.querySelector('#HudSecondary .HudSlot[data-item-id=\"" + std::to_string(id) +
                         "\"]') !== null;"), "true") << id;
    }
    EXPECT_EQ(hud.Property("HudStatus", "dataset.status"), R"("running")");
    // Xvfb composites nothing, so the transparency is checked where the page sets it.
    EXPECT_EQ(hud.Page("return [getComputedStyle(document.documentElement).backgroundColor,"
                       " getComputedStyle(document.body).backgroundColor];"),
              R"x(["rgba(0, 0, 0, 0)","rgba(0, 0, 0, 0)"])x");
    Screenshot("hud-end-to-end");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(OverlayEndToEndTests, TheSpotButtonOpensThePickerAndAChoiceClosesIt) {
  const auto world = World();
  std::vector<std::string> grinding;
  for (const auto& spot : world.Spots)
    if (spot.Activity == "grinding") grinding.push_back(spot.Name);
  ASSERT_GE(grinding.size(), 2u);
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    PageDriver main(gtk, "main");
    main.Click("#ChooseGrindSpot");
    ASSERT_TRUE(WaitUntil([&] {
      auto facts = gtk.Facts("spots");
      return facts && facts->Mapped;
    })) << "the spot picker was not revealed";
    PageDriver spots(gtk, "spots");
    // "Auto", then the built-in world's grinding spots in catalogue order.
    std::string names = R"(["Auto")";
    for (const auto& name : grinding) names += "," + Js(name);
    names += "]";
    EXPECT_TRUE(spots.PageShows(
        "return Array.from(document.querySelectorAll('#ZoneList .SpotName'), (n) => n.textContent);", names));
    Screenshot("spots-end-to-end");
    spots.Click(".ZoneButton:not([data-auto])");
    ASSERT_TRUE(WaitUntil([&] { return !gtk.Facts("spots"); })) << "the spot picker stayed open";
    EXPECT_TRUE(main.TextIs("GrindSpot", grinding.front()));
    const auto read = Send(Tracking::Requests::Read{});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ZoneName, grinding.front());
  });
  EXPECT_EQ(code, 0);
}

TEST_F(OverlayEndToEndTests, ASavedSessionsDetailsOpenItsReportAtTheHostsHeight) {
  const auto items = WriteHunt(17);
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    PageDriver main(gtk, "main");
    ASSERT_TRUE(Hunt(main, 17));
    main.Click("#PlayButton");
    ASSERT_TRUE(main.PageShows("return document.getElementById('SaveButton').disabled;", "false"));
    main.Click("#SaveButton");
    ASSERT_TRUE(WaitUntil([&] {
      auto read = Send(Tracking::Requests::Read{});
      return read && !read->History.empty();
    }));
    const auto saved = Send(Tracking::Requests::Read{});
    ASSERT_TRUE(saved);
    const std::string id = saved->History.front().Id;
    main.Click("#HistoryTab");
    ASSERT_TRUE(main.PageShows("return document.querySelectorAll('.HistoryCard').length > 0;", "true"));
    main.Click(".HistoryCard[data-id='" + id + "'] .HistoryDetails");
    ASSERT_TRUE(WaitUntil([&] {
      auto facts = gtk.Facts("report");
      return facts && facts->Mapped;
    })) << "the report was not revealed";
    PageDriver report(gtk, "report");
    ASSERT_TRUE(report.PageShows("return document.querySelectorAll('#ReportLoot .LootSlot').length;", "17"));
    // 17 rows: three rows of loot (595), no buffs, and the session's rate graph
    // when the tracker sampled one while the hunt ran (180 more).
    const bool graph = report.Page("return document.getElementById('ReportTrend').hidden;") == "false";
    const int expected = 595 + (graph ? 180 : 0);
    EXPECT_EQ(report.Page("return document.documentElement.style.getPropertyValue('--report-loot-height');"),
              R"("208px")");
    EXPECT_EQ(*gtk.OuterSize("report"), (Platform::Shell::Size{534, static_cast<uint32_t>(expected + 8)}));
    double height = 0;
    {
      auto placement = harness.Services->Get<WindowCommands::ReportPlacement>()->Height.Lock();
      ASSERT_TRUE(placement);
      height = placement->Value();
    }
    EXPECT_EQ(height, expected);
    EXPECT_EQ(report.Page("return Math.round(document.getElementById('ReportContent').getBoundingClientRect().bottom"
                          " - document.getElementById('Titlebar').getBoundingClientRect().top);"),
              std::to_string(expected));
    // The loot in loot order: all one tier and not trash, so the larger quantity (the later pickup) first.
    std::string order = "[";
    for (size_t at = items.size(); at-- > 0;) order += (at + 1 == items.size() ? "" : ",") + std::to_string(items[at]);
    order += "]";
    EXPECT_EQ(report.Page("return Array.from(document.querySelectorAll('#ReportLoot .LootSlot'), (s) => Number(s.dataset.itemId));"),
              order);
    Screenshot("report-end-to-end");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
