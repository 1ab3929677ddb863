// PreferencesStore: the value rules, reads, locked saves with revisions and
// imports, for real on disk.

#include "Tracking/Source/Storage/PreferencesStore.hpp"

#include "Platform/Source/Gzip.hpp"
#include "Platform/Tests/OddEntries.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Tests/Json/RecordTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Tracking::PreferencesStore;
using Platform::TestFolder::TestFolder;
using Tracking::ImportError::ImportErrorText;
using Tracking::StorageError::StorageErrorText;
using Tracking::StoreFiles::kPreferencesStoreLimits;
namespace Access = Tracking::StoreAccess;
namespace Gzip = Platform::Gzip;

// Exercises the settings store against real files in a temporary folder. Outcome and Describe turn
// results into short texts, so a table row can state what is expected in one string.
// WriteFixtureWith plants a packed file with one chosen defect, after which ReadPreferences shows
// how it is classified and SavePreferences whether it may be replaced. Saves have to raise the
// stored revision, and a file that cannot be used must keep its bytes. ValidatePreferences is
// tested alone first, because saves and imports report its errors too.
std::string Outcome(const StoreExpected<void>& result) { return result ? "ok" : StorageErrorText(result.error()); }

// Keeps two levels of failure apart. "Error" means the read itself failed, while "Unreadable" is a
// successful read whose outcome is that the file cannot be used.
std::string Describe(const StoreExpected<PreferencesReadOutcome>& read) {
  if (!read) return "Error " + StorageErrorText(read.error());
  if (std::holds_alternative<Access::Missing>(*read)) return "Missing";
  if (const auto* loaded = std::get_if<Access::Loaded<LoadedPreferences>>(&*read)) {
    return "Loaded " + std::to_string(loaded->Value.Revision);
  }
  if (const auto* unreadable = std::get_if<Access::Unreadable>(&*read)) {
    return "Unreadable " + StorageErrorText(unreadable->Error);
  }
  // The last alternative left; std::get throws if the outcome holds anything else, so a new
  // alternative would show up here.
  return "UnsupportedVersion " + std::to_string(std::get<Access::UnsupportedVersion>(*read).Version);
}

TEST(PreferencesStore, DefaultsPassTheRules) {
  const TrackingPreferences defaults = DefaultPreferences();
  EXPECT_EQ(defaults.Region, "NA");
  EXPECT_EQ(defaults.HudPosition, "default");
  EXPECT_TRUE(defaults.HudEnabled);
  // The other tests save or alter these defaults, so they have to be valid for those results to
  // mean anything.
  EXPECT_EQ(Outcome(ValidatePreferences(defaults)), "ok");
}

