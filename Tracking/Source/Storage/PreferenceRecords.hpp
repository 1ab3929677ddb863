#pragma once
// PreferenceRecords: the user's settings (TrackingPreferences with its
// ProfileSnapshot) and their stored form inside "preferences.qxdata": the
// envelope {"Format","Version","Data"} whose Data is {"Revision","Preferences"}.
// Writers write every key in table order (absent values as null); readers
// take objects or arrays and fill the documented defaults. Value checks are
// the preferences store's. Pure functions; any thread.

#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace Tracking::PreferenceRecords {

// The player's character as recorded with the settings and with each session.
struct ProfileSnapshot {
  std::string Name;
  std::optional<uint16_t> Level;
  std::string ClassName;
  std::string Specialization;

  friend bool operator==(const ProfileSnapshot&, const ProfileSnapshot&) = default;
};

// The 24 settings, in stored order, with their defaults.
struct TrackingPreferences {
  ProfileSnapshot Profile;
  std::string Region = "NA";
  uint16_t FamilyFame = 0;
  bool MerchantRing = false;
  bool ValuePack = false;
  bool AutoSaveOnExit = false;
  bool PersistentSession = false;
  std::string Shortcut;
  std::optional<int32_t> HudX;
  std::optional<int32_t> HudY;
  std::optional<std::string> HudMonitor;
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
  std::optional<std::string> CaptureAdapter;
  bool ExitLag = false;
  std::optional<Json::Value> LegacyBrowserEvidence;

  friend bool operator==(const TrackingPreferences&, const TrackingPreferences&) = default;
};

// The envelope's Data: the revision as decimal text and the settings.
struct WirePreferences {
  std::string Revision;
  TrackingPreferences Preferences;

  friend bool operator==(const WirePreferences&, const WirePreferences&) = default;
};

inline constexpr std::string_view kPreferencesFormat = "Dravel.Preferences";
inline constexpr uint32_t kPreferencesVersion = 1;

void WriteProfileSnapshot(Json::Writer& writer, const ProfileSnapshot& profile);
[[nodiscard]] JsonRecords::Decoded<ProfileSnapshot> ReadProfileSnapshot(const Json::Value& value);

void WriteTrackingPreferences(Json::Writer& writer, const TrackingPreferences& preferences);
[[nodiscard]] JsonRecords::Decoded<TrackingPreferences> ReadTrackingPreferences(
    const Json::Value& value);

// {"Format":"Dravel.Preferences","Version":1,"Data":{"Revision":...,"Preferences":{...}}}
void WritePreferencesEnvelope(Json::Writer& writer, const WirePreferences& data);

// Reads the whole envelope as a record (every key known and required) and
// returns its Data; the Format and Version checks come first, in the store.
[[nodiscard]] JsonRecords::Decoded<WirePreferences> ReadPreferencesEnvelope(const Json::Value& value);

}  // namespace Tracking::PreferenceRecords
