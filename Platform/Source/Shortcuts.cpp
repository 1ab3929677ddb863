// Shortcuts: token splitting, modifier and key names.

#include "Platform/Source/Shortcuts.hpp"

#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace Platform::Shortcuts {

namespace {

using Logic::Unexpected;

// Turns a typed hotkey such as "Alt+F9" into modifier bits and one canonical key name, and a
// canonical name into its X11 keysym name. ParseShortcut splits the text at each plus sign, then
// lower-cases the tokens in turn and looks each up first as a modifier, then as a key; the first
// refusal ends the parse with a message for the user. The lookups expect lower-case input, so
// callers fold case first. Both directions share the table of named keys and the check for
// numbered keys, so a name added there serves both.
std::string Lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, so a byte above 127 has to pass
  // through unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<uint8_t> ModifierOf(std::string_view lower) {
  // Several spellings share one bit: "meta" and "cmd" both give kSuper, while the either-or
  // spellings such as "cmdorctrl" give kControl.
  static constexpr std::array<std::pair<std::string_view, uint8_t>, 12> kNames = {{
      {"shift", kShift},         {"ctrl", kControl},   {"control", kControl},
      {"alt", kAlt},             {"option", kAlt},     {"super", kSuper},
      {"meta", kSuper},          {"cmd", kSuper},      {"command", kSuper},
      {"cmdorctrl", kControl},   {"commandorcontrol", kControl}, {"cmdorcontrol", kControl},
  }};
  for (const auto& [name, bit] : kNames) {
    if (name == lower) return bit;
  }
  return std::nullopt;
}

// The canonical keys and their X11 keysyms: the one table of the parser and the backend.
constexpr std::array<NamedKey, 37> kNamedKeys = {{
    {"Space", "space"},       {"Enter", "Return"},          {"Tab", "Tab"},
    {"Backspace", "BackSpace"}, {"Escape", "Escape"},       {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},    {"ArrowLeft", "Left"},        {"ArrowRight", "Right"},
    {"Home", "Home"},         {"End", "End"},               {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"}, {"Insert", "Insert"},        {"Delete", "Delete"},
    {"Minus", "minus"},       {"Equal", "equal"},           {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"}, {"Semicolon", "semicolon"}, {"Quote", "apostrophe"},
    {"Backquote", "grave"},   {"Comma", "comma"},           {"Period", "period"},
    {"Slash", "slash"},       {"Backslash", "backslash"},   {"Pause", "Pause"},
    {"PrintScreen", "Print"}, {"ScrollLock", "Scroll_Lock"}, {"CapsLock", "Caps_Lock"},
    {"NumpadAdd", "KP_Add"},  {"NumpadSubtract", "KP_Subtract"}, {"NumpadMultiply", "KP_Multiply"},
    {"NumpadDivide", "KP_Divide"}, {"NumpadDecimal", "KP_Decimal"}, {"NumpadEnter", "KP_Enter"},
    {"ContextMenu", "Menu"},
}};

// Further lower-case spellings of named keys and their canonical names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kSpellings = {{
    {"return", "Enter"},  {"esc", "Escape"},       {"del", "Delete"},     {"up", "ArrowUp"},
    {"down", "ArrowDown"}, {"left", "ArrowLeft"},  {"right", "ArrowRight"}, {"-", "Minus"},
    {"=", "Equal"},       {",", "Comma"},          {".", "Period"},       {"/", "Slash"},
    {"\\", "Backslash"}, {";", "Semicolon"},      {"`", "Backquote"},    {"[", "BracketLeft"},
    {"]", "BracketRight"}, {"'", "Quote"},         {"menu", "ContextMenu"}, {"print", "PrintScreen"},
    {"apostrophe", "Quote"},
}};

