// LegacySessions: sessions exports imported for real into a temp folder and
// read back through the session store; every refusal label; the size limits;
// an existing archive left untouched.

#include "Tracking/Source/Legacy/LegacySessions.hpp"

#include "Platform/Source/Gzip.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Legacy/LegacyFixtures.hpp"
#include "Tracking/Tests/Json/RecordTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Tracking::LegacySessions;
using Logic::ValuationSnapshots::ItemPriceSource;
using Logic::ValuationSnapshots::ItemTaxTreatment;
using Platform::TestFolder::TestFolder;
using Tracking::ImportError::ImportErrorText;
using Tracking::Json::Value;
using Tracking::StoreFiles::kSessionStoreLimits;
using Tracking::StoreFiles::StoreDescriptor;
namespace Support = Tracking::RecordTestSupport;
namespace SessionStore = Tracking::SessionStore;

// One saved session with nothing but the required keys.
constexpr std::string_view kMinimalExport = R"({"version": 1, "history": [
  {"id": "h", "profile": {"name": "A", "className": "B"}, "zoneName": "Z", "dateLabel": "D",
   "elapsedSeconds": 1, "loot": [{"itemId": 7, "quantity": 1}]}]})";

// Each test gets its own folder, with the export at the top and the store under data. Imports in
// one test share that store, so a test that imports again after a success has to remove Archive()
// first.
class LegacySessionsTest : public ::testing::Test {
 protected:
  // Archive() names the file inside this same folder; the two must change together, or the
  // existence checks would look in the wrong place.
  StoreDescriptor Store() const { return {folder_ / "data", kSessionStoreLimits}; }
  std::filesystem::path Archive() const { return folder_ / "data" / "sessions.qxdata"; }

  // Writes the export and imports it; the error text or "ok".
  std::string Import(std::string_view bytes) {
    TestFolder::WriteFile(folder_ / "export.json", bytes);
    const auto summary = ImportLegacySessions(folder_ / "export.json", Store());
    // Warnings do not show here: an import that succeeds with warnings is still "ok". Tests that
    // need the summary call ImportLegacySessions themselves.
    return summary ? "ok" : ImportErrorText(summary.error());
  }

  // Uses EXPECT_ because GoogleTest's fatal checks work only in functions returning void, and this
  // one returns the archive.
  SessionStore::SessionArchive ReadBack() const {
    auto read = SessionStore::ReadSessionArchive(Store());
    EXPECT_TRUE(read);
    // Points into the local read, so the archive is copied out on return, before read is
    // destroyed.
    auto* loaded = std::get_if<Tracking::StoreAccess::Loaded<SessionStore::SessionArchive>>(&*read);
    EXPECT_NE(loaded, nullptr);
    // With another outcome than Loaded the failure is already recorded, and an empty archive lets
    // the caller's checks go on.
    return loaded ? loaded->Value : SessionStore::SessionArchive{};
  }

  TestFolder folder_;
};

