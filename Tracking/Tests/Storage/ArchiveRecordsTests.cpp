// ArchiveRecords: the stored session archive's exact bytes and every refusal
// of its readers.

#include "Tracking/Source/Storage/ArchiveRecords.hpp"

#include "Tracking/Tests/Json/RecordTestSupport.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Tracking::RecordTestSupport;
namespace Archive = Tracking::ArchiveRecords;
namespace Json = Tracking::Json;

// Holds the archive writer and readers to one fixture, SessionArchive.json. The writing side goes
// from a sample through ArchiveToWire and Write to bytes; the reading side parses the fixture,
// lets ReadEdited change it in place and passes it to EnvelopeFromValue. The key tables give the
// position of each field when AsArray turns an object into its array form, so their order matters
// as much as their names. Helpers that return references let an edit reach deep into the parsed
// document.
constexpr std::string_view kMetadataKeys[] = {
    "Id", "Profile", "Activity", "ZoneName", "SpotId", "DateLabel", "StartedAt", "MonstersDefeated",
    "MonsterCounter", "MonsterCountSource", "MonsterDamageType", "CaptureSource", "CaptureDiagnostics",
    "SilverPerHourGraph", "LegacyEvidence"};
// The same order as the keys in the written archive, as the empty archive's text below shows. A
// key out of place would put a value under the wrong field in the array form.
constexpr std::string_view kArchiveKeys[] = {
    "Revision", "History", "Active", "SelectedSpotId", "SelectedActivity", "SelectedZone",
    "SelectedMonsterDamageType", "AutoSpotEnabled", "AutoSpotLocked", "LegacyArchiveEvidence"};

// Writes the whole envelope, so the result starts with Format and Version and can be compared with
// a complete fixture or parsed again by EnvelopeFromValue.
std::string Write(const Archive::WireArchive& archive) {
  std::string out;
  Json::Writer writer(out);
  Archive::WriteSessionsEnvelope(writer, archive);
  return out;
}

// The fixture's envelope with one edit applied, read back.
template <class Edit>
Tracking::JsonRecords::Decoded<Archive::SaveEnvelope> ReadEdited(Edit edit) {
  // Parsed anew on every call, so one edit cannot leak into the next.
  Json::Value document = Parse(ReadFixture("SessionArchive.json"));
  edit(document);
  return Archive::EnvelopeFromValue(document);
}

// Returns a reference into the document, so assigning to it replaces the metadata of the first
// history record in place. The path goes by object keys and has to be looked up before Data is
// turned into an array.
Json::Value& Metadata(Json::Value& document) { return At(document, {"Data", "History", size_t{0}, "Metadata"}); }
Json::Value& Loot(Json::Value& document) {
  return At(document, {"Data", "History", size_t{0}, "Report", "Loot", size_t{0}});
}

TEST(ArchiveRecords, FixtureBytesFollowTheKeyTablesAndReadBackExactly) {
  // Revision 5 with one record of two items; the fixture was made to match exactly these numbers.
  auto sample = Tracking::StorageSamples::ArchiveForRevision(5, 1, 2);
  sample.Active.reset();
  // The evidence is free-form JSON. This value mixes an integer, a fraction, a null and a nested
  // array, with "b" ahead of "a", and has to come out in the fixture's exact bytes.
  sample.History[0].Metadata.LegacyEvidence = Parse(R"({"b":[1,2.5,null],"a":"x"})");
  const std::string fixture = ReadFixture("SessionArchive.json");
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(Write(Tracking::SessionArchive::ArchiveToWire(sample)), fixture);

  const auto envelope = Archive::EnvelopeFromValue(Parse(fixture));
  ASSERT_TRUE(envelope) << envelope.error().Message;
  EXPECT_EQ(envelope->Format, "Dravel.Sessions");
  EXPECT_EQ(envelope->Version, 4u);
  EXPECT_EQ(Write(envelope->Data), fixture);
  // Closes the circle: the wire form read from the file converts back, under the session store's
  // limits, to the sample it started from.
  EXPECT_EQ(*Tracking::SessionArchive::ArchiveFromWire(envelope->Data, Tracking::StoreFiles::kSessionStoreLimits),
            sample);
}

TEST(ArchiveRecords, EmptyArchiveWritesNullsAndEmptyHistory) {
  Archive::WireArchive empty;
  // The revision is text in the wire form, which is why the expected output has it in quotes.
  empty.Revision = "1";
  const std::string text = Write(empty);
  // Optional values that are absent are written as null and not dropped, so all ten keys of Data
  // appear.
  EXPECT_EQ(text,
            R"({"Format":"Dravel.Sessions","Version":4,"Data":{"Revision":"1","History":[],"Active":null,)"
            R"("SelectedSpotId":null,"SelectedActivity":null,"SelectedZone":null,"SelectedMonsterDamageType":null,)"
            R"("AutoSpotEnabled":false,"AutoSpotLocked":false,"LegacyArchiveEvidence":null}})");
  EXPECT_EQ(Archive::EnvelopeFromValue(Parse(text))->Data, empty);
}

