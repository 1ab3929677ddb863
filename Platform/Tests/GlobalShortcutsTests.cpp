// GlobalShortcutsTests: shortcut texts, the auto-repeat filter, and registration
// with keybinder on a private X server.

#include "Platform/Source/GlobalShortcuts.hpp"

#include "Platform/Tests/TestDisplay.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

namespace Platform::GlobalShortcuts {
namespace {

// Covers the way from a typed shortcut text to a registered global key: the text is parsed into a
// Shortcut, which gives the accelerator text, and a filter keeps a held key from counting twice.
// Registration is tried first on the in-memory fake and then on keybinder, and both must refuse a
// shortcut that is already registered.
TEST(GlobalShortcutsTests, ParsesTheSettingsText) {
  auto parsed = ParseShortcut("Ctrl+Alt+F9");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (Shortcut{.Ctrl = true, .Alt = true, .Key = "F9"}));
  EXPECT_EQ(AcceleratorText(*parsed), "<Ctrl><Alt>F9");
  EXPECT_EQ(AcceleratorText(*ParseShortcut("shift+Super+A")), "<Shift><Super>a");
  EXPECT_EQ(AcceleratorText(*ParseShortcut("Space")), "space");
  EXPECT_EQ(AcceleratorText(*ParseShortcut("Ctrl+Numpad7")), "<Ctrl>KP_7");
  // Each text breaks one rule: empty, no key after a modifier, a modifier given twice, an unknown
  // modifier, a function key out of range, an unknown key name, two keys.
  for (const char* bad : {"", "Ctrl+", "Ctrl+Ctrl+A", "Hyper+A", "Ctrl+F25", "Ctrl+Wat", "A+B"}) {
    EXPECT_FALSE(ParseShortcut(bad)) << bad;
  }
  EXPECT_EQ(ParseShortcut("Ctrl+Wat").error().Text, "The shortcut \"Ctrl+Wat\" is not valid.");
}

TEST(GlobalShortcutsTests, HoldingAKeyTogglesOnce) {
  RepeatFilter filter;
  // Press, three auto-repeats, release, press again.
  EXPECT_TRUE(filter.Press());
  EXPECT_FALSE(filter.Press());
  EXPECT_FALSE(filter.Press());
  EXPECT_FALSE(filter.Press());
  // Only the release that ends a press counts; it also rearms the filter, so the next Press is
  // true again.
  EXPECT_TRUE(filter.Release());
  EXPECT_FALSE(filter.Release());
  EXPECT_TRUE(filter.Press());
}

TEST(GlobalShortcutsTests, FakeServiceRegistersEachShortcutOnce) {
  FakeGlobalShortcuts service;
  const Shortcut f9{.Key = "F9"};
  ASSERT_TRUE(service.Register(f9));
  EXPECT_FALSE(service.Register(f9));
  EXPECT_TRUE(service.IsRegistered(f9));
  ASSERT_TRUE(service.Unregister(f9));
  EXPECT_FALSE(service.Unregister(f9));
}

TEST(GlobalShortcutsTests, KeybinderRegistersOnX11) {
  const auto screen = Testing::UseTestScreen("1024x768x24");
  ASSERT_FALSE(screen) << *screen;
  // GTK connects to the display here, so the test screen has to be up first.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  KeybinderShortcuts service([](const Shortcut&, ShortcutState) {});
  const Shortcut shortcut = *ParseShortcut("Ctrl+Alt+F9");
  ASSERT_TRUE(service.Register(shortcut));
  EXPECT_TRUE(service.IsRegistered(shortcut));
  EXPECT_FALSE(service.Register(shortcut));
  ASSERT_TRUE(service.Unregister(shortcut));
  EXPECT_FALSE(service.IsRegistered(shortcut));
}

}  // namespace
}  // namespace Platform::GlobalShortcuts