TEST_F(LegacySessionsTest, CleanImportWritesHistoryActiveSelectionAndEvidence) {
  TestFolder::WriteFile(folder_ / "export.json", Tracking::LegacyFixtures::kSessionsExport);
  const auto summary = ImportLegacySessions(folder_ / "export.json", Store());
  ASSERT_TRUE(summary) << ImportErrorText(summary.error());
  EXPECT_EQ(summary->HistoryCount, 2u);
  EXPECT_TRUE(summary->HasActive);
  // Only s-2 warns. The prices of s-1 come from its baseline and its saved contributions, and the
  // active session gets its price from the top-level metadata.
  EXPECT_EQ(summary->Warnings,
            std::vector<std::string>{
                "s-2: incomplete reconstructed valuation; original totals retained in LegacyEvidence"});

  const SessionStore::SessionArchive archive = ReadBack();
  Value document = Support::Parse(Tracking::LegacyFixtures::kSessionsExport);
  EXPECT_EQ(archive.Revision, 1u);
  ASSERT_EQ(archive.History.size(), 2u);
  EXPECT_EQ(archive.History[0].Metadata.Id, "s-1");
  EXPECT_EQ(archive.History[1].Metadata.Id, "s-2");
  EXPECT_EQ(archive.SelectedZone, "Sunken Quarry");
  EXPECT_EQ(archive.SelectedMonsterDamageType, "melee");
  // The export's selectedZone holds only a zone name and a damage type. The spot and activity stay
  // empty and are not filled from the sessions, although s-1 has both.
  EXPECT_FALSE(archive.SelectedSpotId);
  EXPECT_FALSE(archive.SelectedActivity);
  EXPECT_TRUE(archive.AutoSpotEnabled);
  EXPECT_FALSE(archive.AutoSpotLocked);
  // The archive's evidence is the document without its sessions, as each record keeps its own.
  // Keys with no field of their own, such as exportedBy, survive here.
  Value evidence = document;
  Support::Remove(evidence, "history");
  Support::Remove(evidence, "active");
  EXPECT_EQ(archive.LegacyArchiveEvidence, evidence);

  const auto& saved = archive.History[0];
  EXPECT_EQ(saved.Metadata.Profile.Name, "Avel");
  EXPECT_EQ(saved.Metadata.Profile.Level, 61);
  EXPECT_EQ(saved.Metadata.Profile.Specialization, "Ardent");
  EXPECT_EQ(saved.Metadata.SpotId, "quarry-2");
  // Kept as the text that was read; the Z is not rewritten as +00:00.
  EXPECT_EQ(saved.Metadata.StartedAt, "2025-03-07T21:05:02Z");
  // The count is a JSON number in the export and text in the record. The capture diagnostics below
  // change in the same way, 14 to "14".
  EXPECT_EQ(saved.Metadata.MonstersDefeated, "120");
  EXPECT_EQ(saved.Metadata.MonsterCountSource, "capture");
  EXPECT_EQ(saved.Metadata.CaptureSource, "live");
  EXPECT_FALSE(saved.Metadata.MonsterCounter);
  EXPECT_TRUE(saved.Metadata.SilverPerHourGraph.empty());
  EXPECT_EQ(saved.Metadata.CaptureDiagnostics,
            (std::map<std::string, std::string>{{"dropped", "0"}, {"pickups", "14"}}));
  // The record's evidence is its whole original object, including keys that also became fields.
  EXPECT_EQ(saved.Metadata.LegacyEvidence, Support::At(document, {"history", size_t{0}}));
  // Seconds become milliseconds: 3600 * 1000.
  EXPECT_EQ(saved.Report.ElapsedTime, 3'600'000u);
  // Quantities may be text or numbers: "3" and 10 both end up as integers.
  EXPECT_EQ(saved.Report.Loot, (std::vector<Logic::LootValues::LootLine>{{42, 3}, {43, 10}}));
  const auto& valuation = saved.Report.Valuation;
  EXPECT_EQ(valuation.TaxSettings, (Logic::ValuationSnapshots::TaxSettings{1200, true, false}));
  // The override stays beside the baseline price of item 43 and does not replace it. With it the
  // gross total works out: 3 * 1200 + 10 * 55 = 4150, the export's grossSilver.
  EXPECT_EQ(valuation.PriceOverrides, (Logic::ValuationSnapshots::OverrideMap{{43, 55}}));
  const auto& recorded = valuation.ItemBaselines.at(42);
  EXPECT_EQ(recorded.ItemPrice, 1200u);
  EXPECT_EQ(recorded.ItemPriceSource, ItemPriceSource::Recorded);
  // The baseline's taxRule 1 becomes TaxableMarket. The active session below gets Untaxed from
  // taxRule 0 in the metadata.
  EXPECT_EQ(recorded.ItemTaxTreatment, ItemTaxTreatment::TaxableMarket);
  EXPECT_EQ(recorded.MarketUnitPrice, 1200u);
  // The first field is empty because a baseline entry has no time; the buff below fills it from
  // costRetrievedAt.
  EXPECT_EQ(recorded.Evidence, (Logic::ValuationSnapshots::PriceEvidence{
                                   std::nullopt, "EU", "Legacy recorded valuation", 0}));
  // Item 43 has no baseline entry, so its price is rebuilt from the loot line: 500 silver for 10
  // pieces is 50 each. Gross and net contributions are equal, which makes it Untaxed.
  const auto& contributed = valuation.ItemBaselines.at(43);
  EXPECT_EQ(contributed.ItemPrice, 50u);
  EXPECT_EQ(contributed.ItemTaxTreatment, ItemTaxTreatment::Untaxed);
  EXPECT_EQ(contributed.Evidence.SourceId, "Legacy saved contributions");
  ASSERT_EQ(saved.Report.SelectedBuffs.size(), 1u);
  const auto& buff = saved.Report.SelectedBuffs[0];
  EXPECT_EQ(buff.BuffId, "buff-7");
  EXPECT_EQ(buff.CostPerUse, 3000u);
  EXPECT_EQ(buff.DurationMilliseconds, 1'800'000u);
  EXPECT_EQ(buff.ChargeDenominator, 2u);
  // costRetrievedAt in Unix milliseconds: 20:00:00 UTC on that day is second 1'741'377'600.
  EXPECT_EQ(buff.Evidence, (Logic::ValuationSnapshots::PriceEvidence{1'741'377'600'000u, "EU", "market", 0}));

  const auto& unpriced = archive.History[1];
  EXPECT_EQ(unpriced.Metadata.Activity, Tracking::ArchiveRecords::ActivityType::Gathering);
  // A record without monsterCountSource gets this fixed text, not an empty one.
  EXPECT_EQ(unpriced.Metadata.MonsterCountSource, "unavailable");
  EXPECT_FALSE(unpriced.Metadata.Profile.Level);
  EXPECT_EQ(unpriced.Metadata.Profile.Specialization, "");
  // The item has an entry even though no price is known. at() would throw if it were missing, so
  // an absent price and an absent entry stay apart.
  EXPECT_FALSE(unpriced.Report.Valuation.ItemBaselines.at(44).ItemPrice);

  // The active session's empty price entry was replaced by the saved record,
  // which reproduces its legacy totals exactly.
  ASSERT_TRUE(archive.Active);
  EXPECT_EQ(archive.Active->Metadata.Id, "a-1");
  // The price from the metadata is accepted because it reproduces both totals: 2 * 1200 = 2400
  // untaxed, equal to the saved gross and net.
  const auto& active_price = archive.Active->Report.Valuation.ItemBaselines.at(42);
  EXPECT_EQ(active_price.ItemPrice, 1200u);
  EXPECT_EQ(active_price.ItemTaxTreatment, ItemTaxTreatment::Untaxed);
  EXPECT_EQ(active_price.Evidence.SourceId, "Legacy recorded valuation");
}

