// OverlayScreenshotTests: pictures of the HUD (default and custom layout), the
// spot picker (both tabs) and the session report (full, and failed) in
// build/bin/artifacts, each checked to show more than one colour (a blank or
// unstyled window fails).

#include "Desktop/Tests/Run/OverlayHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

class OverlayScreenshotTests : public OverlayHarness {
 protected:
  void Expect(const std::string& name, Platform::Shell::Position probe, std::string_view colour) {
    Advance(50);
    // WebKit hands its frame to X some time after the page changed: under
    // load the first picture may still be the bare black root window.
    Shot shot;
    WaitUntil([&] {
      shot = Screenshot(name, probe);
      return shot.Colours > 1 && (colour.empty() || shot.Probe == colour);
    });
    EXPECT_GT(shot.Colours, 1u) << name;
    if (!colour.empty()) {
      EXPECT_EQ(shot.Probe, colour) << name;
    }
  }

  static HudSnapshot Busy(std::string revision) {
    auto hud = Hud(std::move(revision));
    hud.ZoneName = "Sunken Quarry";
    hud.ElapsedMilliseconds = "5025000";
    hud.KnownProfit = "35670000";
    hud.ProfitComplete = true;
    hud.ProfitPerHour = "18250000";
    hud.Trend.SilverPerHour = "18250000";
    hud.Trend.TrashPerHour = "1260";
    hud.Trend.SessionTrashPerHour = "1180";
    hud.Trend.Points.clear();
    for (int at = 1; at <= 40; ++at)
      hud.Trend.Points.push_back({std::to_string(at * 120000), std::to_string(14000000 + (at * 7919) % 13 * 400000)});
    hud.Loot.clear();
    for (uint32_t id = 1; id <= 8; ++id) {
      auto row = Row(100 + id, std::to_string(9000000 / id), std::to_string(id * 13));
      row.Tier = static_cast<uint8_t>(id % 6);
      row.Trash = id == 8;
      hud.Loot.push_back(row);
    }
    return hud;
  }

  // A sheet with every part: 17 rows, a drop and a grinding buff, and a graph.
  static Tracking::ReplyRecords::SavedSessionReport FullReport() {
    auto report = SampleReport(17, true, false);
    report.ClassName = "Archer";
    for (int at = 1; at <= 12; ++at)
      report.SilverPerHourGraph.push_back({std::to_string(at * 600000), std::to_string(11000000 + (at * 5003) % 9 * 600000)});
    return report;
  }
};

// The HUD's window is transparent and Xvfb composites nothing, so the probe
// reads the header frame, not the desktop behind the window.
TEST_F(OverlayScreenshotTests, TheHudInItsDefaultLayout) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenHud(Busy("1")));
    Expect("hud-default", {200, 70}, "");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(OverlayScreenshotTests, TheHudInItsCustomLayout) {
  const int code = RunPage([&](GtkShell&) {
    auto custom = Busy("1");
    custom.Config.Window.HudPosition = "custom";
    Reply("read_hud", Json(custom));
    Reply("ReadUiAssets", R"({"Fonts":[]})");
    auto window = HudWindow();
    window.Width = 602;
    ASSERT_TRUE(Open(window, {100, 60}));
    ASSERT_TRUE(Shown("1"));
    Expect("hud-custom", {200, 70}, "");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(OverlayScreenshotTests, TheSpotPickerInBothTabs) {
  const int code = RunPage([&](GtkShell&) {
    Tracking::ReplyRecords::CatalogueReply catalogue{.Status = "Ready."};
    const char* damage[] = {"human", "monster", "sylvan", "demiHuman", "frontier", "spectral"};
    for (int at = 0; at < 6; ++at) {
      auto spot = Spot("spot-" + std::to_string(at), "Hunting ground " + std::to_string(at + 1), "Region " +
                       std::to_string(at % 3), "grinding");
      spot.MonsterDamageType = damage[at];
      for (uint32_t id = 1; id <= static_cast<uint32_t>(6 + at * 3); ++id) spot.LootPreview.push_back(Row(700 + id, std::nullopt));
      catalogue.Spots.push_back(spot);
    }
    catalogue.Spots.push_back(Spot("coast", "Pearl Coast", "Fishing", "gathering"));
    catalogue.Spots.push_back(Spot("grove", "Mossy Grove", "Logging", "gathering"));
    ASSERT_TRUE(OpenSpots(catalogue));
    ASSERT_TRUE(PageShows("return document.querySelectorAll('.ZoneButton').length;", "7"));
    Expect("spots-grinding", {6, 120}, "#35353a");
    Run("document.getElementById('GatheringTab').click()");
    Expect("spots-gathering", {6, 120}, "#35353a");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(OverlayScreenshotTests, TheReportWithBuffsAndGraph) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenReport(FullReport(), "%73%31", 950));
    ASSERT_TRUE(TextIs("ReportPlayer", "Lv.62 Venk"));
    Expect("report-full", {6, 120}, "#35353a");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(OverlayScreenshotTests, TheReportThatFailed) {
  const int code = RunPage([&](GtkShell&) {
    Refuse("read_saved_report", "UnknownSession", "Unknown saved session.");
    ASSERT_TRUE(OpenReportWindow());
    ASSERT_TRUE(TextIs("ReportError", "Unknown saved session."));
    Expect("report-failed", {6, 120}, "#35353a");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
