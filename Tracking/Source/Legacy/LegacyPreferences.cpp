// LegacyPreferences: legacy settings document to a new preferences file.

#include "Tracking/Source/Legacy/LegacyPreferences.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Legacy/LegacyValues.hpp"
#include "Tracking/Source/Storage/PreferencesStore.hpp"

#include <string>

namespace Tracking::LegacyPreferences {
namespace {

using ImportError::ImportError;
using LegacyValues::ImportExpected;
using PreferenceRecords::TrackingPreferences;

// Finds the settings object inside a parsed export, lays its values over the default preferences
// and passes the result to the preferences store. ReadLegacyPreferences does the conversion
// without touching files; ImportLegacyPreferences puts the limited read and strict parse before it
// and the store's write after it. A failing step returns at once, so the order of the reads
// decides which bad key is reported. The capture adapter and the kept evidence come from the outer
// document, not from the settings object found in it.
constexpr std::string_view kSettingsKey = "dravel.settings.v1";
constexpr std::string_view kCaptureAdapterKey = "dravel.capture-adapter";

Logic::Unexpected<ImportError> Refuse(ImportError error) { return Logic::Unexpected(std::move(error)); }

// The settings object: the member "dravel.settings.v1" (an object, or a
// string of JSON text holding one), else the document itself.
ImportExpected<Json::Value> FindSettings(const Json::Value& document) {
  const Json::Value* settings = document.Find(kSettingsKey);
  if (settings == nullptr) {
    TRY_VOID(LegacyValues::RequireObject(document));
    return document;
  }
  // The settings may have been encoded twice, as JSON text inside a JSON string, so this text goes
  // through the strict parser a second time and must again hold an object.
  if (const std::string* text = settings->AsString()) {
    auto parsed = Json::ParseStrictJson(*text);
    if (!parsed) return Refuse(ImportError::Storage(StorageError::StorageError::Json(parsed.error())));
    TRY_VOID(LegacyValues::RequireObject(*parsed));
    return std::move(*parsed);
  }
  TRY_VOID(LegacyValues::RequireObject(*settings));
  return *settings;
}

// "profileLevel": empty gives no level; else an optional "+" and digits below 65,536.
ImportExpected<std::optional<uint16_t>> ReadProfileLevelText(const Json::Value& settings) {
  // A missing level and an empty text are treated alike: both end as no level, not as level 0.
  const std::string text = TRY(LegacyValues::ReadOptionalString(settings, "profileLevel")).value_or("");
  if (text.empty()) return std::optional<uint16_t>();
  const std::optional<uint32_t> level = Logic::DecimalText::ParseLenientU32(text);
  // The range is checked on the 32-bit value before narrowing; without it 65,536 would turn into
  // level 0.
  if (!level || *level >= 65'536) return Refuse(ImportError::InvalidLegacy("Profile level"));
  return std::optional<uint16_t>(static_cast<uint16_t>(*level));
}

ImportExpected<void> ReadProfile(const Json::Value& settings, TrackingPreferences& preferences) {
  // A "profile" member takes precedence: the flat "profileName", "profileClass",
  // "profileSpecialization" and "profileLevel" keys are then not looked at.
  if (const Json::Value* profile = settings.Find("profile")) {
    preferences.Profile = TRY(LegacyValues::ReadLegacyProfile(*profile));
    return {};
  }
  // Unlike ReadStringInto, these reads overwrite the field even when the key is missing, leaving
  // an empty text instead of the default.
  preferences.Profile.Name = TRY(LegacyValues::ReadOptionalString(settings, "profileName")).value_or("");
  preferences.Profile.ClassName =
      TRY(LegacyValues::ReadOptionalString(settings, "profileClass")).value_or("");
  preferences.Profile.Specialization =
      TRY(LegacyValues::ReadOptionalString(settings, "profileSpecialization")).value_or("");
  preferences.Profile.Level = TRY(ReadProfileLevelText(settings));
  return {};
}

// Replaces `field` when the member is present and not null.
ImportExpected<void> ReadStringInto(const Json::Value& settings, std::string_view key,
                                    std::string& field) {
  // An absent text leaves the field as the caller set it, so the default preferences show through.
  // A present but empty text does replace it.
  if (auto text = TRY(LegacyValues::ReadOptionalString(settings, key))) field = std::move(*text);
  return {};
}

ImportExpected<void> ReadFlags(const Json::Value& settings, TrackingPreferences& preferences) {
  using LegacyValues::ReadFlag;
  preferences.ValuePack = TRY(ReadFlag(settings, "valuePack", false));
  preferences.MerchantRing = TRY(ReadFlag(settings, "merchantRing", false));
  TRY_VOID(ReadStringInto(settings, "region", preferences.Region));
  preferences.AutoSaveOnExit = TRY(ReadFlag(settings, "autoSaveOnExit", false));
  preferences.PersistentSession = TRY(ReadFlag(settings, "persistentSession", false));
  preferences.SessionSound = TRY(ReadFlag(settings, "sessionSound", false));
  preferences.AlwaysOnTop = TRY(ReadFlag(settings, "alwaysOnTop", false));
  // The HUD is the one flag here that passes true, so an export that says nothing about it does
  // not switch it off.
  preferences.HudEnabled = TRY(ReadFlag(settings, "hudEnabled", true));
  preferences.HudDragging = TRY(ReadFlag(settings, "hudDragging", false));
  return {};
}

}  // namespace

Logic::Expected<TrackingPreferences, ImportError> ReadLegacyPreferences(const Json::Value& document) {
  using LegacyValues::ReadOptionalBelow;
  const Json::Value settings = TRY(FindSettings(document));
  // The defaults must come first, since the reads below write onto this object and some leave a
  // field alone when its key is missing.
  TrackingPreferences preferences = PreferencesStore::DefaultPreferences();
  TRY_VOID(ReadProfile(settings, preferences));
  // The bound is exclusive: 65,535 is the largest value let through, so the cast to 16 bits loses
  // nothing. A missing value becomes 0.
  preferences.FamilyFame = static_cast<uint16_t>(
      TRY(ReadOptionalBelow(settings, "familyFame", 65'536,
                            ImportError::InvalidLegacy("Family Fame exceeds u16 range")))
          .value_or(0));
  TRY_VOID(ReadFlags(settings, preferences));
  TRY_VOID(ReadStringInto(settings, "hudPosition", preferences.HudPosition));
  preferences.UiScale = static_cast<uint16_t>(
      TRY(ReadOptionalBelow(settings, "uiScale", 65'536, ImportError::InvalidLegacy("UI scale")))
          .value_or(100));
  // The limit of 256 matches the 8-bit field, so the cast cannot wrap. A missing opacity becomes
  // 100, whatever the defaults hold.
  preferences.HudOpacity = static_cast<uint8_t>(
      TRY(ReadOptionalBelow(settings, "hudOpacity", 256, ImportError::InvalidLegacy("HUD opacity")))
          .value_or(100));
  TRY_VOID(ReadStringInto(settings, "shortcut", preferences.Shortcut));
  // Looked up in the document because this key stands beside the settings member, not inside it.
  // When the document is itself the settings object, both are the same place.
  preferences.CaptureAdapter = TRY(LegacyValues::ReadOptionalString(document, kCaptureAdapterKey));
  preferences.LegacyBrowserEvidence = document;
  return preferences;
}

Logic::Expected<void, ImportError> ImportLegacyPreferences(const std::filesystem::path& source,
                                                           const StoreFiles::StoreDescriptor& store) {
  auto bytes = StoreFiles::ReadFileLimited(source, kMaxLegacyPreferencesBytes, StoreFiles::OpenRule::AsGiven);
  if (!bytes) return Refuse(ImportError::Storage(std::move(bytes).error()));
  auto document = Json::ParseStrictJson(*bytes);
  if (!document) return Refuse(ImportError::Storage(StorageError::StorageError::Json(document.error())));
  // The whole conversion finishes before the store is called, so a bad key leaves the destination
  // untouched.
  const TrackingPreferences preferences = TRY(ReadLegacyPreferences(*document));
  return PreferencesStore::ImportPreferences(store, preferences);
}

}  // namespace Tracking::LegacyPreferences