TEST(PreferencesStore, ValueRulesAcceptAndRefuse) {
  using Edit = std::function<void(TrackingPreferences&)>;
  // The rows sit on both sides of the limits. UI scale passes at 75 and 150 and fails at 70 and
  // 155, and 77 fails although it lies between them, so the range has steps as well as ends.
  // Opacity 12 fails in the same way. HUD coordinates come as a pair, and -100000 is still
  // accepted while 100001 is not. "Ardent" passes for the class "Seraph" and fails for "Warden",
  // so a specialization is judged together with its class.
  const struct {
    const char* Name;
    Edit Change;
    const char* Text;
  } rows[] = {
      {"ui 75", [](auto& p) { p.UiScale = 75; }, "ok"},
      {"ui 150", [](auto& p) { p.UiScale = 150; }, "ok"},
      {"ui 70", [](auto& p) { p.UiScale = 70; }, R"(Validation("UI scale"))"},
      {"ui 77", [](auto& p) { p.UiScale = 77; }, R"(Validation("UI scale"))"},
      {"ui 155", [](auto& p) { p.UiScale = 155; }, R"(Validation("UI scale"))"},
      {"companion 50", [](auto& p) { p.CompanionScale = 50; }, "ok"},
      {"companion 200", [](auto& p) { p.CompanionScale = 200; }, "ok"},
      {"companion 45", [](auto& p) { p.CompanionScale = 45; }, R"(Validation("Companion scale"))"},
      {"companion 205", [](auto& p) { p.CompanionScale = 205; }, R"(Validation("Companion scale"))"},
      {"opacity 10", [](auto& p) { p.HudOpacity = 10; }, "ok"},
      {"opacity 0", [](auto& p) { p.HudOpacity = 0; }, R"(Validation("HUD opacity"))"},
      {"opacity 5", [](auto& p) { p.HudOpacity = 5; }, R"(Validation("HUD opacity"))"},
      {"opacity 12", [](auto& p) { p.HudOpacity = 12; }, R"(Validation("HUD opacity"))"},
      {"opacity 105", [](auto& p) { p.HudOpacity = 105; }, R"(Validation("HUD opacity"))"},
      {"x without y", [](auto& p) { p.HudX = 1; }, R"(Validation("HUD coordinates"))"},
      {"both at minimum", [](auto& p) { p.HudX = p.HudY = -100'000; }, "ok"},
      {"y 100001", [](auto& p) { p.HudX = 0; p.HudY = 100'001; }, R"(Validation("HUD coordinates"))"},
      {"position mode", [](auto& p) { p.HudPosition = "Custom"; }, R"(Validation("HUD position mode"))"},
      {"font slash", [](auto& p) { p.UiFont = "a/b.ttf"; }, R"(Validation("UI font filename"))"},
      {"font colon", [](auto& p) { p.UiFont = "c:b.ttf"; }, R"(Validation("UI font filename"))"},
      {"font backslash", [](auto& p) { p.UiFont = "a\\b.ttf"; }, R"(Validation("UI font filename"))"},
      {"font dot", [](auto& p) { p.UiFont = ".hidden.ttf"; }, R"(Validation("UI font filename"))"},
      {"font tab", [](auto& p) { p.UiFont = "a\tb.ttf"; }, R"(Validation("UI font filename"))"},
      {"font plain", [](auto& p) { p.UiFont = "Inter Display 2.ttf"; }, "ok"},
      {"font 201", [](auto& p) { p.UiFont = std::string(201, 'f'); }, R"(Validation("String length or NUL"))"},
      {"region lower", [](auto& p) { p.Region = "eu"; }, R"(Validation("Region"))"},
      {"region three", [](auto& p) { p.Region = "EUR"; }, R"(Validation("Region"))"},
      {"seraph ardent", [](auto& p) { p.Profile = {"", 1, "Seraph", "Ardent"}; }, "ok"},
      {"other ardent", [](auto& p) { p.Profile = {"", 1, "Warden", "Ardent"}; }, R"(Validation("Specialization"))"},
      {"level 0", [](auto& p) { p.Profile.Level = 0; }, R"(Validation("Profile level"))"},
      {"level 1000", [](auto& p) { p.Profile.Level = 1000; }, R"(Validation("Profile level"))"},
      {"shortcut 81", [](auto& p) { p.Shortcut = std::string(81, 's'); }, R"(Validation("String length or NUL"))"},
      {"monitor 257", [](auto& p) { p.HudMonitor = std::string(257, 'm'); }, R"(Validation("String length or NUL"))"},
      {"adapter 257", [](auto& p) { p.CaptureAdapter = std::string(257, 'a'); }, R"(Validation("String length or NUL"))"},
  };
  for (const auto& row : rows) {
    // Starts from valid defaults in every round, so the changed field alone can cause the refusal.
    TrackingPreferences preferences = DefaultPreferences();
    row.Change(preferences);
    EXPECT_EQ(Outcome(ValidatePreferences(preferences)), row.Text) << row.Name;
  }
}

class PreferencesStoreTest : public ::testing::Test {
 protected:
  StoreDescriptor Store() const { return {folder_.Path(), kPreferencesStoreLimits}; }
  // Has to be the name the store itself uses, or the planted files would read as Missing.
  std::filesystem::path File() const { return folder_ / "preferences.qxdata"; }
  // The fixture (revision 3) with one replacement made in its text.
  void WriteFixtureWith(std::string_view from, std::string_view to) const {
    std::string text = Tracking::RecordTestSupport::ReadFixture("Preferences.json");
    // An empty search text leaves the fixture as it is. Otherwise the first match is replaced, and
    // a text that is not found makes replace throw, so a row cannot quietly test the unchanged
    // file.
    if (!from.empty()) text.replace(text.find(from), from.size(), to);
    // The store keeps its files packed with gzip, so the edited text has to be compressed before
    // it is written.
    TestFolder::WriteFile(File(), *Gzip::GzipCompress(text, Gzip::GzipLevel::Fastest));
  }
  // The test framework builds a new object for each test, so tests do not see one another's files.
  TestFolder folder_;
};

TEST_F(PreferencesStoreTest, SavesNeedAHigherRevision) {
  EXPECT_EQ(Describe(ReadPreferences(Store())), "Missing");
  WriteFixtureWith("", "");
  EXPECT_EQ(Describe(ReadPreferences(Store())), "Loaded 3");
  const std::string stored = TestFolder::ReadFile(File());
  // An equal revision counts as stale: 3 over 3 is refused and 4 goes through.
  EXPECT_EQ(Outcome(SavePreferences(Store(), 3, DefaultPreferences())), "StaleRevision { Stored: 3, Proposed: 3 }");
  // A refused save must leave the old bytes in place, not rewrite them with the same content.
  EXPECT_EQ(TestFolder::ReadFile(File()), stored);
  ASSERT_EQ(Outcome(SavePreferences(Store(), 4, DefaultPreferences())), "ok");
  const auto read = ReadPreferences(Store());
  ASSERT_EQ(Describe(read), "Loaded 4");
  EXPECT_EQ(std::get<Access::Loaded<LoadedPreferences>>(*read).Value.Preferences, DefaultPreferences());
  // Looks into the unpacked file, with output capped at 1 << 20 bytes, to see that the revision is
  // stored as text.
  EXPECT_NE(Gzip::GunzipLimited(TestFolder::ReadFile(File()), 1 << 20)->find(R"("Revision":"4")"), std::string::npos);
}

TEST_F(PreferencesStoreTest, UnusableFilesAreReportedAndNeverOverwritten) {
  // Each row gives the defect, what a read reports and what a save fails with. Whole versions 0
  // and 2 are unsupported, but text, fractions, negative numbers and 4294967296, one more than 32
  // bits hold, are not valid versions at all. A revision has to be a plain decimal, so "03", empty
  // text and 18446744073709551616, one more than 64 bits hold, are refused.
  const struct {
    const char* From;
    const char* To;
    const char* Read;
    const char* Save;
  } rows[] = {
      {R"("Version":1)", R"("Version":2)", "UnsupportedVersion 2", "UnsupportedVersion(2)"},
      {R"("Version":1)", R"("Version":0)", "UnsupportedVersion 0", "UnsupportedVersion(0)"},
      {R"("Version":1)", R"("Version":"1")", R"(Unreadable Validation("Schema version"))", R"(Validation("Schema version"))"},
      {R"("Version":1)", R"("Version":1.0)", R"(Unreadable Validation("Schema version"))", R"(Validation("Schema version"))"},
      {R"("Version":1)", R"("Version":-1)", R"(Unreadable Validation("Schema version"))", R"(Validation("Schema version"))"},
      {R"("Version":1)", R"("Version":4294967296)", R"(Unreadable Validation("Schema version"))",
       R"(Validation("Schema version"))"},
      {"Dravel.Preferences", "Dravel.preferences", "Unreadable WrongFormat", "WrongFormat"},
      {R"("Format":"Dravel.Preferences",)", "", "Unreadable WrongFormat", "WrongFormat"},
      {R"("Revision":"3")", R"("Revision":"03")", "Unreadable InvalidDecimal", "InvalidDecimal"},
      {R"("Revision":"3")", R"("Revision":"")", "Unreadable InvalidDecimal", "InvalidDecimal"},
      {R"("Revision":"3")", R"("Revision":"18446744073709551616")", "Unreadable InvalidDecimal", "InvalidDecimal"},
      {R"("UiScale":100)", R"("UiScale":77)", R"(Unreadable Validation("UI scale"))", R"(Validation("UI scale"))"},
      {R"("Version":1,)", R"("Version":1,"Comment":"x",)",
       R"(Unreadable Json(Error("unknown field `Comment`, expected one of `Format`, `Version`, `Data`", line: 0, column: 0)))",
       R"(Json(Error("unknown field `Comment`, expected one of `Format`, `Version`, `Data`", line: 0, column: 0)))"},
  };
  for (const auto& row : rows) {
    WriteFixtureWith(row.From, row.To);
    const std::string before = TestFolder::ReadFile(File());
    EXPECT_EQ(Describe(ReadPreferences(Store())), row.Read) << row.To;
    // Revision 100 is far above the stored 3, so the refusal comes from the state of the file and
    // not from a stale revision.
    EXPECT_EQ(Outcome(SavePreferences(Store(), 100, DefaultPreferences())), row.Save) << row.To;
    EXPECT_EQ(TestFolder::ReadFile(File()), before) << row.To;
  }
}

// The preferences file follows the same rule as the archive: anything but a
// regular file of its own is unreadable with the save's error, untouched.
TEST_F(PreferencesStoreTest, AnythingButARegularFileIsUnreadableWithTheSavesError) {
  // A second store with a good file at revision 3. Its path is handed to ForEachOddEntry along
  // with the place where the odd entries go, so a usable file exists elsewhere while the store
  // still has to refuse what stands at its own path.
  const StoreDescriptor elsewhere{folder_.Path() / "elsewhere", kPreferencesStoreLimits};
  ASSERT_EQ(Outcome(SavePreferences(elsewhere, 3, DefaultPreferences())), "ok");
  Platform::Testing::ForEachOddEntry(File(), elsewhere.Directory / "preferences.qxdata", [&](auto) {
    EXPECT_EQ(Describe(ReadPreferences(Store())), R"(Unreadable Validation("Destination must be regular"))");
    EXPECT_EQ(Outcome(SavePreferences(Store(), 100, DefaultPreferences())),
              R"(Validation("Destination must be regular"))");
  });
}

TEST_F(PreferencesStoreTest, ImportWritesRevisionOneOnlyWhenNoFileExists) {
  ASSERT_TRUE(ImportPreferences(Store(), DefaultPreferences()));
  EXPECT_EQ(Describe(ReadPreferences(Store())), "Loaded 1");
  // The lock file remains beside the data after the import, and no temporary file is left over.
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"preferences.lock", "preferences.qxdata"}));
  // The same settings again are refused too: what counts is that a file exists, not whether its
  // content differs.
  const auto again = ImportPreferences(Store(), DefaultPreferences());
  ASSERT_FALSE(again);
  EXPECT_EQ(ImportErrorText(again.error()), "DestinationExists");
  TrackingPreferences bad = DefaultPreferences();
  bad.UiScale = 1;
  // A file already exists at this point, yet the error is about the scale, so the values are
  // checked before the destination.
  EXPECT_EQ(ImportErrorText(ImportPreferences(Store(), bad).error()), R"(Storage(Validation("UI scale")))");
}

}  // namespace
