// PreferenceRecords: key tables, writers and readers of the stored settings.

#include "Tracking/Source/Storage/PreferenceRecords.hpp"

#include "Tracking/Source/Json/RecordFields.hpp"

namespace Tracking::PreferenceRecords {
namespace {

namespace W = RecordFields;
using RecordFields::ReadOptionalText;
using JsonRecords::Decoded;
using JsonRecords::Field;
using JsonRecords::Presence;
using JsonRecords::RecordShape;

// Translates the settings between memory and JSON. A constant table per record names its keys, and
// the position of a key is the field number on which the readers choose the member to fill; the
// writers spell the same keys again in the same order. The levels nest as envelope, Data,
// Preferences and Profile, and a failure at an inner level is passed up through the outer readers.
// Only shapes and types are decided here, so a decoded record can still hold values that the
// preferences store refuses.
constexpr Presence kOptional = Presence::OptionalKey;
constexpr Presence kDefaulted = Presence::Defaulted;

// The positions, counted from 0, are the case numbers in ReadProfileSnapshot, so table and switch
// must change together.
constexpr Field kProfileFields[] = {{"Name"}, {"Level", kOptional}, {"ClassName"}, {"Specialization"}};
constexpr RecordShape kProfile{"ProfileSnapshot", kProfileFields};

// Fields 9 to 11, 15 to 17 and 23 also take their value when an array ends
// before them; LegacyBrowserEvidence only when its key is missing.
constexpr Field kPreferenceFields[] = {
    {"Profile"},           {"Region"},           {"FamilyFame"},       {"MerchantRing"},
    {"ValuePack"},         {"AutoSaveOnExit"},   {"PersistentSession"}, {"Shortcut"},
    {"HudX", kDefaulted},  {"HudY", kDefaulted}, {"HudMonitor", kDefaulted},
    {"SessionSound"},      {"AlwaysOnTop"},      {"UiScale"},
    {"CompanionEnabled", kDefaulted}, {"CompanionScale", kDefaulted}, {"UiFont", kDefaulted},
    {"HudEnabled"},        {"HudPosition"},      {"HudDragging"},      {"HudOpacity"},
    {"CaptureAdapter", kOptional}, {"ExitLag", kDefaulted}, {"LegacyBrowserEvidence", kOptional},
};
// A new field stops the build here until the count is raised, a reminder to extend
// ReadPreferenceField and WriteTrackingPreferences too. Swapped entries are not caught, as the
// count stays 24.
static_assert(std::size(kPreferenceFields) == 24);
constexpr RecordShape kPreferences{"TrackingPreferences", kPreferenceFields};

constexpr Field kWireFields[] = {{"Revision"}, {"Preferences"}};
constexpr RecordShape kWire{"WirePreferences", kWireFields};

constexpr Field kEnvelopeFields[] = {{"Format"}, {"Version"}, {"Data"}};
constexpr RecordShape kEnvelope{"SaveEnvelope", kEnvelopeFields};

// Stores one decoded item in the member for its table position. Cases count from 0 while the
// comment at the table counts from 1, so HudX is field 9 there and case 8 here. Many neighbours
// are bools, so a shifted case would still compile and decode, but fill the wrong setting.
Decoded<void> ReadPreferenceField(TrackingPreferences& p, size_t field, const Json::Value& item) {
  using namespace JsonRecords;
  switch (field) {
    case 0: p.Profile = TRY(ReadProfileSnapshot(item)); break;
    case 1: p.Region = TRY(ReadString(item)); break;
    case 2: p.FamilyFame = TRY(ReadU16(item)); break;
    case 3: p.MerchantRing = TRY(ReadBool(item)); break;
    case 4: p.ValuePack = TRY(ReadBool(item)); break;
    case 5: p.AutoSaveOnExit = TRY(ReadBool(item)); break;
    case 6: p.PersistentSession = TRY(ReadBool(item)); break;
    case 7: p.Shortcut = TRY(ReadString(item)); break;
    // Screen coordinates may be negative, hence the signed reader, unlike the scales below.
    case 8: p.HudX = TRY(ReadOptional(item, ReadI32)); break;
    case 9: p.HudY = TRY(ReadOptional(item, ReadI32)); break;
    case 10: p.HudMonitor = TRY(ReadOptionalText(item)); break;
    case 11: p.SessionSound = TRY(ReadBool(item)); break;
    case 12: p.AlwaysOnTop = TRY(ReadBool(item)); break;
    case 13: p.UiScale = TRY(ReadU16(item)); break;
    case 14: p.CompanionEnabled = TRY(ReadBool(item)); break;
    case 15: p.CompanionScale = TRY(ReadU16(item)); break;
    case 16: p.UiFont = TRY(ReadString(item)); break;
    case 17: p.HudEnabled = TRY(ReadBool(item)); break;
    case 18: p.HudPosition = TRY(ReadString(item)); break;
    case 19: p.HudDragging = TRY(ReadBool(item)); break;
    // The reader bounds only the type: 57 fits a uint8_t and passes here, and ValidatePreferences
    // refuses it later because it is not a multiple of 5.
    case 20: p.HudOpacity = TRY(ReadU8(item)); break;
    case 21: p.CaptureAdapter = TRY(ReadOptionalText(item)); break;
    case 22: p.ExitLag = TRY(ReadBool(item)); break;
    // This is field 23, the last of the table. A field added after it would also land here unless
    // it gets its own case.
    default: p.LegacyBrowserEvidence = RecordFields::ReadAnyValue(item); break;
  }
  return {};
}

// The test is on the optional, not on the number, so a coordinate of 0 is written as 0 and only an
// absent one as null.
void WriteOptionalSigned(Json::Writer& writer, std::string_view key, const std::optional<int32_t>& value) {
  writer.Key(key);
  if (value) {
    writer.Signed(*value);
  } else {
    writer.Null();
  }
}

}  // namespace

// Writes a bare object without a key, so inside another object the caller must write the key
// first, as WriteTrackingPreferences does with "Profile".
void WriteProfileSnapshot(Json::Writer& writer, const ProfileSnapshot& profile) {
  writer.StartObject();
  W::Text(writer, "Name", profile.Name);
  writer.Key("Level");
  if (profile.Level) {
    writer.Unsigned(*profile.Level);
  } else {
    writer.Null();
  }
  W::Text(writer, "ClassName", profile.ClassName);
  W::Text(writer, "Specialization", profile.Specialization);
  writer.EndObject();
}

Decoded<ProfileSnapshot> ReadProfileSnapshot(const Json::Value& value) {
  // Starts with no Level, which is what remains when the optional key is missing.
  ProfileSnapshot profile;
  TRY_VOID(JsonRecords::DecodeRecord(value, kProfile, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: profile.Name = TRY(JsonRecords::ReadString(item)); break;
      case 1: profile.Level = TRY(JsonRecords::ReadOptional(item, JsonRecords::ReadU16)); break;
      case 2: profile.ClassName = TRY(JsonRecords::ReadString(item)); break;
      default: profile.Specialization = TRY(JsonRecords::ReadString(item)); break;
    }
    return {};
  }));
  return profile;
}

