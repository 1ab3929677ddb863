#pragma once
// Config: the tracker settings as exchanged with the pages, `TrackingConfig`
// with its `WindowPreferences`, and the window defaults used when a config
// arrives without them. Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace Tracking::Config {

// The window and HUD settings, in their exchanged order.
struct WindowPreferences {
  std::string Shortcut;
  bool SessionSound = false;
  bool AlwaysOnTop = false;
  uint16_t UiScale = 100;
  bool CompanionEnabled = false;
  uint16_t CompanionScale = 100;
  std::string UiFont;
  bool HudEnabled = true;
  std::string HudPosition = "default";
  bool HudDragging = false;
  uint8_t HudOpacity = 100;
  std::optional<int32_t> HudX;
  std::optional<int32_t> HudY;
  std::optional<std::string> HudMonitor;

  friend bool operator==(const WindowPreferences&, const WindowPreferences&) = default;
};

// The settings the settings page edits, in their exchanged order. The stored
// preferences hold three more (capture adapter, ExitLag, legacy evidence).
struct TrackingConfig {
  WindowPreferences Window;
  std::string ProfileName;
  std::optional<uint16_t> ProfileLevel;
  std::string ClassName;
  std::string Specialization;
  std::string Region;
  uint16_t FamilyFame = 0;
  bool MerchantRing = false;
  bool ValuePack = false;
  bool AutoSaveOnExit = false;
  bool PersistentSession = false;

  friend bool operator==(const TrackingConfig&, const TrackingConfig&) = default;
};

// The window settings of a config that carries none: HUD on at the default
// place, full opacity, both scales 100, no shortcut, the built-in font and no
// saved HUD coordinates or monitor.
inline WindowPreferences DefaultWindowPreferences() { return WindowPreferences{}; }

}  // namespace Tracking::Config
