// LegacyPreferences: every legacy setting onto the defaults, read back
// through the preferences store; the refusal labels; the file limit; an
// existing preferences file left untouched.

#include "Tracking/Source/Legacy/LegacyPreferences.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Storage/PreferencesStore.hpp"
#include "Tracking/Tests/Legacy/LegacyFixtures.hpp"
#include "Tracking/Tests/Json/RecordTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Tracking::LegacyPreferences;
using Platform::TestFolder::TestFolder;
using Tracking::ImportError::ImportErrorText;
using Tracking::Json::Value;
using Tracking::PreferenceRecords::TrackingPreferences;
using Tracking::StoreFiles::kPreferencesStoreLimits;
namespace Support = Tracking::RecordTestSupport;
namespace PreferencesStore = Tracking::PreferencesStore;

// The settings of the fixture export, on the defaults.
TrackingPreferences FixturePreferences() {
  // Starts from the defaults so that fields without a legacy key still compare equal.
  // LegacyBrowserEvidence is not filled in, because it depends on the document's shape; callers
  // set it or clear it on the other side before comparing.
  TrackingPreferences expected = PreferencesStore::DefaultPreferences();
  expected.Profile = {.Name = "Avel", .Level = 61, .ClassName = "Seraph", .Specialization = "Solemn"};
  expected.Region = "EU";
  expected.FamilyFame = 1200;
  expected.MerchantRing = expected.ValuePack = true;
  expected.AutoSaveOnExit = expected.PersistentSession = expected.SessionSound = expected.AlwaysOnTop = true;
  // False on purpose: the default is true, so an import that skipped this key would show.
  expected.HudEnabled = false;
  expected.HudDragging = true;
  expected.HudPosition = "custom";
  expected.UiScale = 120;
  expected.HudOpacity = 80;
  expected.Shortcut = "Ctrl+Shift+K";
  expected.CaptureAdapter = "eth0";
  return expected;
}

// What the reader makes of a document: the settings or the error text.
std::string ReadText(std::string_view json) {
  // Works on a parsed value alone, with no file and no store, so the store's validation does not
  // run here. Errors inside settings held as JSON text do show, since the reader parses that text
  // itself.
  const auto preferences = ReadLegacyPreferences(Support::Parse(json));
  return preferences ? "ok" : ImportErrorText(preferences.error());
}

TEST(LegacyPreferences, EveryFieldIsImportedAndTheStoreLoadsIt) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "settings.json", Tracking::LegacyFixtures::kPreferencesExport);
  // The data folder is not created here; the import has to succeed without it.
  const Tracking::StoreFiles::StoreDescriptor store{folder / "data", kPreferencesStoreLimits};
  const auto imported = ImportLegacyPreferences(folder / "settings.json", store);
  ASSERT_TRUE(imported) << ImportErrorText(imported.error());

  const auto read = PreferencesStore::ReadPreferences(store);
  ASSERT_TRUE(read);
  // The read has two layers: the result itself, then a variant in which Loaded is one outcome.
  // get_if gives null for another outcome, hence the fatal check before use. The pointer leads
  // into read, which must stay alive as long as loaded is used.
  const auto* loaded = std::get_if<Tracking::StoreAccess::Loaded<PreferencesStore::LoadedPreferences>>(&*read);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Value.Revision, 1u);
  TrackingPreferences expected = FixturePreferences();
  // The evidence is the document as read: the settings stay a JSON text.
  expected.LegacyBrowserEvidence = Support::Parse(Tracking::LegacyFixtures::kPreferencesExport);
  EXPECT_EQ(loaded->Value.Preferences, expected);
}