// The keys are spelled here a second time, independent of kPreferenceFields. A key renamed in only
// one of the two places would make the written file unreadable to ReadTrackingPreferences.
void WriteTrackingPreferences(Json::Writer& writer, const TrackingPreferences& p) {
  writer.StartObject();
  writer.Key("Profile");
  WriteProfileSnapshot(writer, p.Profile);
  W::Text(writer, "Region", p.Region);
  W::Unsigned(writer, "FamilyFame", p.FamilyFame);
  W::Bool(writer, "MerchantRing", p.MerchantRing);
  W::Bool(writer, "ValuePack", p.ValuePack);
  W::Bool(writer, "AutoSaveOnExit", p.AutoSaveOnExit);
  W::Bool(writer, "PersistentSession", p.PersistentSession);
  W::Text(writer, "Shortcut", p.Shortcut);
  WriteOptionalSigned(writer, "HudX", p.HudX);
  WriteOptionalSigned(writer, "HudY", p.HudY);
  W::OptionalText(writer, "HudMonitor", p.HudMonitor);
  W::Bool(writer, "SessionSound", p.SessionSound);
  W::Bool(writer, "AlwaysOnTop", p.AlwaysOnTop);
  W::Unsigned(writer, "UiScale", p.UiScale);
  W::Bool(writer, "CompanionEnabled", p.CompanionEnabled);
  W::Unsigned(writer, "CompanionScale", p.CompanionScale);
  W::Text(writer, "UiFont", p.UiFont);
  W::Bool(writer, "HudEnabled", p.HudEnabled);
  W::Text(writer, "HudPosition", p.HudPosition);
  W::Bool(writer, "HudDragging", p.HudDragging);
  W::Unsigned(writer, "HudOpacity", p.HudOpacity);
  W::OptionalText(writer, "CaptureAdapter", p.CaptureAdapter);
  W::Bool(writer, "ExitLag", p.ExitLag);
  W::OptionalValue(writer, "LegacyBrowserEvidence", p.LegacyBrowserEvidence);
  writer.EndObject();
}

Decoded<TrackingPreferences> ReadTrackingPreferences(const Json::Value& value) {
  // The member defaults are in place before decoding, so a field that is left unassigned keeps its
  // default, for example 100 for CompanionScale.
  TrackingPreferences preferences;
  TRY_VOID(JsonRecords::DecodeRecord(value, kPreferences, [&](size_t field, const Json::Value& item) {
    return ReadPreferenceField(preferences, field, item);
  }));
  return preferences;
}

// Format and Version come from the constants and not from the caller, so whatever is written
// carries the current version. The two EndObject calls at the end close Data first and then the
// envelope.
void WritePreferencesEnvelope(Json::Writer& writer, const WirePreferences& data) {
  writer.StartObject();
  W::Text(writer, "Format", kPreferencesFormat);
  W::Unsigned(writer, "Version", kPreferencesVersion);
  writer.Key("Data");
  writer.StartObject();
  W::Text(writer, "Revision", data.Revision);
  writer.Key("Preferences");
  WriteTrackingPreferences(writer, data.Preferences);
  writer.EndObject();
  writer.EndObject();
}

Decoded<WirePreferences> ReadPreferencesEnvelope(const Json::Value& value) {
  WirePreferences data;
  // Data has just two fields, so the pair reader fills both directly, in the order of kWire. The
  // revision stays text at this level; ReadPreferences turns it into a number.
  const auto read_data = [&](const Json::Value& item) {
    return RecordFields::ReadPair(item, kWire, data.Revision, JsonRecords::ReadString, data.Preferences,
                                  ReadTrackingPreferences);
  };
  TRY_VOID(JsonRecords::DecodeRecord(value, kEnvelope, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      // Format and Version are decoded only to check their types, and their values are dropped. An
      // envelope of version 2 with the same shape would therefore decode without complaint, which
      // is why a caller must compare the version before coming here.
      case 0: TRY(JsonRecords::ReadString(item)); break;
      case 1: TRY(JsonRecords::ReadU32(item)); break;
      default: TRY_VOID(read_data(item)); break;
    }
    return {};
  }));
  return data;
}

}  // namespace Tracking::PreferenceRecords
