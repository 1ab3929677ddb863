// Shortcuts: accepted texts and the three refusal messages.

#include "Platform/Source/Shortcuts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Platform::Shortcuts {
namespace {

// Runs ParseShortcut over tables of texts, comparing either the parsed modifiers and key or the
// exact error message. The parsed key is a canonical name, and that name is what X11KeyName takes,
// so the last test feeds the output of one into the other. Spacing and letter case vary in the
// accepted texts, since several spellings must end in the same canonical form.
TEST(Shortcuts, AcceptedTexts) {
  struct Case {
    const char* Text;
    // Modifier bits first, 0 for none, then the canonical key: "Alt + 4" gives kAlt and "Digit4".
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
      {"Ctrl + [", {kControl, "BracketLeft"}},
      {"numpadadd", {0, "NumpadAdd"}},
      {"Shift+Menu", {kShift, "ContextMenu"}},
      {"CAPSLOCK", {0, "CapsLock"}},
  };
  for (const Case& c : cases) {
    const auto shortcut = ParseShortcut(c.Text);
    // Stops the test on a refusal, since the next line dereferences the result.
    ASSERT_TRUE(shortcut) << c.Text << ": " << shortcut.error();
    EXPECT_EQ(*shortcut, c.Expected) << c.Text;
  }
}

TEST(Shortcuts, Refusals) {
  const std::string report = " as a valid key for hotkey, if you feel like it should be, please report this to " +
                             std::string(kReportAddress);
  // Starts with the quote that closes the shortcut text; each row supplies the opening one.
  const std::string format =
      "\", an hotkey should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";
  struct Case {
    const char* Text;
    // An unknown key is quoted alone, without its spaces, while the other two messages repeat the
    // whole input as typed. That is why the " " row ends in two spaces: one from the message, one
    // from the input.
    std::string Message;
  };
  const Case cases[] = {
      {"Ctrl + Foo", "Couldn't recognize \"Foo\"" + report},
      {"Hyper+K", "Couldn't recognize \"Hyper\"" + report},
      {"F25", "Couldn't recognize \"F25\"" + report},
      {"F0", "Couldn't recognize \"F0\"" + report},
      // A lock modifier the X11 backend cannot grab is refused here, before it is saved.
      {"NumLock", "Couldn't recognize \"NumLock\"" + report},
      {"Ctrl + Num_Lock", "Couldn't recognize \"Num_Lock\"" + report},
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

// Whatever the parser accepts, the X11 backend can register: one key table serves both.
TEST(Shortcuts, EveryAcceptedKeyHasAnX11Keysym) {
  // Collects spellings the parser takes, not canonical names: "a" to "z", "0" to "9", and so on. A
  // key added to NamedKeys() is covered without a change here.
  std::vector<std::string> texts;
  for (const NamedKey& key : NamedKeys()) texts.emplace_back(key.Name);
  for (char c = 'a'; c <= 'z'; ++c) texts.emplace_back(1, c);
  for (char c = '0'; c <= '9'; ++c) texts.push_back("Numpad" + std::string(1, c));
  for (char c = '0'; c <= '9'; ++c) texts.emplace_back(1, c);
  for (int f = 1; f <= 24; ++f) texts.push_back("F" + std::to_string(f));
  for (const std::string& text : texts) {
    const auto shortcut = ParseShortcut("Ctrl+" + text);
    ASSERT_TRUE(shortcut) << text;
    // Looks up the parsed key, not the typed text: "k" reaches X11KeyName as "KeyK".
    EXPECT_TRUE(X11KeyName(shortcut->Key)) << text;
  }
  const struct {
    const char* Key;
    const char* X11;
  } rows[] = {{"KeyK", "k"}, {"Digit4", "4"}, {"F24", "F24"}, {"Numpad7", "KP_7"}, {"PageUp", "Page_Up"}};
  for (const auto& row : rows) EXPECT_EQ(X11KeyName(row.Key), row.X11);
  // "k" and "f9" are good input for the parser but not canonical names, so the lookup refuses
  // them; "F25" and "Numpad10" lie just past their ranges.
  for (const char* other : {"NumLock", "k", "f9", "Key", "F25", "Numpad10"}) EXPECT_FALSE(X11KeyName(other)) << other;
}

}  // namespace
}  // namespace Platform::Shortcuts