// The counterpart of the active session above: with a gross of 2401, 2 * 1200 misses by one silver
// and the metadata price is not taken. The import still succeeds and leaves the item without a
// price.
TEST_F(LegacySessionsTest, SavedMetadataThatDoesNotReproduceTheTotalsIsIgnored) {
  Value document = Support::Parse(Tracking::LegacyFixtures::kSessionsExport);
  Support::Set(Support::At(document, {"active"}), "grossSilver", Value(2401));
  ASSERT_EQ(Import(Tracking::Json::WriteText(document)), "ok");
  EXPECT_FALSE(ReadBack().Active->Report.Valuation.ItemBaselines.at(42).ItemPrice);
}

// The compressed bytes go into the same export.json, so gzip has to be recognized by content and
// not by file name.
TEST_F(LegacySessionsTest, GzipExportImportsTheSame) {
  const auto gzipped =
      Platform::Gzip::GzipCompress(Tracking::LegacyFixtures::kSessionsExport, Platform::Gzip::GzipLevel::Fastest);
  ASSERT_TRUE(gzipped);
  ASSERT_EQ(Import(*gzipped), "ok");
  EXPECT_EQ(ReadBack().History.size(), 2u);
}

// A change to the minimal export and the import's answer.
struct Case {
  // Printed when a check fails; the cases share one loop, so this is what tells them apart.
  const char* Name;
  // Edits the parsed minimal export in place, before it is written back to text.
  std::function<void(Value&)> Change;
  // The error text or "ok"; the loop also takes "ok" to mean that an archive must exist
  // afterwards.
  std::string Expected;
};

