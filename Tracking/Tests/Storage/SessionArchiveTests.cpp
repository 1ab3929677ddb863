// SessionArchive: every archive and record rule, in the order they run, and
// the conversion between stored and in-memory archives.

#include "Tracking/Source/Storage/SessionArchive.hpp"

#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Tracking::SessionArchive;
using Tracking::StorageError::StorageErrorText;
using Tracking::StorageSamples::ArchiveForRevision;
using Tracking::StorageSamples::SampleRecord;
using Tracking::StoreFiles::kSessionStoreLimits;
using Archive = Tracking::SessionArchive::SessionArchive;

// Turns a result into one string, so a single comparison covers both success and the exact refusal
// text. error() is read only when the result holds no value.
std::string Outcome(const StoreExpected<void>& result) {
  return result ? "ok" : StorageErrorText(result.error());
}

// The refusal tests below start from these samples and break one thing at a time. If the samples
// were not valid themselves, a row could be refused for a reason it does not name.
TEST(SessionArchive, SampleRecordsAndArchivesAreValid) {
  EXPECT_EQ(Outcome(ValidateSessionRecord(SampleRecord("a", 3), kSessionStoreLimits)), "ok");
  EXPECT_EQ(Outcome(ValidateSessionArchive(ArchiveForRevision(2, 3, 2), kSessionStoreLimits)), "ok");
}