// The other two shapes of the same settings: an object under the settings key, and the settings as
// the whole document. Both must give what the JSON text form gives.
TEST(LegacyPreferences, SettingsMayBeTheDocumentItselfOrAnObjectMember) {
  const Value document = Support::Parse(Tracking::LegacyFixtures::kPreferencesExport);
  Value settings = Support::Parse(*document.Find("dravel.settings.v1")->AsString());
  Value as_member = document;
  Support::Set(as_member, "dravel.settings.v1", settings);
  // The adapter key stands beside the settings key in the export, so it has to move in when the
  // settings become the document. This comes after the copy into as_member, which would otherwise
  // hold the adapter twice.
  Support::Set(settings, "dravel.capture-adapter", Value("eth0"));
  for (const Value& variant : {as_member, settings}) {
    auto preferences = ReadLegacyPreferences(variant);
    ASSERT_TRUE(preferences);
    // The evidence keeps the shape that was read; it is not normalized to one form.
    EXPECT_EQ(preferences->LegacyBrowserEvidence, variant);
    // Cleared after its own check, as FixturePreferences carries no evidence.
    preferences->LegacyBrowserEvidence.reset();
    EXPECT_EQ(*preferences, FixturePreferences());
  }
}

// The level arrives as text in the flat keys, and a plus sign and leading zeros are allowed:
// "+061" reads as 61.
TEST(LegacyPreferences, AbsentKeysKeepTheDefaultsAndFlatProfileKeysAreRead) {
  auto preferences = ReadLegacyPreferences(Support::Parse(
      R"({"profileName":"Avel","profileClass":"Seraph","profileSpecialization":"","profileLevel":"+061"})"));
  ASSERT_TRUE(preferences);
  TrackingPreferences expected = PreferencesStore::DefaultPreferences();
  expected.Profile = {.Name = "Avel", .Level = 61, .ClassName = "Seraph", .Specialization = ""};
  // Taken from the result itself, so the comparison below covers only the settings.
  expected.LegacyBrowserEvidence = preferences->LegacyBrowserEvidence;
  EXPECT_EQ(*preferences, expected);
  // Fixed values, because the comparison with DefaultPreferences would still pass if a default
  // changed.
  EXPECT_TRUE(preferences->HudEnabled);
  EXPECT_EQ(preferences->UiScale, 100);
  EXPECT_EQ(preferences->HudOpacity, 100);

  // A "profile" object wins; the flat keys are then not even read.
  preferences = ReadLegacyPreferences(
      Support::Parse(R"({"profile":{"name":"B","className":"C"},"profileName":7,"profileLevel":60})"));
  ASSERT_TRUE(preferences);
  EXPECT_EQ(preferences->Profile.Name, "B");
  // The flat level 60 is not used as a fallback. It is a number, which the reader refuses as
  // "Optional string" when it does read that key, so success here shows it was skipped.
  EXPECT_FALSE(preferences->Profile.Level);
  preferences = ReadLegacyPreferences(Support::Parse(R"({"profileLevel":""})"));
  ASSERT_TRUE(preferences);
  // An empty text means no level, neither zero nor an error.
  EXPECT_FALSE(preferences->Profile.Level);
}

