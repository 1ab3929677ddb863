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

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<uint8_t> ModifierOf(std::string_view lower) {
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

// Named keys: the lower-case spellings accepted and the canonical name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kNamedKeys = {{
    {"space", "Space"},         {"enter", "Enter"},         {"return", "Enter"},
    {"tab", "Tab"},             {"escape", "Escape"},       {"esc", "Escape"},
    {"backspace", "Backspace"}, {"delete", "Delete"},       {"del", "Delete"},
    {"insert", "Insert"},       {"home", "Home"},           {"end", "End"},
    {"pageup", "PageUp"},       {"pagedown", "PageDown"},   {"up", "ArrowUp"},
    {"arrowup", "ArrowUp"},     {"down", "ArrowDown"},      {"arrowdown", "ArrowDown"},
    {"left", "ArrowLeft"},      {"arrowleft", "ArrowLeft"}, {"right", "ArrowRight"},
    {"arrowright", "ArrowRight"}, {"capslock", "CapsLock"}, {"numlock", "NumLock"},
    {"scrolllock", "ScrollLock"}, {"printscreen", "PrintScreen"}, {"pause", "Pause"},
    {"minus", "Minus"},         {"-", "Minus"},             {"equal", "Equal"},
    {"=", "Equal"},             {"comma", "Comma"},         {",", "Comma"},
    {"period", "Period"},       {".", "Period"},            {"slash", "Slash"},
    {"/", "Slash"},             {"backslash", "Backslash"}, {"\\", "Backslash"},
    {"semicolon", "Semicolon"}, {";", "Semicolon"},         {"quote", "Quote"},
    {"backquote", "Backquote"}, {"`", "Backquote"},
}};

std::optional<std::string> NumberedKey(std::string_view lower, std::string_view prefix, std::string_view name,
                                       unsigned first, unsigned last) {
  if (!lower.starts_with(prefix) || lower.size() == prefix.size() || lower.size() > prefix.size() + 2)
    return std::nullopt;
  unsigned number = 0;
  for (const char c : lower.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (lower[prefix.size()] == '0' && lower.size() > prefix.size() + 1) return std::nullopt;
  if (number < first || number > last) return std::nullopt;
  return std::string(name) + std::to_string(number);
}

std::optional<std::string> KeyOf(std::string_view lower) {
  if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z')
    return "Key" + std::string(1, static_cast<char>(lower[0] - 'a' + 'A'));
  if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9') return "Digit" + std::string(lower);
  if (lower.size() == 4 && lower.starts_with("key") && lower[3] >= 'a' && lower[3] <= 'z') return KeyOf(lower.substr(3));
  if (lower.size() == 6 && lower.starts_with("digit")) return KeyOf(lower.substr(5));
  if (auto key = NumberedKey(lower, "numpad", "Numpad", 0, 9)) return key;
  if (auto key = NumberedKey(lower, "f", "F", 1, 24)) return key;
  for (const auto& [name, canonical] : kNamedKeys) {
    if (name == lower) return std::string(canonical);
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

std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    tokens.push_back(Trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) return tokens;
    start = plus + 1;
  }
}

}  // namespace

Logic::Expected<Shortcut, std::string> ParseShortcut(std::string_view text) {
  const std::vector<std::string_view> tokens = Tokens(text);
  for (const std::string_view token : tokens) {
    if (token.empty()) return Unexpected<std::string>("Found empty token while parsing hotkey: " + std::string(text));
  }
  Shortcut shortcut;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string lower = Lower(tokens[i]);
    if (const auto modifier = ModifierOf(lower)) {
      if (!shortcut.Key.empty()) return Unexpected<std::string>(InvalidFormat(text));
      shortcut.Modifiers |= *modifier;
      continue;
    }
    auto key = KeyOf(lower);
    if (!key) return Unexpected<std::string>(UnknownKey(tokens[i]));
    if (!shortcut.Key.empty()) return Unexpected<std::string>(InvalidFormat(text));
    shortcut.Key = std::move(*key);
  }
  if (shortcut.Key.empty()) return Unexpected<std::string>(InvalidFormat(text));
  return shortcut;
}

}  // namespace Platform::Shortcuts