TEST(ArchiveRecords, EmptyGraphIsLeftOutAndMissingGraphReadsEmpty) {
  const auto read = ReadEdited([](Json::Value& d) { Remove(Metadata(d), "SilverPerHourGraph"); });
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->Data.History[0].Metadata.SilverPerHourGraph.empty());
  // The graph is the exception to writing absent values: when empty, its key is left out
  // altogether. A graph that is present but null is refused, as the first row of the refusal table
  // shows.
  EXPECT_EQ(Write(read->Data).find("SilverPerHourGraph"), std::string::npos);
}

TEST(ArchiveRecords, OptionalValuesMissingOrNullReadAsAbsent) {
  // Covers both ways of being absent, two keys removed and two set to null.
  const auto read = ReadEdited([](Json::Value& d) {
    Remove(At(d, {"Data"}), "Active");
    Remove(At(d, {"Data"}), "SelectedZone");
    Set(Metadata(d), "LegacyEvidence", Json::Value());
    Set(Metadata(d), "MonsterCounter", Json::Value());
    // A variant may also come as a map with a single key; {"Gathering":null} reads the same as the
    // string "Gathering".
    Set(At(d, {"Data"}), "SelectedActivity", Parse(R"({"Gathering":null})"));
  });
  ASSERT_TRUE(read) << read.error().Message;
  EXPECT_FALSE(read->Data.Active);
  EXPECT_FALSE(read->Data.SelectedZone);
  EXPECT_FALSE(read->Data.History[0].Metadata.LegacyEvidence);
  EXPECT_FALSE(read->Data.History[0].Metadata.MonsterCounter);
  EXPECT_EQ(read->Data.SelectedActivity, Archive::ActivityType::Gathering);
  // Reading a missing or null value and writing it again gives an explicit null.
  EXPECT_NE(Write(read->Data).find(R"("LegacyEvidence":null)"), std::string::npos);
}

TEST(ArchiveRecords, DiagnosticsAreWrittenInKeyOrder) {
  Archive::WireRecord record;
  // Put in as B, then A, so the expected output proves that the keys are sorted and not kept in
  // order of insertion.
  record.Metadata.CaptureDiagnostics["B"] = "1";
  record.Metadata.CaptureDiagnostics["A"] = "2";
  std::string out;
  Json::Writer writer(out);
  Archive::WriteWireRecord(writer, record);
  EXPECT_NE(out.find(R"("CaptureDiagnostics":{"A":"2","B":"1"})"), std::string::npos);
}

