// PreferenceRecords: the stored settings' exact bytes, defaults and refusals.

#include "Tracking/Source/Storage/PreferenceRecords.hpp"

#include "Tracking/Tests/Json/RecordTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Tracking::PreferenceRecords;
using namespace Tracking::RecordTestSupport;
namespace Json = Tracking::Json;

// Holds the settings writer and readers to Preferences.json and to a record with the same values
// built in code. FixturePreferences is what the fixture must read as, FixtureSettings is the bare
// settings object inside the envelope, and Refusal reduces a read to its message. The tests edit
// copies of that object to learn which keys may be missing, which may be null and what is refused.
// The key table fixes both the positions in the array form and the order of names in the unknown
// field message.
constexpr std::string_view kPreferenceKeys[] = {
    "Profile", "Region", "FamilyFame", "MerchantRing", "ValuePack", "AutoSaveOnExit", "PersistentSession",
    "Shortcut", "HudX", "HudY", "HudMonitor", "SessionSound", "AlwaysOnTop", "UiScale", "CompanionEnabled",
    "CompanionScale", "UiFont", "HudEnabled", "HudPosition", "HudDragging", "HudOpacity", "CaptureAdapter",
    "ExitLag", "LegacyBrowserEvidence"};

// Has to agree with Preferences.json value by value, since tests compare it with the fixture in
// both directions. Fields not set here keep the defaults of the struct, so changing such a default
// also breaks the match.
TrackingPreferences FixturePreferences() {
  TrackingPreferences p;
  p.Profile = {"Ilvar", std::nullopt, "Seraph", "Solemn"};
  p.Region = "EU";
  p.HudX = -40;
  p.HudY = 25;
  p.HudMonitor = R"(\\.\DISPLAY1)";
  p.UiFont = "Inter Display.ttf";
  // Nested keys are given as "y" before "x"; the byte comparison with the fixture covers this
  // inner order too.
  p.LegacyBrowserEvidence = Parse(R"({"theme":"dark","hud":{"y":2,"x":1}})");
  return p;
}

std::string Write(const WirePreferences& data) {
  std::string out;
  Json::Writer writer(out);
  WritePreferencesEnvelope(writer, data);
  return out;
}

// Returns a copy of the inner object, so callers can change it freely after the parsed document is
// gone.
Json::Value FixtureSettings() {
  Json::Value document = Parse(ReadFixture("Preferences.json"));
  return At(document, {"Data", "Preferences"});
}

// "accepted" stands for a successful read, which lets good and bad input share one kind of
// comparison.
std::string Refusal(const Json::Value& settings) {
  const auto read = ReadTrackingPreferences(settings);
  return read ? "accepted" : read.error().Message;
}

TEST(PreferenceRecords, FixtureBytesFollowTheKeyTableAndReadBackExactly) {
  const std::string fixture = ReadFixture("Preferences.json");
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(Write({"3", FixturePreferences()}), fixture);
  const auto read = ReadPreferencesEnvelope(Parse(fixture));
  ASSERT_TRUE(read) << read.error().Message;
  EXPECT_EQ(read->Revision, "3");
  EXPECT_EQ(read->Preferences, FixturePreferences());
  EXPECT_EQ(Write(*read), fixture);
}

TEST(PreferenceRecords, MissingKeysTakeTheirDefaultsOrStayAbsent) {
  Json::Value settings = FixtureSettings();
  // Two kinds of key may be missing. The first four take a default, 100 for CompanionScale and
  // false or empty text for the others; the remaining five stay absent.
  for (const char* key : {"CompanionEnabled", "CompanionScale", "UiFont", "ExitLag", "HudX", "HudY", "HudMonitor",
                          "CaptureAdapter", "LegacyBrowserEvidence"}) {
    Remove(settings, key);
  }
  const auto read = ReadTrackingPreferences(settings);
  ASSERT_TRUE(read) << read.error().Message;
  EXPECT_FALSE(read->CompanionEnabled);
  EXPECT_EQ(read->CompanionScale, 100);
  EXPECT_EQ(read->UiFont, "");
  EXPECT_FALSE(read->ExitLag);
  EXPECT_FALSE(read->HudX || read->HudY || read->HudMonitor || read->CaptureAdapter || read->LegacyBrowserEvidence);
  std::string out;
  Json::Writer writer(out);
  WriteTrackingPreferences(writer, *read);
  // Writing fills the gaps: defaults appear as plain values and absent ones as null, so the keys
  // removed above are back in the output.
  for (const char* written : {R"("CompanionEnabled":false)", R"("CompanionScale":100)", R"("UiFont":"")",
                              R"("ExitLag":false)", R"("HudX":null)", R"("CaptureAdapter":null)",
                              R"("LegacyBrowserEvidence":null)"}) {
    EXPECT_NE(out.find(written), std::string::npos) << written;
  }
}