// Returns a reference into the document, so edits through it change the export. It must not be
// held across a change to the history array, which may move its elements.
Value& Record(Value& document) { return Support::At(document, {"history", size_t{0}}); }
Value& Loot(Value& document) { return Support::At(document, {"history", size_t{0}, "loot", size_t{0}}); }
// Adds the key when the record lacks it, as with activityType, and replaces the value when it is
// there, as with loot.
void SetRecord(Value& document, std::string key, Value value) {
  Support::Set(Record(document), std::move(key), std::move(value));
}
void SetBuffs(Value& document, std::string_view buffs) {
  SetRecord(document, "selectedBuffs", Support::Parse(buffs));
}

// Built once, on the first call. Several cases come in pairs around a limit: 31'535'999 elapsed
// seconds pass while 31'536'000, exactly 365 days, do not, and 2^64 - 1 is the largest quantity.
// Ids are compared as numbers, so "7" and "007" are the same baseline, and "+9" and "9" the same
// override. A version of 2.0 is refused although it equals 2. Most labels come from the reader;
// those in Storage(...) come from the store's checks.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"Minimal", [](Value&) {}, "ok"},
      {"RootArray", [](Value& d) { d = Support::Parse("[]"); }, R"(InvalidLegacy("Expected object"))"},
      {"VersionFraction", [](Value& d) { Support::Set(d, "version", Value(2.0)); }, R"(InvalidLegacy("Version"))"},
      {"VersionString", [](Value& d) { Support::Set(d, "version", Value("2")); }, R"(InvalidLegacy("Version"))"},
      {"VersionAbsent", [](Value& d) { Support::Remove(d, "version"); }, R"(InvalidLegacy("Version"))"},
      {"VersionThree", [](Value& d) { Support::Set(d, "version", Value(3)); }, "UnsupportedVersion(3)"},
      {"HistoryAbsent", [](Value& d) { Support::Remove(d, "history"); }, R"(InvalidLegacy("History"))"},
      {"RecordNotObject", [](Value& d) { Support::Set(d, "history", Support::Parse("[1]")); },
       R"(InvalidLegacy("Expected object"))"},
      {"ElapsedLongest", [](Value& d) { SetRecord(d, "elapsedSeconds", Value(31'535'999)); }, "ok"},
      {"ElapsedOneYear", [](Value& d) { SetRecord(d, "elapsedSeconds", Value(31'536'000)); },
       R"(InvalidLegacy("Elapsed time limit"))"},
      {"ElapsedUnsafe", [](Value& d) { SetRecord(d, "elapsedSeconds", Value(uint64_t{1} << 53)); },
       R"(InvalidLegacy("Unsafe legacy number; export exact value as a decimal string"))"},
      {"ElapsedNull", [](Value& d) { SetRecord(d, "elapsedSeconds", Value()); },
       R"(InvalidLegacy("Elapsed seconds"))"},
      {"ElapsedNegative", [](Value& d) { SetRecord(d, "elapsedSeconds", Value(-1)); },
       R"(InvalidLegacy("Nonnegative integer"))"},
      {"QuantityLargest", [](Value& d) { Support::Set(Loot(d), "quantity", Value("18446744073709551615")); }, "ok"},
      {"QuantityRange", [](Value& d) { Support::Set(Loot(d), "quantity", Value("18446744073709551616")); },
       R"(InvalidLegacy("Quantity range"))"},
      {"QuantityExponent", [](Value& d) { Support::Set(Loot(d), "quantity", Value("1e3")); },
       R"(InvalidLegacy("Decimal quantity"))"},
      {"QuantityPlus", [](Value& d) { Support::Set(Loot(d), "quantity", Value("+1")); },
       R"(InvalidLegacy("Decimal quantity"))"},
      {"QuantityEmpty", [](Value& d) { Support::Set(Loot(d), "quantity", Value("")); },
       R"(InvalidLegacy("Decimal quantity"))"},
      {"QuantityZero", [](Value& d) { Support::Set(Loot(d), "quantity", Value(0)); },
       R"(InvalidLegacy("Zero quantity or duplicate loot"))"},
      {"QuantityAbsent", [](Value& d) { Support::Remove(Loot(d), "quantity"); }, R"(InvalidLegacy("Quantity"))"},
      {"LootTwice",
       [](Value& d) { SetRecord(d, "loot", Support::Parse(R"([{"itemId":7,"quantity":1},{"itemId":7,"quantity":2}])")); },
       R"(InvalidLegacy("Zero quantity or duplicate loot"))"},
      {"LootElementNotObject", [](Value& d) { SetRecord(d, "loot", Support::Parse("[5]")); },
       R"(InvalidLegacy("Item ID"))"},
      {"LootNotArray", [](Value& d) { SetRecord(d, "loot", Value()); }, R"(InvalidLegacy("Loot array"))"},
      {"BaselineSameIdTwice", [](Value& d) { SetRecord(d, "valuationBaseline", Support::Parse(R"({"7":{},"007":{}})")); },
       R"(InvalidLegacy("Duplicate baseline ID"))"},
      {"BaselineIdZero", [](Value& d) { SetRecord(d, "valuationBaseline", Support::Parse(R"({"0":{}})")); },
       R"(InvalidLegacy("Item ID"))"},
      {"BaselineIdLetter", [](Value& d) { SetRecord(d, "valuationBaseline", Support::Parse(R"({"7a":{}})")); },
       R"(InvalidLegacy("Metadata item ID"))"},
      {"TaxRuleThree", [](Value& d) { SetRecord(d, "valuationBaseline", Support::Parse(R"({"7":{"taxRule":3}})")); },
       R"(InvalidLegacy("Unsupported tax rule"))"},
      {"OverrideWithoutEntry", [](Value& d) { SetRecord(d, "priceOverrides", Support::Parse(R"({"9":5})")); }, "ok"},
      {"OverrideIdLetter", [](Value& d) { SetRecord(d, "priceOverrides", Support::Parse(R"({"x":5})")); },
       R"(InvalidLegacy("Override ID"))"},
      {"OverrideSameIdTwice", [](Value& d) { SetRecord(d, "priceOverrides", Support::Parse(R"({"+9":5,"9":6})")); },
       R"(InvalidLegacy("Duplicate override ID"))"},
      {"ActivityCapital", [](Value& d) { SetRecord(d, "activityType", Value("Gathering")); },
       R"(InvalidLegacy("Activity"))"},
      {"DiagnosticsNull", [](Value& d) { SetRecord(d, "captureDiagnostics", Value()); },
       R"(InvalidLegacy("Expected object"))"},
      {"ProfileAbsent", [](Value& d) { Support::Remove(Record(d), "profile"); }, R"(InvalidLegacy("Profile"))"},
      {"ProfileLevelRange", [](Value& d) { Support::Set(Support::At(d, {"history", size_t{0}, "profile"}), "level", Value(65'536)); },
       R"(InvalidLegacy("Level range"))"},
      {"IdAbsent", [](Value& d) { Support::Remove(Record(d), "id"); }, R"(InvalidLegacy("Required string"))"},
      {"SpotNumber", [](Value& d) { SetRecord(d, "spotId", Value(4)); }, R"(InvalidLegacy("Optional string"))"},
      {"CaptureSourceCase", [](Value& d) { SetRecord(d, "captureSource", Value("Live")); },
       R"(Storage(Validation("Capture source")))"},
      {"BuffGroupTwice", [](Value& d) { SetBuffs(d, R"([{"id":"a","group":"g"},{"id":"b","group":"g"}])"); },
       R"(InvalidLegacy("Buff group"))"},
      {"BuffGroupSpaces", [](Value& d) { SetBuffs(d, R"([{"id":"a","group":"   "}])"); }, R"(InvalidLegacy("Buff group"))"},
      {"BuffBeforeEpoch", [](Value& d) { SetBuffs(d, R"([{"id":"a","costRetrievedAt":"1969-12-31T23:59:59Z"}])"); },
       R"(InvalidLegacy("Buff timestamp range"))"},
      {"BuffNoTimestamp", [](Value& d) { SetBuffs(d, R"([{"id":"a","costRetrievedAt":"yesterday"}])"); },
       R"(InvalidLegacy("Buff timestamp"))"},
      {"BuffCharges", [](Value& d) { SetBuffs(d, R"([{"id":"a","costDenominator":1000001}])"); },
       R"(InvalidLegacy("Buff charges"))"},
      {"BuffDurationZero", [](Value& d) { SetBuffs(d, R"([{"id":"a","durationSeconds":0}])"); },
       R"(InvalidLegacy("Buff duration"))"},
      {"BuffIdTwice", [](Value& d) { SetBuffs(d, R"([{"id":"a"},{"id":"a"}])"); }, R"(InvalidLegacy("Buff snapshots"))"},
      {"BuffsNull", [](Value& d) { SetRecord(d, "selectedBuffs", Value()); }, R"(InvalidLegacy("Selected buffs array"))"},
      {"BuffsTooMany",
       [](Value& d) {
         Tracking::Json::Array buffs;
         // The ids run from 0 to 64 and no buff has a group, so neither duplicate check can be
         // what refuses the list.
         for (int i = 0; i < 65; ++i) buffs.push_back(Support::Parse(R"({"id":")" + std::to_string(i) + R"("})"));
         SetRecord(d, "selectedBuffs", Value(std::move(buffs)));
       },
       R"(InvalidLegacy("Legacy selected buff limit"))"},
      {"ActiveWithNullMetadata",
       [](Value& d) {
         // The active record repeats the saved id, which is allowed, so the null metadata is left
         // as the reason for the refusal.
         Support::Set(d, "active", Record(d));
         Support::Set(d, "metadata", Value());
       },
       R"(InvalidLegacy("Expected object"))"},
      {"SameIdTwice",
       [](Value& d) {
         // Copied before the append, so that push_back does not read from an element of the array
         // it may be moving.
         Value copy = Record(d);
         Support::At(d, {"history"}).AsArray()->push_back(std::move(copy));
       },
       R"(Storage(Validation("Duplicate session ID")))"},
  };
  return cases;
}

// Runs the table through the full path from file to store. The checks are not fatal, so one wrong
// label does not hide the cases after it.
TEST_F(LegacySessionsTest, EveryRefusalNamesItsLabelAndWritesNothing) {
  for (const Case& c : Cases()) {
    // Parsed anew for each case, as Change edits the document and one case's damage must not reach
    // the next.
    Value document = Support::Parse(kMinimalExport);
    c.Change(document);
    EXPECT_EQ(Import(Tracking::Json::WriteText(document)), c.Expected) << c.Name;
    // Checks both directions: a refusal leaves no archive, and an accepted import writes one.
    EXPECT_EQ(std::filesystem::exists(Archive()), c.Expected == "ok") << c.Name;
    // An accepted case leaves an archive that would turn the next answer into DestinationExists.
    // Removing a file that is not there is no error, so refused cases need no branch.
    std::filesystem::remove(Archive());
  }
}

// The minimal export has no selectedZone. The zone then comes from the active record, "Old Mill",
// and not from the saved one, whose zone is "Z"; the damage type follows the same way.
TEST_F(LegacySessionsTest, ZoneFallsBackToTheActiveRecord) {
  Value document = Support::Parse(kMinimalExport);
  // A copy, so that the saved session keeps its own zone and the two can be told apart.
  Value active = Record(document);
  Support::Set(active, "zoneName", Value("Old Mill"));
  Support::Set(active, "monsterDamageType", Value("magic"));
  Support::Set(document, "active", active);
  ASSERT_EQ(Import(Tracking::Json::WriteText(document)), "ok");
  const auto archive = ReadBack();
  EXPECT_EQ(archive.SelectedZone, "Old Mill");
  EXPECT_EQ(archive.SelectedMonsterDamageType, "magic");
  // The active record may share its id with a saved one.
  EXPECT_EQ(archive.Active->Metadata.Id, archive.History[0].Metadata.Id);
}

// An empty history is a valid export. The summary equals a default-constructed one, and an archive
// is still written: ReadBack fails unless it finds one.
TEST_F(LegacySessionsTest, EmptyHistoryWithoutActiveWritesAnEmptyArchive) {
  TestFolder::WriteFile(folder_ / "export.json", R"({"version":1,"history":[]})");
  const auto summary = ImportLegacySessions(folder_ / "export.json", Store());
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, SessionImportSummary{});
  EXPECT_TRUE(ReadBack().History.empty());
}

