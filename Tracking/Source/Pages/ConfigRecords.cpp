// ConfigRecords: writers and readers of the exchanged settings.

#include "Tracking/Source/Pages/ConfigRecords.hpp"

#include "Tracking/Source/Json/RecordFields.hpp"

namespace Tracking::ConfigRecords {

namespace {

using JsonRecords::Decoded;
using JsonRecords::Field;
using JsonRecords::Presence;
using JsonRecords::RecordShape;

// Converts the tracker settings between the Config structs and JSON. Reading is driven by tables:
// a shape lists the fields, DecodeRecord matches the value against it and calls back with a field
// index and an item, and a switch stores the item in the member for that index. The config reader
// reaches the window reader through its field 0. Writing goes straight to a Json::Writer and
// consults no table, so key names and their order stand in both the tables and the writers and
// have to change together.
constexpr Field kWindowFields[] = {
    {"Shortcut"},
    {"SessionSound"},
    {"AlwaysOnTop"},
    {"UiScale"},
    {"CompanionEnabled", Presence::Defaulted},
    {"CompanionScale", Presence::Defaulted},
    {"UiFont", Presence::Defaulted},
    {"HudEnabled"},
    {"HudPosition"},
    {"HudDragging"},
    {"HudOpacity"},
    {"HudX", Presence::Defaulted},
    {"HudY", Presence::Defaulted},
    {"HudMonitor", Presence::Defaulted},
};
constexpr RecordShape kWindowShape{"WindowPreferences", kWindowFields, JsonRecords::UnknownKeys::Deny,
                                   JsonRecords::LongArray::InSequence};

// The order here is a contract twice over: it gives the positions of the array form and the case
// numbers in ReadConfigField.
constexpr Field kConfigFields[] = {
    {"Window", Presence::Defaulted},
    {"ProfileName"},
    {"ProfileLevel", Presence::OptionalKey},
    {"ClassName"},
    {"Specialization"},
    {"Region"},
    {"FamilyFame"},
    {"MerchantRing"},
    {"ValuePack"},
    {"AutoSaveOnExit"},
    {"PersistentSession"},
};
constexpr RecordShape kConfigShape{"TrackingConfig", kConfigFields, JsonRecords::UnknownKeys::Deny,
                                   JsonRecords::LongArray::InSequence};

// `field` is the position in kWindowFields, counted from 0: HudOpacity is the eleventh entry and
// arrives as 10. An entry inserted in the middle shifts the number of each later case. When a read
// fails, TRY returns its error before the assignment, so the member keeps its earlier value.
Decoded<void> ReadWindowField(Config::WindowPreferences& window, size_t field, const Json::Value& value) {
  using namespace JsonRecords;
  switch (field) {
    case 0: window.Shortcut = TRY(ReadString(value)); break;
    case 1: window.SessionSound = TRY(ReadBool(value)); break;
    case 2: window.AlwaysOnTop = TRY(ReadBool(value)); break;
    case 3: window.UiScale = TRY(ReadU16(value)); break;
    case 4: window.CompanionEnabled = TRY(ReadBool(value)); break;
    case 5: window.CompanionScale = TRY(ReadU16(value)); break;
    case 6: window.UiFont = TRY(ReadString(value)); break;
    case 7: window.HudEnabled = TRY(ReadBool(value)); break;
    case 8: window.HudPosition = TRY(ReadString(value)); break;
    case 9: window.HudDragging = TRY(ReadBool(value)); break;
    // Only the width of the type is checked here: 200 passes as an opacity, 300 does not.
    case 10: window.HudOpacity = TRY(ReadU8(value)); break;
    case 11: window.HudX = TRY(ReadOptional(value, ReadI32)); break;
    case 12: window.HudY = TRY(ReadOptional(value, ReadI32)); break;
    // Stands for index 13. A field appended to the table without its own case would also end up
    // here and overwrite HudMonitor.
    default: window.HudMonitor = TRY(RecordFields::ReadOptionalText(value)); break;
  }
  return {};
}

Decoded<void> ReadConfigField(Config::TrackingConfig& config, size_t field, const Json::Value& value) {
  using namespace JsonRecords;
  switch (field) {
    // Replaces the whole Window; an error inside the nested record ends the config read as well.
    case 0: config.Window = TRY(ReadWindowPreferences(value)); break;
    case 1: config.ProfileName = TRY(ReadString(value)); break;
    case 2: config.ProfileLevel = TRY(ReadOptional(value, ReadU16)); break;
    case 3: config.ClassName = TRY(ReadString(value)); break;
    case 4: config.Specialization = TRY(ReadString(value)); break;
    case 5: config.Region = TRY(ReadString(value)); break;
    case 6: config.FamilyFame = TRY(ReadU16(value)); break;
    case 7: config.MerchantRing = TRY(ReadBool(value)); break;
    case 8: config.ValuePack = TRY(ReadBool(value)); break;
    case 9: config.AutoSaveOnExit = TRY(ReadBool(value)); break;
    // Stands for index 10, so a further table entry needs its own case before this one.
    default: config.PersistentSession = TRY(ReadBool(value)); break;
  }
  return {};
}

}  // namespace

// Emits the fields in the order of kWindowFields, those a reader could default included, so the
// result can be read back by ReadWindowPreferences.
void WriteWindowPreferences(Json::Writer& writer, const Config::WindowPreferences& window) {
  writer.StartObject();
  RecordFields::Text(writer, "Shortcut", window.Shortcut);
  RecordFields::Bool(writer, "SessionSound", window.SessionSound);
  RecordFields::Bool(writer, "AlwaysOnTop", window.AlwaysOnTop);
  RecordFields::Unsigned(writer, "UiScale", window.UiScale);
  RecordFields::Bool(writer, "CompanionEnabled", window.CompanionEnabled);
  RecordFields::Unsigned(writer, "CompanionScale", window.CompanionScale);
  RecordFields::Text(writer, "UiFont", window.UiFont);
  RecordFields::Bool(writer, "HudEnabled", window.HudEnabled);
  RecordFields::Text(writer, "HudPosition", window.HudPosition);
  RecordFields::Bool(writer, "HudDragging", window.HudDragging);
  RecordFields::Unsigned(writer, "HudOpacity", window.HudOpacity);
  writer.Key("HudX");
  writer.OptionalSigned(window.HudX);
  writer.Key("HudY");
  writer.OptionalSigned(window.HudY);
  RecordFields::OptionalText(writer, "HudMonitor", window.HudMonitor);
  writer.EndObject();
}

void WriteTrackingConfig(Json::Writer& writer, const Config::TrackingConfig& config) {
  writer.StartObject();
  writer.Key("Window");
  // Supplies the one value that the key just written is waiting for; nothing may be written
  // between the two.
  WriteWindowPreferences(writer, config.Window);
  RecordFields::Text(writer, "ProfileName", config.ProfileName);
  writer.Key("ProfileLevel");
  writer.OptionalUnsigned(config.ProfileLevel);
  RecordFields::Text(writer, "ClassName", config.ClassName);
  RecordFields::Text(writer, "Specialization", config.Specialization);
  RecordFields::Text(writer, "Region", config.Region);
  RecordFields::Unsigned(writer, "FamilyFame", config.FamilyFame);
  RecordFields::Bool(writer, "MerchantRing", config.MerchantRing);
  RecordFields::Bool(writer, "ValuePack", config.ValuePack);
  RecordFields::Bool(writer, "AutoSaveOnExit", config.AutoSaveOnExit);
  RecordFields::Bool(writer, "PersistentSession", config.PersistentSession);
  writer.EndObject();
}

Decoded<Config::WindowPreferences> ReadWindowPreferences(const Json::Value& value) {
  // The defaults go in first because a field that was left out has no item to read: without
  // CompanionScale, for example, the value stays 100.
  Config::WindowPreferences window = Config::DefaultWindowPreferences();
  // The callback fills `window` in place. If a later field fails, TRY_VOID returns the error and
  // the partly filled window is dropped.
  TRY_VOID(JsonRecords::DecodeRecord(value, kWindowShape, [&](size_t field, const Json::Value& item) {
    return ReadWindowField(window, field, item);
  }));
  return window;
}

Decoded<Config::TrackingConfig> ReadTrackingConfig(const Json::Value& value) {
  Config::TrackingConfig config;
  // Holds only when Window is left out. A Window that is present is read on its own defaults and
  // then replaces this one whole.
  config.Window = Config::DefaultWindowPreferences();
  TRY_VOID(JsonRecords::DecodeRecord(value, kConfigShape, [&](size_t field, const Json::Value& item) {
    return ReadConfigField(config, field, item);
  }));
  return config;
}

}  // namespace Tracking::ConfigRecords
