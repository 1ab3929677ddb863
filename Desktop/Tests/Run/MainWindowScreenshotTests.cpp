// MainWindowScreenshotTests: pictures of the main window's views and dialogs in
// build/bin/artifacts, each checked to show the window's colour behind the
// body and more than one colour (a blank or unstyled window fails).

#include "Desktop/Tests/Run/MainWindowHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

class MainWindowScreenshotTests : public MainWindowHarness {
 protected:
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
    for (const char* panel : {"Profile", "Market", "General", "Hud", "Network", "Logs"}) {
      Run(std::string("document.getElementById('") + panel + "SettingsTab').click()");
      Expect(std::string("main-settings-") + panel);
    }
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