// Each document has one thing wrong, so the label shows which check refused it. Numbers sit just
// past their range, such as 65536 for a 16-bit field. 9007199254740992 is 2^53 and gets the label
// for unsafe numbers before the range of UiScale is looked at. The duplicate key's column 10
// counts within the settings text after its escapes are resolved, not within the outer document.
TEST(LegacyPreferences, RefusalLabels) {
  const struct {
    const char* Json;
    const char* Expected;
  } cases[] = {
      {R"([])", R"(InvalidLegacy("Expected object"))"},
      {R"({"dravel.settings.v1":null})", R"(InvalidLegacy("Expected object"))"},
      {R"({"dravel.settings.v1":"[1]"})", R"(InvalidLegacy("Expected object"))"},
      {R"({"dravel.settings.v1":7})", R"(InvalidLegacy("Expected object"))"},
      {R"({"dravel.settings.v1":"{\"a\":1,\"a\":2}"})",
       R"(Storage(Json(Error("Duplicate JSON key", line: 1, column: 10))))"},
      {R"({"profile":null})", R"(InvalidLegacy("Expected object"))"},
      {R"({"profile":{"className":"C"}})", R"(InvalidLegacy("Required string"))"},
      {R"({"profile":{"name":"A","className":"C","level":65536}})", R"(InvalidLegacy("Level range"))"},
      {R"({"profileLevel":60})", R"(InvalidLegacy("Optional string"))"},
      {R"({"profileLevel":"65536"})", R"(InvalidLegacy("Profile level"))"},
      {R"({"profileLevel":"-1"})", R"(InvalidLegacy("Profile level"))"},
      {R"({"familyFame":65536})", R"(InvalidLegacy("Family Fame exceeds u16 range"))"},
      {R"({"familyFame":1.5})", R"(InvalidLegacy("Nonnegative integer"))"},
      {R"({"valuePack":null})", R"(InvalidLegacy("Boolean"))"},
      {R"({"hudEnabled":"yes"})", R"(InvalidLegacy("Boolean"))"},
      {R"({"region":5})", R"(InvalidLegacy("Optional string"))"},
      {R"({"uiScale":70000})", R"(InvalidLegacy("UI scale"))"},
      {R"({"uiScale":9007199254740992})",
       R"(InvalidLegacy("Unsafe legacy number; export exact value as a decimal string"))"},
      {R"({"hudOpacity":256})", R"(InvalidLegacy("HUD opacity"))"},
      {R"({"dravel.capture-adapter":1})", R"(InvalidLegacy("Optional string"))"},
      // Right kind, wrong value: passes the reader, refused by the store's checks.
      {R"({"uiScale":160})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadText(c.Json), c.Expected) << c.Json;
}

// GoogleTest builds a new fixture object for each test, so tests share no folder. Imports within
// one test do share the destination.
class LegacyPreferencesFileTest : public ::testing::Test {
 protected:
  // Overwrites settings.json on each call, so a test can import several documents in turn. A
  // successful import leaves the preferences file behind and the next one would answer
  // DestinationExists, so a success has to come last.
  std::string Import(std::string_view bytes) {
    TestFolder::WriteFile(folder_ / "settings.json", bytes);
    const auto imported = ImportLegacyPreferences(folder_ / "settings.json", {folder_ / "data", kPreferencesStoreLimits});
    return imported ? "ok" : ImportErrorText(imported.error());
  }
  std::filesystem::path File() const { return folder_ / "data" / "preferences.qxdata"; }
  TestFolder folder_;
};

// These values have the right JSON type and pass the reader; the Storage(Validation(...)) wrapper
// shows that the store refused them. One existence check after all three is enough, since a file
// written by any of them would still be there.
TEST_F(LegacyPreferencesFileTest, StoreChecksRefuseValuesTheReaderPasses) {
  EXPECT_EQ(Import(R"({"uiScale":160})"), R"(Storage(Validation("UI scale")))");
  EXPECT_EQ(Import(R"({"region":"XX"})"), R"(Storage(Validation("Region")))");
  EXPECT_EQ(Import(R"({"hudPosition":"corner"})"), R"(Storage(Validation("HUD position mode")))");
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(LegacyPreferencesFileTest, FileLimitAndDuplicateKeys) {
  std::string text = "{}";
  // Trailing spaces keep the document valid JSON, so its size is the only reason to refuse it.
  text.resize(kMaxLegacyPreferencesBytes + 1, ' ');
  EXPECT_EQ(Import(text), R"(Storage(LimitExceeded("Input bytes")))");
  // Column 23 is the closing quote of the second "region", where the repeated key is complete.
  EXPECT_EQ(Import(R"({"region":"EU","region":"NA"})"),
            R"(Storage(Json(Error("Duplicate JSON key", line: 1, column: 23))))");
  EXPECT_FALSE(std::filesystem::exists(File()));
  // Now exactly at the limit, which is still accepted. It runs last because it writes the file
  // that the check above expects to be absent.
  text.pop_back();
  EXPECT_EQ(Import(text), "ok");
}

TEST_F(LegacyPreferencesFileTest, ExistingPreferencesAreRefusedAndLeftAsTheyWere) {
  std::filesystem::create_directories(File().parent_path());
  // Not a readable store file. The import must refuse because something is there, whatever it
  // holds, and must not replace it.
  TestFolder::WriteFile(File(), "kept");
  // The full fixture export, which imports without error into an empty folder, so only the
  // existing file can cause the refusal.
  EXPECT_EQ(Import(Tracking::LegacyFixtures::kPreferencesExport), "DestinationExists");
  EXPECT_EQ(TestFolder::ReadFile(File()), "kept");
}

}  // namespace
