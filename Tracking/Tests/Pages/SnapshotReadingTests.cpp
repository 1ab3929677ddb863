// SnapshotReading: what the writer writes reads back to the same record and the
// same bytes; anything the writer would not write is refused with its message.

#include "Tracking/Source/Pages/SnapshotReading.hpp"

#include "Tracking/Source/Pages/SnapshotJson.hpp"
#include "Tracking/Tests/Json/RecordTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace Tracking::SnapshotReading {
namespace {

using RecordTestSupport::ReadFixture;

// Runs the snapshot, report, catalogue and command error readers over JSON text and holds them
// against the writer. ReadText parses the text strictly and hands the value to the reader it was
// given; SnapshotJson::RecordJson turns the record back into text, which has to equal the fixture
// byte for byte. The refusal cases are valid JSON too, so the message comes from the reader and
// not from the parser.
template <class Read>
auto ReadText(std::string_view text, Read read) {
  auto value = Json::ParseStrictJson(text);
  EXPECT_TRUE(value.has_value()) << text;
  return read(*value);
}

TEST(SnapshotReading, TheWrittenSnapshotsReadBackByteForByte) {
  for (const char* name : {"TrackingSnapshot.json", "HudSnapshot.json"}) {
    const std::string fixture = ReadFixture(name);
    ASSERT_FALSE(fixture.empty()) << name;
    // The two fixtures hold different record types, so the name picks the reader.
    if (std::string_view(name) == "HudSnapshot.json") {
      auto hud = ReadText(fixture, ReadHudSnapshot);
      ASSERT_TRUE(hud.has_value()) << hud.error().Message;
      EXPECT_EQ(SnapshotJson::RecordJson(*hud), fixture);
    } else {
      auto snapshot = ReadText(fixture, ReadTrackingSnapshot);
      ASSERT_TRUE(snapshot.has_value()) << snapshot.error().Message;
      EXPECT_EQ(SnapshotJson::RecordJson(*snapshot), fixture);
      EXPECT_EQ(snapshot->Phase, Logic::TrackingPhases::TrackingPhase::Recovering);
      EXPECT_EQ(snapshot->Loot.at(0).Tier, uint8_t{0});
    }
  }
}

TEST(SnapshotReading, TheReportAndTheCatalogueReadBackByteForByte) {
  const std::string report_text = ReadFixture("SavedSessionReport.json");
  ASSERT_FALSE(report_text.empty());
  auto report = ReadText(report_text, ReadSavedSessionReport);
  ASSERT_TRUE(report.has_value()) << report.error().Message;
  EXPECT_EQ(SnapshotJson::RecordJson(*report), report_text);
  const std::string catalogue_text = ReadFixture("CatalogueReply.json");
  ASSERT_FALSE(catalogue_text.empty());
  auto catalogue = ReadText(catalogue_text, ReadCatalogueReply);
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error().Message;
  EXPECT_EQ(SnapshotJson::RecordJson(*catalogue), catalogue_text);
  // Two empty lists are well-formed JSON but not a whole catalogue reply, so the reader refuses
  // them.
  EXPECT_FALSE(ReadText(R"({"Spots":[],"Buffs":[]})", ReadCatalogueReply).has_value());
}

TEST(SnapshotReading, WhatTheWriterWouldNotWriteIsRefused) {
  const std::string fixture = ReadFixture("TrackingSnapshot.json");
  // Edits a copy and changes the first match, so the cases stay independent of one another. If the
  // searched text is gone from the fixture, the expectation names it and replace then throws, as
  // npos lies past the end.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = fixture;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Removing the Revision entry takes its trailing comma along, which keeps the text valid JSON.
  // The last case is the array form of the record with 0 of its 32 elements.
  const struct {
    std::string Text;
    std::string Message;
  } cases[] = {
      {replaced(R"("Revision":"7",)", ""), "missing field `Revision`"},
      {replaced(R"("Revision":"7")", R"("Revision":7)"), "invalid type: integer `7`, expected a string"},
      {replaced(R"("Phase":"Recovering")", R"("Phase":"Stopped")"),
       "unknown variant `Stopped`, expected one of `Idle`, `Running`, `Paused`, `Recovering`"},
      {replaced(R"("AssetStatus")", R"("Extra":1,"AssetStatus")"), "unknown field `Extra`, expected one of "},
      {replaced(R"("ItemId":12,)", R"("ItemId":-12,)"), "invalid value: integer `-12`, expected u32"},
      {replaced(R"("Loot":[)", R"("Loot":[null,)"), "invalid type: null, expected struct LootRow"},
      {"[]", "invalid length 0, expected struct TrackingSnapshot with 32 elements"},
  };
  for (const auto& test : cases) {
    auto snapshot = ReadText(test.Text, ReadTrackingSnapshot);
    ASSERT_FALSE(snapshot.has_value()) << test.Message;
    // A prefix is compared because the unknown field case leaves out the list of names that
    // follows "expected one of ".
    EXPECT_TRUE(snapshot.error().Message.starts_with(test.Message)) << snapshot.error().Message;
  }
}

TEST(SnapshotReading, CommandErrorsHaveExactlyACodeAndAMessage) {
  auto error = ReadText(R"({"Code":"Busy","Message":"Busy. Try again."})", ReadCommandError);
  ASSERT_TRUE(error.has_value());
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(*error, (Logic::CommandError{"Busy", "Busy. Try again."}));
  EXPECT_FALSE(ReadText(R"({"Message":"No code."})", ReadCommandError).has_value());
  EXPECT_FALSE(ReadText(R"("A text reply.")", ReadCommandError).has_value());
  // An extra key is refused even when both required keys are there.
  EXPECT_FALSE(ReadText(R"({"Code":"Busy","Message":"x","Detail":1})", ReadCommandError).has_value());
}

}  // namespace
}  // namespace Tracking::SnapshotReading