TEST_F(LegacySessionsTest, FileAndJsonLimits) {
  // One byte past the JSON limit, still within the file limit.
  std::string padded = R"({"version":1,"history":[]})";
  padded.resize(kSessionStoreLimits.ExpandedBytes + 1, ' ');
  ASSERT_EQ(padded.size(), kSessionStoreLimits.ExpandedBytes + 1);
  // This limit applies to the JSON text, apart from the limit on the file's own bytes checked
  // further down, so the two have different labels.
  EXPECT_EQ(Import(padded), R"(Storage(LimitExceeded("Legacy JSON bytes")))");
  // Exactly at the limit is still accepted.
  padded.pop_back();
  EXPECT_EQ(Import(padded), "ok");
  // Cleared so that the imports below are not answered with DestinationExists, and so that the
  // last check speaks for them alone.
  std::filesystem::remove(Archive());

  // Spaces alone are no JSON document, yet the answer is the size label: the file limit comes
  // before parsing.
  EXPECT_EQ(Import(std::string(kSessionStoreLimits.CompressedBytes + 1, ' ')),
            R"(Storage(LimitExceeded("Input bytes")))");
  // The two bytes that open a gzip stream and nothing more. They are enough for the content to be
  // taken as gzip, so the error is about truncation and not about JSON.
  EXPECT_EQ(Import("\x1f\x8b"), R"(Storage(Validation("Invalid or truncated gzip")))");
  EXPECT_EQ(Import("7"), R"(InvalidLegacy("Expected object"))");
  // Column 22 is the closing quote of the second "version".
  EXPECT_EQ(Import(R"({"version":1,"version":1,"history":[]})"),
            R"(Storage(Json(Error("Duplicate JSON key", line: 1, column: 22))))");
  EXPECT_FALSE(std::filesystem::exists(Archive()));
}