TEST(ArchiveRecords, ReadersRefuseWithTheirMessages) {
  using Edit = std::function<void(Json::Value&)>;
  // In the array rows the length in the message is the position where reading stopped, not always
  // the number of elements given. Metadata cut to 13 lacks position 13, SilverPerHourGraph, which
  // may be left out, and fails at 14, LegacyEvidence. An archive cut to 3 passes over positions 3
  // and 4 and fails at 5, SelectedZone, just as one cut to 4 does; one cut to 2 fails at once on
  // Active. As an object, the same archive may lack Active and SelectedZone.
  const struct {
    const char* Name;
    Edit Change;
    const char* Message;
  } rows[] = {
      {"graph null", [](Json::Value& d) { Set(Metadata(d), "SilverPerHourGraph", Json::Value()); },
       "invalid type: null, expected a sequence"},
      {"history null", [](Json::Value& d) { Set(At(d, {"Data"}), "History", Json::Value()); },
       "invalid type: null, expected a sequence"},
      {"no AutoSpotLocked", [](Json::Value& d) { Remove(At(d, {"Data"}), "AutoSpotLocked"); },
       "missing field `AutoSpotLocked`"},
      {"no Revision nor History",
       [](Json::Value& d) {
         // With both keys gone the message names Revision, the earlier one in key order.
         Remove(At(d, {"Data"}), "Revision");
         Remove(At(d, {"Data"}), "History");
       },
       "missing field `Revision`"},
      {"loot Id", [](Json::Value& d) { Loot(d) = Parse(R"({"Id":7,"Quantity":"3"})"); },
       "unknown field `Id`, expected `ItemId` or `Quantity`"},
      {"archive extra", [](Json::Value& d) { Set(At(d, {"Data"}), "Extra", Json::Value(1)); },
       "unknown field `Extra`, expected one of `Revision`, `History`, `Active`, `SelectedSpotId`, "
       "`SelectedActivity`, `SelectedZone`, `SelectedMonsterDamageType`, `AutoSpotEnabled`, "
       "`AutoSpotLocked`, `LegacyArchiveEvidence`"},
      {"counter extra", [](Json::Value& d) { Set(At(Metadata(d), {"MonsterCounter"}), "Count", Json::Value("1")); },
       "unknown field `Count`, expected one of `AutoCount`, `Override`, `CaptureEpoch`, `LastSequence`"},
      {"item id too large", [](Json::Value& d) { Set(Loot(d), "ItemId", Json::Value(uint64_t{4294967296})); },
       "invalid value: integer `4294967296`, expected u32"},
      {"item id negative", [](Json::Value& d) { Set(Loot(d), "ItemId", Json::Value(-1)); },
       "invalid value: integer `-1`, expected u32"},
      {"item id fraction", [](Json::Value& d) { Set(Loot(d), "ItemId", Json::Value(12.0)); },
       "invalid type: floating point `12.0`, expected u32"},
      {"item id text", [](Json::Value& d) { Set(Loot(d), "ItemId", Json::Value("12")); },
       "invalid type: string \"12\", expected u32"},
      {"activity case", [](Json::Value& d) { Set(Metadata(d), "Activity", Json::Value("grinding")); },
       "unknown variant `grinding`, expected `Grinding` or `Gathering`"},
      {"activity empty map", [](Json::Value& d) { Set(Metadata(d), "Activity", Parse("{}")); },
       "invalid value: map, expected map with a single key"},
      {"activity null", [](Json::Value& d) { Set(Metadata(d), "Activity", Json::Value()); },
       "invalid type: null, expected string or map"},
      {"diagnostic number", [](Json::Value& d) { Set(At(Metadata(d), {"CaptureDiagnostics"}), "X", Json::Value(5)); },
       "invalid type: integer `5`, expected a string"},
      {"loot too short", [](Json::Value& d) { Loot(d) = Parse("[7]"); },
       "invalid length 1, expected struct WireLoot with 2 elements"},
      {"loot too long", [](Json::Value& d) { Loot(d) = Parse(R"([7,"3",null])"); },
       "invalid length 3, expected fewer elements in array"},
      {"metadata of 13", [](Json::Value& d) { Metadata(d) = AsArray(Metadata(d), kMetadataKeys, 13); },
       "invalid length 14, expected struct SessionMetadata with 15 elements"},
      {"metadata of 8", [](Json::Value& d) { Metadata(d) = AsArray(Metadata(d), kMetadataKeys, 8); },
       "invalid length 9, expected struct SessionMetadata with 15 elements"},
      {"archive of 3", [](Json::Value& d) { At(d, {"Data"}) = AsArray(At(d, {"Data"}), kArchiveKeys, 3); },
       "invalid length 5, expected struct WireArchive with 10 elements"},
      {"archive of 4", [](Json::Value& d) { At(d, {"Data"}) = AsArray(At(d, {"Data"}), kArchiveKeys, 4); },
       "invalid length 5, expected struct WireArchive with 10 elements"},
      {"archive of 2", [](Json::Value& d) { At(d, {"Data"}) = AsArray(At(d, {"Data"}), kArchiveKeys, 2); },
       "invalid length 2, expected struct WireArchive with 10 elements"},
      {"record a number", [](Json::Value& d) { At(d, {"Data", "History", size_t{0}}) = Json::Value(3); },
       "invalid type: integer `3`, expected struct WireRecord"},
  };
  for (const auto& row : rows) {
    const auto read = ReadEdited(row.Change);
    // An accepted row ends the test here, since there would be no error to look at below.
    ASSERT_FALSE(read) << row.Name;
    EXPECT_EQ(read.error().Message, row.Message) << row.Name;
    // The reader works on a value that is already parsed and has no text position to report, so
    // the line stays 0.
    EXPECT_EQ(read.error().Line, 0u);
  }
}

TEST(ArchiveRecords, ArrayFormsReadLikeObjects) {
  const auto read = ReadEdited([](Json::Value& d) {
    // The edits go from the inside out. Once Data is an array, the paths through "History" and
    // "Metadata" no longer lead anywhere.
    Loot(d) = Parse(R"([7,"6"])");
    Metadata(d) = AsArray(Metadata(d), kMetadataKeys, 15);
    At(d, {"Data"}) = AsArray(At(d, {"Data"}), kArchiveKeys, 10);
  });
  ASSERT_TRUE(read) << read.error().Message;
  // The array form is for reading alone: writing gives objects again, with the fixture's bytes.
  EXPECT_EQ(Write(read->Data), ReadFixture("SessionArchive.json"));
  // 4294967295 is the largest value that fits in 32 bits; the refusal table has the next one,
  // 4294967296.
  const auto max_item = ReadEdited([](Json::Value& d) { Set(Loot(d), "ItemId", Json::Value(uint64_t{4294967295})); });
  ASSERT_TRUE(max_item);
  EXPECT_EQ(max_item->Data.History[0].Report.Loot[0].ItemId, 4294967295u);
}

}  // namespace
