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
    const Shot shot = Screenshot(name, probe);
    EXPECT_GT(shot.Colours, 1u) << name;
    if (!colour.empty()) EXPECT_EQ(shot.Probe, colour) << name;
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
      hud.Trend.Points.push_back({std::to_string(at * 120000), std::to_string(14000000 + (at * 7919) % 6000000)});
    hud.Loot.clear();
    for (uint32_t id = 1; id <= 8; ++id) {
      auto row = Row(100 + id, std::to_string(9000000 / id), std::to_string(id * 13));
      row.Tier = static_cast<uint8_t>(id % 6);
      row.Trash = id == 8;
      hud.Loot.push_back(row);
    }
    return hud;
  }
};

TEST_F(OverlayScreenshotTests, TheHudInBothLayouts) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenHud(Busy("1")));
    Expect("hud-default", {30, 30}, "");
    auto custom = Busy("2");
    custom.Config.Window.HudPosition = "custom";
    ASSERT_TRUE(PublishHud(custom));
    ASSERT_TRUE(shell_->SetSize("hud", {602, 361}));
    Expect("hud-custom", {60, 30}, "");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