TEST(PreferenceRecords, ProfileLevelNullOrMissingIsAbsent) {
  // The level is optional in both ways, as null and as a missing key, while the name and class are
  // given as empty strings.
  for (const char* text : {R"({"Name":"","Level":null,"ClassName":"","Specialization":""})",
                           R"({"Name":"","ClassName":"","Specialization":""})"}) {
    const auto profile = ReadProfileSnapshot(Parse(text));
    ASSERT_TRUE(profile);
    EXPECT_FALSE(profile->Level);
  }
}

TEST(PreferenceRecords, SettingsReadersRefuseWithTheirMessages) {
  const auto with = [](std::string key, Json::Value value) {
    Json::Value settings = FixtureSettings();
    Set(settings, std::move(key), std::move(value));
    return settings;
  };
  const auto without = [](std::initializer_list<const char*> keys) {
    Json::Value settings = FixtureSettings();
    for (const char* key : keys) Remove(settings, key);
    return settings;
  };
  // Builds the list the message ends with, as `Profile`, `Region` and so on, from the key table,
  // so the expected text follows the table's order.
  std::string all_keys;
  for (const auto key : kPreferenceKeys) all_keys += std::string(all_keys.empty() ? "" : ", ") + "`" + std::string(key) + "`";
  // A key with a default may be missing but not null, as the first four rows show. Cutting the
  // array to 8 elements reports length 11: positions 8 to 10, HudX, HudY and HudMonitor, may be
  // left out, and SessionSound at 11 may not.
  const struct {
    const char* Name;
    Json::Value Settings;
    std::string Message;
  } rows[] = {
      {"enabled null", with("CompanionEnabled", Json::Value()), "invalid type: null, expected a boolean"},
      {"scale null", with("CompanionScale", Json::Value()), "invalid type: null, expected u16"},
      {"font null", with("UiFont", Json::Value()), "invalid type: null, expected a string"},
      {"exit lag null", with("ExitLag", Json::Value()), "invalid type: null, expected a boolean"},
      {"no region", without({"Region"}), "missing field `Region`"},
      {"no profile nor region", without({"Profile", "Region"}), "missing field `Profile`"},
      {"theme", with("Theme", Json::Value("dark")), "unknown field `Theme`, expected one of " + all_keys},
      {"opacity 256", with("HudOpacity", Json::Value(256)), "invalid value: integer `256`, expected u8"},
      {"scale -1", with("UiScale", Json::Value(-1)), "invalid value: integer `-1`, expected u16"},
      {"scale 100.0", with("UiScale", Json::Value(100.0)), "invalid type: floating point `100.0`, expected u16"},
      {"hud x text", with("HudX", Json::Value("10")), "invalid type: string \"10\", expected i32"},
      {"array of 23", AsArray(FixtureSettings(), kPreferenceKeys, 23),
       "invalid length 23, expected struct TrackingPreferences with 24 elements"},
      {"array of 8", AsArray(FixtureSettings(), kPreferenceKeys, 8),
       "invalid length 11, expected struct TrackingPreferences with 24 elements"},
  };
  for (const auto& row : rows) EXPECT_EQ(Refusal(row.Settings), row.Message) << row.Name;

  Json::Value too_long = AsArray(FixtureSettings(), kPreferenceKeys, 24);
  // One null after the 24 known positions is already too many, whatever its value.
  too_long.AsArray()->push_back(Json::Value());
  EXPECT_EQ(Refusal(too_long), "invalid length 25, expected fewer elements in array");
  // The smallest 32-bit integer reads without complaint, because the reader checks the type's
  // range alone. Limits on coordinates belong to ValidatePreferences.
  EXPECT_EQ(Refusal(with("HudX", Json::Value(int64_t{-2147483648}))), "accepted");
  const auto array = ReadTrackingPreferences(AsArray(FixtureSettings(), kPreferenceKeys, 24));
  ASSERT_TRUE(array);
  // A full array gives the same record as the object form.
  EXPECT_EQ(*array, FixturePreferences());
}

TEST(PreferenceRecords, EnvelopeReaderRefusesUnknownKeysAndNumberRevisions) {
  Json::Value document = Parse(ReadFixture("Preferences.json"));
  Set(document, "Comment", Json::Value("hi"));
  EXPECT_EQ(ReadPreferencesEnvelope(document).error().Message,
            "unknown field `Comment`, expected one of `Format`, `Version`, `Data`");
  document = Parse(ReadFixture("Preferences.json"));
  Set(At(document, {"Data"}), "Revision", Json::Value(5));
  EXPECT_EQ(ReadPreferencesEnvelope(document).error().Message, "invalid type: integer `5`, expected a string");
  // Revision is still the number 5 from the step before, yet the message is about Extra: an
  // unknown key is reported ahead of a value of the wrong type.
  Set(At(document, {"Data"}), "Extra", Json::Value(5));
  EXPECT_EQ(ReadPreferencesEnvelope(document).error().Message,
            "unknown field `Extra`, expected `Revision` or `Preferences`");
}

}  // namespace
