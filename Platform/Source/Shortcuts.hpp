#pragma once
// Shortcuts: the parser of the global shortcut's texts ("Ctrl + Shift + K",
// "Alt+F9"): modifiers first, then exactly one main key, tokens joined by
// "+" with optional blanks, names compared without regard to case. The
// global-shortcut service registers what it returns; the settings check
// calls it before a shortcut is saved. Pure; any thread.
//
//   auto shortcut = ParseShortcut("Shift + Alt + K");  // {Shift|Alt, "KeyK"}
//   if (!shortcut) return Fail("InvalidShortcut", shortcut.error());
//
// Refusals (the text is the message, shown to the user as it stands):
//   Couldn't recognize "Foo" as a valid key for hotkey, if you feel like it
//     should be, please report this to <address>
//   Found empty token while parsing hotkey: Ctrl++K
//   Invalid hotkey format: "K + Ctrl", an hotkey should have the modifiers
//     first and only one main key, for example: "Shift + Alt + K"

#include "Logic/Source/Expected.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Platform::Shortcuts {

enum Modifier : uint8_t {
  kShift = 1,
  kControl = 2,
  kAlt = 4,
  kSuper = 8,
};

struct Shortcut {
  uint8_t Modifiers = 0;  // Modifier bits.
  std::string Key;        // Canonical name: "KeyK", "Digit4", "F9", "Space", "ArrowUp", ...

  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// A named key: its canonical name and the X11 keysym that registers it.
struct NamedKey {
  std::string_view Name;  // "PageUp"
  std::string_view X11;   // "Page_Up"
};

// Every named key. The parser accepts exactly these (besides letters,
// digits, F1 to F24 and the numpad digits), and the X11 backend registers
// exactly what the parser accepts: a key without a keysym the backend can
// grab (NumLock, a lock modifier) is refused before it is ever saved.
std::span<const NamedKey> NamedKeys();

// The X11 keysym name of a canonical key ("KeyK" is "k", "Digit4" "4",
// "F9" "F9", "Numpad7" "KP_7", "PageUp" "Page_Up"); none for any other text.
std::optional<std::string> X11KeyName(std::string_view key);

// Where the unknown-key message asks users to report a key we lack.
inline constexpr std::string_view kReportAddress = "https://dravel.example/issues";

// Parses a non-empty shortcut text; the error is the message for the user.
[[nodiscard]] Logic::Expected<Shortcut, std::string> ParseShortcut(std::string_view text);

}  // namespace Platform::Shortcuts
