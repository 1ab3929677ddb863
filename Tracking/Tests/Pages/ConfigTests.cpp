// Config: the default window preferences.

#include "Tracking/Source/Pages/Config.hpp"

#include <gtest/gtest.h>

namespace {

// The expected values are literals. The config reader's tests compare missing keys with the result
// of this same function, so a changed default would pass in those comparisons, while here it fails
// on the member concerned.
TEST(Config, DefaultWindowPreferences) {
  const Tracking::Config::WindowPreferences window = Tracking::Config::DefaultWindowPreferences();
  EXPECT_EQ(window.Shortcut, "");
  EXPECT_FALSE(window.SessionSound);
  EXPECT_FALSE(window.AlwaysOnTop);
  EXPECT_EQ(window.UiScale, 100);
  EXPECT_FALSE(window.CompanionEnabled);
  EXPECT_EQ(window.CompanionScale, 100);
  EXPECT_EQ(window.UiFont, "");
  EXPECT_TRUE(window.HudEnabled);
  EXPECT_EQ(window.HudPosition, "default");
  EXPECT_FALSE(window.HudDragging);
  EXPECT_EQ(window.HudOpacity, 100);
  EXPECT_FALSE(window.HudX.has_value());
  EXPECT_FALSE(window.HudY.has_value());
  EXPECT_FALSE(window.HudMonitor.has_value());
}

}  // namespace