// Every record is an empty object and would be refused by itself. With 1'001 of them the answer is
// the count limit, so no record was read before the check; with 1'000 the first record is reached
// and fails on its missing elapsed time.
TEST_F(LegacySessionsTest, HistoryLimitComesBeforeAnyRecord) {
  const auto history_of = [](size_t count) {
    std::string text = R"({"version":1,"history":[)";
    // A comma goes before each object but the first: a count of 3 gives {},{},{}.
    for (size_t i = 0; i < count; ++i) text += i ? ",{}" : "{}";
    return text + "]}";
  };
  EXPECT_EQ(Import(history_of(1'001)), R"(Storage(LimitExceeded("Legacy history")))");
  EXPECT_EQ(Import(history_of(1'000)), R"(InvalidLegacy("Elapsed seconds"))");
}

TEST_F(LegacySessionsTest, ExistingArchiveIsRefusedAndLeftAsItWas) {
  std::filesystem::create_directories(Archive().parent_path());
  // Content that no store read would accept. The refusal rests on the file being there, not on
  // what it holds, and the last check shows its bytes unchanged.
  TestFolder::WriteFile(Archive(), "not even gzip");
  EXPECT_EQ(Import(kMinimalExport), "DestinationExists");
  EXPECT_EQ(TestFolder::ReadFile(Archive()), "not even gzip");
}

}  // namespace
