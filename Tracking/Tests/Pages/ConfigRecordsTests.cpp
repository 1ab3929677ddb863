// ConfigRecords: the written settings against a fixture, and the reader's
// defaults, array form and refusals.

#include "Tracking/Source/Pages/ConfigRecords.hpp"

#include "Tracking/Tests/Json/RecordTestSupport.hpp"

#include <gtest/gtest.h>

namespace Tracking::ConfigRecords {
namespace {

using Config::TrackingConfig;
using Config::WindowPreferences;
using RecordTestSupport::Parse;
using RecordTestSupport::ReadFixture;

// Builds the record that TrackingConfig.json holds as text, so a value changed here needs the same
// change in that fixture. ProfileLevel and ValuePack stay at their defaults; the quotes in
// Shortcut and the backslashes in HudMonitor make the writer escape.
TrackingConfig FixtureConfig() {
  TrackingConfig config;
  config.Window.Shortcut = "Ctrl + Shift + \"K\"";
  config.Window.SessionSound = true;
  config.Window.UiScale = 125;
  config.Window.CompanionEnabled = true;
  config.Window.CompanionScale = 150;
  config.Window.UiFont = "Inter Display.ttf";
  config.Window.HudPosition = "custom";
  config.Window.HudOpacity = 85;
  config.Window.HudX = -40;
  config.Window.HudY = 25;
  config.Window.HudMonitor = "\\\\.\\DISPLAY1";
  config.ProfileName = "Ilvar";
  config.ClassName = "Seraph";
  config.Specialization = "Solemn";
  config.Region = "EU";
  config.FamilyFame = 1200;
  config.MerchantRing = true;
  config.AutoSaveOnExit = true;
  return config;
}

std::string Write(const TrackingConfig& config) {
  std::string out;
  Json::Writer writer(out);
  WriteTrackingConfig(writer, config);
  return out;
}

// The ten keys of a config besides Window, valid.
constexpr std::string_view kBare =
    R"("ProfileName":"A","ClassName":"B","Specialization":"C","Region":"NA","FamilyFame":0,)"
    R"("MerchantRing":false,"ValuePack":false,"AutoSaveOnExit":false,"PersistentSession":false)";
// The eight required window keys.
constexpr std::string_view kWindowRequired =
    R"("Shortcut":"","SessionSound":false,"AlwaysOnTop":false,"UiScale":100,)"
    R"("HudEnabled":true,"HudPosition":"default","HudDragging":false,"HudOpacity":100)";

// Turns a read into one comparable string: ok, or the reader's message. The parse result is
// dereferenced directly, so text must be valid JSON. The lenient parser is needed because some
// cases repeat a key.
std::string Outcome(std::string_view text) {
  const auto config = ReadTrackingConfig(*Json::ParseLenientJson(text));
  return config ? "ok" : config.error().Message;
}

// Puts window_members after the required keys, so a caller's text starts with a comma or is empty.
// A key that is already there is repeated and its later value counts: UiScale 100 followed by -1
// is read as -1.
std::string WithWindow(std::string_view window_members) {
  return "{" + std::string(kBare) + R"(,"Window":{)" + std::string(kWindowRequired) +
         std::string(window_members) + "}}";
}

TEST(ConfigRecords, FixtureBytesAndReadBack) {
  const std::string fixture = ReadFixture("TrackingConfig.json");
  ASSERT_FALSE(fixture.empty());
  // Writing and reading are each checked against the fixture, so a mistake shared by both cannot
  // cancel out as it could in a plain round trip.
  EXPECT_EQ(Write(FixtureConfig()), fixture);
  const auto read = ReadTrackingConfig(Parse(fixture));
  ASSERT_TRUE(read) << read.error().Message;
  EXPECT_EQ(*read, FixtureConfig());
  std::string window;
  Json::Writer writer(window);
  WriteWindowPreferences(writer, Config::DefaultWindowPreferences());
  // HudX, HudY and HudMonitor without a value are written as null, not left out.
  EXPECT_EQ(window,
            R"({"Shortcut":"","SessionSound":false,"AlwaysOnTop":false,"UiScale":100,"CompanionEnabled":false,)"
            R"("CompanionScale":100,"UiFont":"","HudEnabled":true,"HudPosition":"default","HudDragging":false,)"
            R"("HudOpacity":100,"HudX":null,"HudY":null,"HudMonitor":null})");
}

TEST(ConfigRecords, DefaultsOfMissingKeys) {
  const auto bare = ReadTrackingConfig(Parse("{" + std::string(kBare) + "}"));
  ASSERT_TRUE(bare) << bare.error().Message;
  EXPECT_EQ(bare->Window, Config::DefaultWindowPreferences());
  EXPECT_TRUE(bare->Window.HudEnabled);
  EXPECT_EQ(bare->ProfileLevel, std::nullopt);
  // The required window keys carry the default values themselves, so equality with the defaults
  // also tests the six keys left out, CompanionEnabled and HudX among them.
  const auto shortest = ReadTrackingConfig(Parse(WithWindow("")));
  ASSERT_TRUE(shortest) << shortest.error().Message;
  EXPECT_EQ(shortest->Window, Config::DefaultWindowPreferences());
  // A repeated key in the page's text keeps its later value.
  const auto level = ReadTrackingConfig(
      *Json::ParseLenientJson("{" + std::string(kBare) + R"(,"ProfileLevel":5,"ProfileLevel":61})"));
  ASSERT_TRUE(level) << level.error().Message;
  EXPECT_EQ(level->ProfileLevel, 61);
  // Null is accepted for ProfileLevel, while the Refusals table shows that null for Window is an
  // error.
  EXPECT_EQ(Outcome("{" + std::string(kBare) + R"(,"ProfileLevel":null})"), "ok");
}

TEST(ConfigRecords, Refusals) {
  struct Case {
    std::string Text;
    std::string Message;
  };
  const std::string bare(kBare);
  // An unknown key or a bad value is reported before missing fields: ProfileName null alone gives
  // the type error, not the absent ClassName. Missing fields are named in declared order, passing
  // over the optional ones, so after Specialization comes Region. HudOpacity 256 and HudX
  // 2147483648 lie one past the largest u8 and i32.
  const Case cases[] = {
      {"5", "invalid type: integer `5`, expected struct TrackingConfig"},
      {"null", "invalid type: null, expected struct TrackingConfig"},
      {R"({"ProfileName":"A"})", "missing field `ClassName`"},
      {R"({"ProfileName":"A","ClassName":"B","Specialization":"C"})", "missing field `Region`"},
      {"{" + bare + R"(,"region":"EU"})",
       "unknown field `region`, expected one of `Window`, `ProfileName`, `ProfileLevel`, `ClassName`, "
       "`Specialization`, `Region`, `FamilyFame`, `MerchantRing`, `ValuePack`, `AutoSaveOnExit`, "
       "`PersistentSession`"},
      {"{" + bare + R"(,"Window":null})", "invalid type: null, expected struct WindowPreferences"},
      {"{" + bare + R"(,"ProfileLevel":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"ProfileName":null})", "invalid type: null, expected a string"},
      {WithWindow(R"(,"HudOpacity":256)"), "invalid value: integer `256`, expected u8"},
      {WithWindow(R"(,"UiScale":-1)"), "invalid value: integer `-1`, expected u16"},
      {WithWindow(R"(,"UiScale":100.0)"), "invalid type: floating point `100.0`, expected u16"},
      {WithWindow(R"(,"HudX":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
      {WithWindow(R"(,"HudMonitor":7)"), "invalid type: integer `7`, expected a string"},
      {WithWindow(R"(,"CompanionEnabled":null)"), "invalid type: null, expected a boolean"},
      {"{" + bare + R"(,"Window":{"Shortcut":""}})", "missing field `SessionSound`"},
      {"{" + bare + R"(,"Window":{"Hud":1}})",
       "unknown field `Hud`, expected one of `Shortcut`, `SessionSound`, `AlwaysOnTop`, `UiScale`, "
       "`CompanionEnabled`, `CompanionScale`, `UiFont`, `HudEnabled`, `HudPosition`, `HudDragging`, "
       "`HudOpacity`, `HudX`, `HudY`, `HudMonitor`"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(c.Text), c.Message) << c.Text;
  // The window settings keep their HudX when read with the lenient reader.
  const auto hud = ReadTrackingConfig(*Json::ParseLenientJson(WithWindow(R"(,"HudX":-2147483648)")));
  ASSERT_TRUE(hud) << hud.error().Message;
  // INT32_MIN is the lowest value an i32 can hold, so the lower bound is inclusive.
  EXPECT_EQ(hud->Window.HudX, INT32_MIN);
}

TEST(ConfigRecords, ArrayForm) {
  struct Case {
    std::string Text;
    std::string Message;
  };
  const std::string window14 = R"(["",false,false,100,false,100,"",true,"default",false,100,null,null,null])";
  // Ten of the eleven elements: PersistentSession, the last, is missing. Cases below cut off the
  // closing bracket and append one or two elements to reach eleven and twelve.
  const std::string config10 = R"([)" + window14 + R"(,"A",null,"B","C","NA",0,false,false,false])";
  // The length reported for a short array is the index of the first element that is absent and has
  // no default. For [] Window defaults and ProfileName at index 1 fails, giving 1; four window
  // elements pass over indexes 4 to 6 and fail at HudEnabled, giving 7. ProfileLevel may be
  // missing as a key but not as an element, hence length 2 after Window and ProfileName.
  const Case cases[] = {
      {"[]", "invalid length 1, expected struct TrackingConfig with 11 elements"},
      {"[null]", "invalid type: null, expected struct WindowPreferences"},
      {"[[],\"A\"]", "invalid length 0, expected struct WindowPreferences with 14 elements"},
      {R"([["",false,false,100]])", "invalid length 7, expected struct WindowPreferences with 14 elements"},
      {R"([["",false,false,100,false,100,"",true,"default",false,100,null,null,null,1]])",
       "invalid length 15, expected 14 elements in sequence"},
      {"[" + window14 + R"(,"A"])", "invalid length 2, expected struct TrackingConfig with 11 elements"},
      {config10, "invalid length 10, expected struct TrackingConfig with 11 elements"},
      {config10.substr(0, config10.size() - 1) + ",false]", "ok"},
      {config10.substr(0, config10.size() - 1) + ",false,1]", "invalid length 12, expected 11 elements in sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(c.Text), c.Message) << c.Text;
  // Eleven window elements: the three trailing optional ones default.
  const auto short_window =
      ReadWindowPreferences(Parse(R"(["F9",true,false,100,false,100,"",true,"custom",true,50])"));
  ASSERT_TRUE(short_window) << short_window.error().Message;
  EXPECT_EQ(short_window->HudOpacity, 50);
  EXPECT_EQ(short_window->HudMonitor, std::nullopt);
}

TEST(ConfigRecords, WrittenRecordReadsBackTheSame) {
  TrackingConfig config = FixtureConfig();
  // These three values cover what the fixture does not: a present ProfileLevel, the lowest HudX
  // and an absent HudMonitor.
  config.ProfileLevel = 61;
  config.Window.HudX = INT32_MIN;
  config.Window.HudMonitor.reset();
  const auto read = ReadTrackingConfig(Parse(Write(config)));
  ASSERT_TRUE(read) << read.error().Message;
  EXPECT_EQ(*read, config);
}

}  // namespace
}  // namespace Tracking::ConfigRecords
