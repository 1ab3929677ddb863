// Shortcuts: accepted texts and the three refusal messages.

#include "Platform/Source/Shortcuts.hpp"

#include <gtest/gtest.h>

namespace Platform::Shortcuts {
namespace {

TEST(Shortcuts, AcceptedTexts) {
  struct Case {
    const char* Text;
    Shortcut Expected;
  };
  const Case cases[] = {
      {"K", {0, "KeyK"}},
      {"Shift + Alt + K", {kShift | kAlt, "KeyK"}},
      {"ctrl+shift+f9", {kControl | kShift, "F9"}},
      {"CommandOrControl+Space", {kControl, "Space"}},
      {"Super + F24", {kSuper, "F24"}},
      {"Alt + 4", {kAlt, "Digit4"}},
      {"Ctrl + Numpad7", {kControl, "Numpad7"}},
      {" Control +  ArrowUp ", {kControl, "ArrowUp"}},
      {"Shift+KeyQ", {kShift, "KeyQ"}},
      {"Alt + -", {kAlt, "Minus"}},
  };
  for (const Case& c : cases) {
    const auto shortcut = ParseShortcut(c.Text);
    ASSERT_TRUE(shortcut) << c.Text << ": " << shortcut.error();
    EXPECT_EQ(*shortcut, c.Expected) << c.Text;
  }
}

TEST(Shortcuts, Refusals) {
  const std::string report = " as a valid key for hotkey, if you feel like it should be, please report this to " +
                             std::string(kReportAddress);
  const std::string format =
      "\", an hotkey should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";
  struct Case {
    const char* Text;
    std::string Message;
  };
  const Case cases[] = {
      {"Ctrl + Foo", "Couldn't recognize \"Foo\"" + report},
      {"Hyper+K", "Couldn't recognize \"Hyper\"" + report},
      {"F25", "Couldn't recognize \"F25\"" + report},
      {"F0", "Couldn't recognize \"F0\"" + report},
      {"Ctrl++K", "Found empty token while parsing hotkey: Ctrl++K"},
      {"Ctrl + K +", "Found empty token while parsing hotkey: Ctrl + K +"},
      {" ", "Found empty token while parsing hotkey:  "},
      {"K + Ctrl", "Invalid hotkey format: \"K + Ctrl" + format},
      {"Ctrl + K + L", "Invalid hotkey format: \"Ctrl + K + L" + format},
      {"Ctrl + Shift", "Invalid hotkey format: \"Ctrl + Shift" + format},
  };
  for (const Case& c : cases) {
    const auto shortcut = ParseShortcut(c.Text);
    ASSERT_FALSE(shortcut) << c.Text;
    EXPECT_EQ(shortcut.error(), c.Message) << c.Text;
  }
}

}  // namespace
}  // namespace Platform::Shortcuts