// Each row edits a valid record and expects the exact text of the refusal, so a row also fails
// when a different rule answers first.
TEST(SessionArchive, RecordRulesRefuseWithTheirTexts) {
  using Edit = std::function<void(SessionRecord&)>;
  const struct {
    const char* Name;
    Edit Change;
    // The blank ID mixes ASCII spaces with U+3000, the ideographic space, so blankness is not
    // judged by ASCII alone. The embedded NUL needs the std::string constructor with a length of
    // 3, as a plain literal would end at the NUL and leave the valid ID "a".
    const char* Text;
  } rows[] = {
      {"id of spaces", [](SessionRecord& r) { r.Metadata.Id = "   \u3000"; }, R"(Validation("Empty session ID"))"},
      {"id of 81 bytes", [](SessionRecord& r) { r.Metadata.Id = std::string(81, 'i'); },
       R"(Validation("String length or NUL"))"},
      {"id with NUL", [](SessionRecord& r) { r.Metadata.Id = std::string("a\0b", 3); },
       R"(Validation("String length or NUL"))"},
      {"level 0", [](SessionRecord& r) { r.Metadata.Profile.Level = 0; }, R"(Validation("Profile level"))"},
      {"level 1000", [](SessionRecord& r) { r.Metadata.Profile.Level = 1000; }, R"(Validation("Profile level"))"},
      {"ardent elsewhere", [](SessionRecord& r) { r.Metadata.Profile.ClassName = "Warden"; },
       R"(Validation("Specialization"))"},
      {"zone too long", [](SessionRecord& r) { r.Metadata.ZoneName = std::string(1'025, 'z'); },
       R"(Validation("String length or NUL"))"},
      {"start not a time", [](SessionRecord& r) { r.Metadata.StartedAt = "yesterday"; },
       R"(Validation("Start timestamp"))"},
      {"defeated leading zero", [](SessionRecord& r) { r.Metadata.MonstersDefeated = "012"; }, "InvalidDecimal"},
      {"defeated without override",
       [](SessionRecord& r) {
         // MonstersDefeated is left as the sample has it, so it no longer matches the override.
         // CountProjectionFollowsOverrideThenAutoCount sets both to "10" and passes.
         r.Metadata.MonsterCounter->Override = "10";
       },
       R"(Validation("Monster counter projection"))"},
      {"neither count",
       [](SessionRecord& r) { r.Metadata.MonsterCounter->AutoCount.reset(); },
       R"(Validation("Monster counter projection"))"},
      {"epoch without sequence", [](SessionRecord& r) { r.Metadata.MonsterCounter->LastSequence.reset(); },
       R"(Validation("Incomplete pickup stream"))"},
      {"empty epoch", [](SessionRecord& r) { r.Metadata.MonsterCounter->CaptureEpoch = ""; },
       R"(Validation("Empty pickup stream"))"},
      {"capture source case", [](SessionRecord& r) { r.Metadata.CaptureSource = "Live"; },
       R"(Validation("Capture source"))"},
      {"65 diagnostics",
       [](SessionRecord& r) {
         // The keys k0 to k64 are distinct and each value is a valid decimal, so only the number
         // of entries can be refused.
         for (int i = 0; i < 65; ++i) r.Metadata.CaptureDiagnostics["k" + std::to_string(i)] = "1";
       },
       R"(LimitExceeded("Capture diagnostics"))"},
      {"diagnostic not decimal", [](SessionRecord& r) { r.Metadata.CaptureDiagnostics["X"] = "yes"; },
       "InvalidDecimal"},
      {"241 graph points",
       [](SessionRecord& r) {
         // Clearing first makes the count exactly 241. The times 1 to 241 rise strictly and each
         // rate is a plain "1", which keeps the order and number rules from answering instead of
         // the limit.
         r.Metadata.SilverPerHourGraph.clear();
         for (int i = 1; i <= 241; ++i) r.Metadata.SilverPerHourGraph.push_back({std::to_string(i), "1"});
       },
       R"(LimitExceeded("Session graph"))"},
      {"same graph time", [](SessionRecord& r) { r.Metadata.SilverPerHourGraph[1].ElapsedMilliseconds = "60000"; },
       R"(Validation("Session graph"))"},
      {"graph past elapsed", [](SessionRecord& r) { r.Metadata.SilverPerHourGraph[1].ElapsedMilliseconds = "3600001"; },
       R"(Validation("Session graph"))"},
      {"rate with plus", [](SessionRecord& r) { r.Metadata.SilverPerHourGraph[0].SilverPerHour = "+5"; },
       R"(Validation("Session graph"))"},
      {"rate minus zero", [](SessionRecord& r) { r.Metadata.SilverPerHourGraph[0].SilverPerHour = "-0"; },
       R"(Validation("Session graph"))"},
      {"rate leading zero", [](SessionRecord& r) { r.Metadata.SilverPerHourGraph[0].SilverPerHour = "05"; },
       R"(Validation("Session graph"))"},
      {"rate letters", [](SessionRecord& r) { r.Metadata.SilverPerHourGraph[0].SilverPerHour = "abc"; },
       "InvalidDecimal"},
      {"too many buffs",
       [](SessionRecord& r) {
         // These copies also break the rule against repeated buffs that the next row tests.
         // Getting LimitExceeded here shows that the count is checked before the duplicates.
         for (int i = 0; i < 256; ++i) r.Report.SelectedBuffs.push_back(r.Report.SelectedBuffs[0]);
       },
       R"(LimitExceeded("Session buffs"))"},
      {"repeated buff", [](SessionRecord& r) { r.Report.SelectedBuffs.push_back(r.Report.SelectedBuffs[0]); },
       R"(Validation("Accounting report"))"},
      {"loot without baseline", [](SessionRecord& r) { r.Report.Loot.push_back({99, 1}); },
       R"(Validation("Accounting report"))"},
      {"loot repeated", [](SessionRecord& r) { r.Report.Loot.push_back(r.Report.Loot[0]); },
       R"(Validation("Accounting report"))"},
      {"region too long", [](SessionRecord& r) { r.Report.Valuation.ItemBaselines[7].Evidence.Region = std::string(33, 'r'); },
       R"(Validation("String length or NUL"))"},
      {"buff id too long", [](SessionRecord& r) { r.Report.SelectedBuffs[0].BuffId = std::string(129, 'b'); },
       R"(Validation("String length or NUL"))"},
  };
  for (const auto& row : rows) {
    // A new record for each row keeps one row's damage out of the next.
    SessionRecord record = SampleRecord("a");
    row.Change(record);
    EXPECT_EQ(Outcome(ValidateSessionRecord(record, kSessionStoreLimits)), row.Text) << row.Name;
  }
}

// When a counter is present, MonstersDefeated has to agree with it, and an override takes
// precedence over the automatic count. Without a counter there is nothing to agree with.
TEST(SessionArchive, CountProjectionFollowsOverrideThenAutoCount) {
  SessionRecord record = SampleRecord("a");
  record.Metadata.MonsterCounter->Override = "10";
  record.Metadata.MonstersDefeated = "10";
  EXPECT_EQ(Outcome(ValidateSessionRecord(record, kSessionStoreLimits)), "ok");
  record.Metadata.MonsterCounter.reset();
  record.Metadata.MonstersDefeated = "777";  // Free without a counter.
  EXPECT_EQ(Outcome(ValidateSessionRecord(record, kSessionStoreLimits)), "ok");
  // A minus sign is accepted on a nonzero rate, whereas "-0", "+5" and "05" are refused in the
  // table above. Each rate therefore has a single spelling.
  record.Metadata.SilverPerHourGraph[0].SilverPerHour = "-5";
  EXPECT_EQ(Outcome(ValidateSessionRecord(record, kSessionStoreLimits)), "ok");
}

TEST(SessionArchive, ArchiveRulesRefuseWithTheirTexts) {
  // The arguments give the revision, the number of history records and the items per record, so
  // this archive has two history records whose IDs can clash.
  Archive archive = ArchiveForRevision(1, 2, 1);
  archive.History[1].Metadata.Id = archive.History[0].Metadata.Id;
  EXPECT_EQ(Outcome(ValidateSessionArchive(archive, kSessionStoreLimits)), R"(Validation("Duplicate session ID"))");
  // Built again because the previous archive still carries the duplicate ID.
  archive = ArchiveForRevision(1, 2, 1);
  archive.Active->Metadata.Id = archive.History[0].Metadata.Id;  // The checkpoint may share it.
  EXPECT_EQ(Outcome(ValidateSessionArchive(archive, kSessionStoreLimits)), "ok");
  // The archive was accepted one step earlier, so the 129-byte spot ID is the only possible cause
  // of the refusal.
  archive.SelectedSpotId = std::string(129, 's');
  EXPECT_EQ(Outcome(ValidateSessionArchive(archive, kSessionStoreLimits)), R"(Validation("String length or NUL"))");

  // Works on a copy, so one limit can shrink while the others keep their normal values.
  Tracking::StoreFiles::StoreLimits small = kSessionStoreLimits;
  small.HistoryRecords = 1;
  archive = ArchiveForRevision(1, 2, 1);
  EXPECT_EQ(Outcome(ValidateSessionArchive(archive, small)), R"(LimitExceeded("Session history"))");
  // ArchiveToWire takes no limits, so it converts the oversized archive and the refusal comes from
  // reading it back. The two directions use different texts: "Session history" when validating,
  // "History" when converting.
  const auto read = ArchiveFromWire(ArchiveToWire(archive), small);
  ASSERT_FALSE(read);
  EXPECT_EQ(StorageErrorText(read.error()), R"(LimitExceeded("History"))");
  // Restores the history limit first, otherwise it could still answer in place of the item limit.
  // One record with two items then exceeds ItemEntries = 1.
  small = kSessionStoreLimits;
  small.ItemEntries = 1;
  archive = ArchiveForRevision(1, 1, 2);
  EXPECT_EQ(Outcome(ValidateSessionArchive(archive, small)), R"(LimitExceeded("Session items"))");
  const auto collections = ArchiveFromWire(ArchiveToWire(archive), small);
  EXPECT_EQ(StorageErrorText(collections.error()), R"(LimitExceeded("Record collections"))");
}

// These rows edit the stored form, where lists can repeat an item and numbers are text. Such
// faults have to be caught during conversion: in memory the baselines are keyed by item ID, so a
// repeated one could no longer be seen.
TEST(SessionArchive, StoredRecordChecksRefuseWithTheirTexts) {
  using Edit = std::function<void(Tracking::ArchiveRecords::WireRecord&)>;
  const struct {
    const char* Name;
    Edit Change;
    // "1,500" fails as a number, while "1499" is a valid number that fails because it disagrees
    // with the rest of its baseline. The evidence time is 2^64, one more than an unsigned 64-bit
    // integer can hold.
    const char* Text;
  } rows[] = {
      {"duplicate baseline", [](auto& r) { r.Report.Valuation.ItemBaselines.push_back(r.Report.Valuation.ItemBaselines[0]); },
       R"(Validation("Duplicate baseline"))"},
      {"source case", [](auto& r) { r.Report.Valuation.ItemBaselines[0].ItemPriceSource = "market"; },
       R"(Validation("Price source"))"},
      {"treatment word", [](auto& r) { r.Report.Valuation.ItemBaselines[0].ItemTaxTreatment = "Taxed"; },
       R"(Validation("Tax treatment"))"},
      {"price not decimal", [](auto& r) { r.Report.Valuation.ItemBaselines[0].ItemPrice = "1,500"; }, "InvalidDecimal"},
      {"price disagrees", [](auto& r) { r.Report.Valuation.ItemBaselines[0].ItemPrice = "1499"; },
       R"(Validation("Baseline"))"},
      {"item 0", [](auto& r) { r.Report.Valuation.ItemBaselines[0].ItemID = 0; }, R"(Validation("Baseline"))"},
      {"duplicate override", [](auto& r) { r.Report.Valuation.PriceOverrides.push_back(r.Report.Valuation.PriceOverrides[0]); },
       R"(Validation("Duplicate override"))"},
      {"override without baseline", [](auto& r) { r.Report.Valuation.PriceOverrides[0].ItemId = 99; },
       R"(Validation("Override"))"},
      {"quantity sign", [](auto& r) { r.Report.Loot[0].Quantity = "+3"; }, "InvalidDecimal"},
      {"elapsed empty", [](auto& r) { r.Report.ElapsedTime = ""; }, "InvalidDecimal"},
      {"evidence time", [](auto& r) { r.Report.SelectedBuffs[0].Evidence.RecordedAtUnixMilliseconds = "18446744073709551616"; },
       "InvalidDecimal"},
  };
  for (const auto& row : rows) {
    auto wire = RecordToWire(SampleRecord("a"));
    row.Change(wire);
    const auto read = RecordFromWire(wire, kSessionStoreLimits);
    // Stops before error() is read from a conversion that succeeded.
    ASSERT_FALSE(read) << row.Name;
    EXPECT_EQ(StorageErrorText(read.error()), row.Text) << row.Name;
  }
}

TEST(SessionArchive, ConversionRoundTripsAndSortsTheMaps) {
  // Three history records with four items each, so lists longer than one entry are compared as
  // well.
  const Archive archive = ArchiveForRevision(9, 3, 4);
  const auto read = ArchiveFromWire(ArchiveToWire(archive), kSessionStoreLimits);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, archive);
  auto wire = RecordToWire(SampleRecord("a", 3));
  // The three baselines have the item IDs 7, 8 and 9. The swap stores them as 9, 8, 7, which
  // reading accepts, and writing the record again gives 7, 8, 9.
  std::swap(wire.Report.Valuation.ItemBaselines[0], wire.Report.Valuation.ItemBaselines[2]);
  const auto record = RecordFromWire(wire, kSessionStoreLimits);
  ASSERT_TRUE(record);
  const auto rewritten = RecordToWire(*record);
  EXPECT_EQ(rewritten.Report.Valuation.ItemBaselines[0].ItemID, 7u);
  EXPECT_EQ(rewritten.Report.Valuation.ItemBaselines[2].ItemID, 9u);
}

TEST(SessionArchive, StoredDecimalRule) {
  // The last value is 2^64 - 1, the largest unsigned 64-bit integer.
  for (const char* good : {"0", "7", "18446744073709551615"}) EXPECT_TRUE(ParseStoredDecimal(good)) << good;
  // Signs, spaces, fractions and leading zeros are refused, so a number has only one stored
  // spelling. The last two overflow: 2^64 by one, and a 21-digit text where the largest valid
  // value has 20 digits.
  for (const char* bad : {"", "07", "-1", "+1", " 1", "1.0", "18446744073709551616", "123456789012345678901"}) {
    const auto result = ParseStoredDecimal(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(StorageErrorText(result.error()), "InvalidDecimal");
  }
}

}  // namespace