std::optional<std::string> NumberedKey(std::string_view lower, std::string_view prefix, std::string_view name,
                                       unsigned first, unsigned last) {
  // One or two characters must follow the prefix; this also makes the index below valid and keeps
  // the number at 99 or less.
  if (!lower.starts_with(prefix) || lower.size() == prefix.size() || lower.size() > prefix.size() + 2)
    return std::nullopt;
  unsigned number = 0;
  for (const char c : lower.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  // A leading zero is refused so that each number has one spelling: "f01" fails here, while
  // "numpad0" passes because its zero stands alone.
  if (lower[prefix.size()] == '0' && lower.size() > prefix.size() + 1) return std::nullopt;
  if (number < first || number > last) return std::nullopt;
  return std::string(name) + std::to_string(number);
}

std::optional<std::string> KeyOf(std::string_view lower) {
  if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z')
    return "Key" + std::string(1, static_cast<char>(lower[0] - 'a' + 'A'));
  if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9') return "Digit" + std::string(lower);
  // "keyk" is cut to "k" and goes through the letter case above, giving "KeyK"; the inner call
  // gets a single letter, so it goes no deeper.
  if (lower.size() == 4 && lower.starts_with("key") && lower[3] >= 'a' && lower[3] <= 'z') return KeyOf(lower.substr(3));
  if (lower.size() == 6 && lower.starts_with("digit")) return KeyOf(lower.substr(5));
  if (auto key = NumberedKey(lower, "numpad", "Numpad", 0, 9)) return key;
  if (auto key = NumberedKey(lower, "f", "F", 1, 24)) return key;
  for (const NamedKey& key : kNamedKeys) {
    // The table holds canonical case, so its names are folded for the comparison: "PageUp" matches
    // "pageup".
    if (Lower(key.Name) == lower) return std::string(key.Name);
  }
  for (const auto& [spelling, canonical] : kSpellings) {
    if (spelling == lower) return std::string(canonical);
  }
  return std::nullopt;
}

std::string UnknownKey(std::string_view token) {
  return "Couldn't recognize \"" + std::string(token) +
         "\" as a valid key for hotkey, if you feel like it should be, please report this to " +
         std::string(kReportAddress);
}

std::string InvalidFormat(std::string_view text) {
  return "Invalid hotkey format: \"" + std::string(text) +
         "\", an hotkey should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";
}

// The tokens are views into the text, so they last only as long as the caller's characters. "Ctrl
// + K" gives "Ctrl" and "K"; an empty text gives one empty token.
std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    tokens.push_back(Trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) return tokens;
    // After a final plus, start equals the text's size; substr allows that and gives the empty
    // token that ParseShortcut refuses.
    start = plus + 1;
  }
}

}  // namespace

std::span<const NamedKey> NamedKeys() { return kNamedKeys; }

std::optional<std::string> X11KeyName(std::string_view key) {
  if (key.size() == 4 && key.starts_with("Key") && key[3] >= 'A' && key[3] <= 'Z')
    return std::string(1, static_cast<char>(key[3] - 'A' + 'a'));
  if (key.size() == 6 && key.starts_with("Digit") && key[5] >= '0' && key[5] <= '9') return std::string(key.substr(5));
  // NumberedKey reads lower case, so the key is folded for the call; comparing the result with the
  // original then refuses other casings: "f9" yields "F9", which differs.
  if (NumberedKey(Lower(key), "f", "F", 1, 24) == std::string(key)) return std::string(key);
  if (NumberedKey(Lower(key), "numpad", "Numpad", 0, 9) == std::string(key)) return "KP_" + std::string(key.substr(6));
  for (const NamedKey& named : kNamedKeys) {
    if (named.Name == key) return std::string(named.X11);
  }
  return std::nullopt;
}

Logic::Expected<Shortcut, std::string> ParseShortcut(std::string_view text) {
  const std::vector<std::string_view> tokens = Tokens(text);
  for (const std::string_view token : tokens) {
    // Checked for the whole text before any lookup, so "Foo++K" reports the empty token rather
    // than the unknown key.
    if (token.empty()) return Unexpected<std::string>("Found empty token while parsing hotkey: " + std::string(text));
  }
  Shortcut shortcut;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string lower = Lower(tokens[i]);
    if (const auto modifier = ModifierOf(lower)) {
      if (!shortcut.Key.empty()) return Unexpected<std::string>(InvalidFormat(text));
      // Repeated modifiers merge: "Ctrl+Control+K" keeps the value 2, and "Shift+Alt+K" gives 1 |
      // 4 = 5.
      shortcut.Modifiers |= *modifier;
      continue;
    }
    auto key = KeyOf(lower);
    // Tested ahead of the second-key rule: "K+Foo" reports the unknown key, "K+J" the invalid
    // format.
    if (!key) return Unexpected<std::string>(UnknownKey(tokens[i]));
    if (!shortcut.Key.empty()) return Unexpected<std::string>(InvalidFormat(text));
    shortcut.Key = std::move(*key);
  }
  if (shortcut.Key.empty()) return Unexpected<std::string>(InvalidFormat(text));
  return shortcut;
}

}  // namespace Platform::Shortcuts
