// HostChecksTests: what the host writes passes the page's checks; a snapshot
// the host would not send is refused with its reason. Built natively and as
// WebAssembly under node, so both libraries give the same texts.

#include "Frontend/Source/HostChecks.hpp"

#include "Frontend/Tests/SnapshotSamples.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Frontend::HostChecks {
namespace {

using SnapshotSamples::Copy;
using SnapshotSamples::SampleHud;
using SnapshotSamples::SampleRow;
using SnapshotSamples::SampleSnapshot;
using Tracking::SnapshotRecords::HudSnapshot;
using Tracking::SnapshotRecords::TrackingSnapshot;
using Logic::TrackingPhases::TrackingPhase;

// Sample records are turned into JSON by the tracking library's own writer and handed to the
// page's checks, which parse the text and either return the record or an error. Small helpers fold
// a check's result into one string, so a table row can name the exact refusal it expects. Faults
// that a record can hold are set on the record before it is written; faults it cannot hold, such
// as a wrong JSON type, are edited into the finished text. Capture network snapshots and host
// errors are spelled out as JSON by hand.
constexpr const char* kMaxU128 = "340282366920938463463374607431768211455";

// An empty string can only mean a pass: a refusal holds at least the ": " between code and
// message, even if both were empty.
std::string Refusal(std::string_view json) {
  auto checked = CheckTrackingSnapshot(json);
  return checked ? "" : checked.error().Code + ": " + checked.error().Message;
}

// Goes through the writer first, so the check reads text in the host's form and the writer is
// tested along with it.
std::string Refusal(const TrackingSnapshot& snapshot) { return Refusal(Tracking::SnapshotJson::RecordJson(snapshot)); }

std::string HudRefusal(const HudSnapshot& snapshot) {
  auto checked = CheckHudSnapshot(Tracking::SnapshotJson::RecordJson(snapshot));
  return checked ? "" : checked.error().Code + ": " + checked.error().Message;
}

TEST(HostChecksTests, WhatTheHostWritesPasses) {
  // The decimals here sit on the edge of their ranges. The revision is 2^64 - 1, KnownGross is
  // 2^128 - 1 and KnownProfit is -2^127. The refusal table below takes values one step further,
  // such as 2^64 for the elapsed time and +2^127 for the profit.
  TrackingSnapshot snapshot = SampleSnapshot("18446744073709551615");
  snapshot.KnownGross = kMaxU128;
  snapshot.KnownProfit = "-170141183460469231731687303715884105728";
  // Phase and Recovery must be set together, since either one without the other is refused. 120 is
  // the largest value that passes; 121 is refused below.
  snapshot.Phase = TrackingPhase::Recovering;
  snapshot.Recovery = Tracking::PageRecords::RecoverySnapshot{120, "Capture heartbeat lost.", false};
  // Any id the archive keeps, however long (an older program's export, say).
  snapshot.History[0].Id = std::string(300, 'x');
  // Fills the list to exactly its limit. Ids run from 1 to kMaxLootRows because id 0 and a
  // repeated id are both refused.
  snapshot.Loot.resize(kMaxLootRows);
  for (uint32_t i = 0; i < kMaxLootRows; ++i) snapshot.Loot[i] = SampleRow(i + 1);
  EXPECT_EQ(Refusal(snapshot), "");
  auto checked = CheckTrackingSnapshot(Tracking::SnapshotJson::RecordJson(snapshot));
  ASSERT_TRUE(checked.has_value());
  // A pass alone would not show that the values survived; the record read back must equal the one
  // written, including the extreme numbers.
  EXPECT_EQ(*checked, snapshot);
  EXPECT_EQ(HudRefusal(SampleHud()), "");
}

// One fault and its expected outcome. Change edits a valid sample in place, Refusal is the whole
// "Code: Message" text, and Name is printed when the comparison fails.
struct Case {
  const char* Name;
  std::function<void(TrackingSnapshot&)> Change;
  const char* Refusal;
};

TEST(HostChecksTests, ASnapshotTheHostWouldNotSendIsRefused) {
  // Each row starts from a sample that is valid but for its own change, so the expected text shows
  // which rule caught it. Changes that need a second loot row, history row or trend point build it
  // from an existing one, which keeps the rows themselves valid.
  const std::vector<Case> cases = {
      {"revision with a leading zero", [](auto& s) { s.Revision = "07"; },
       "InvalidDecimal: Use an unsigned whole number without leading zeros."},
      {"elapsed past 64 bits", [](auto& s) { s.ElapsedMilliseconds = "18446744073709551616"; },
       "InvalidDecimal: Number exceeds the supported range."},
      {"quantity with a sign", [](auto& s) { s.Loot[0].Quantity = "+3"; },
       "InvalidDecimal: Use an unsigned whole number without leading zeros."},
      {"profit with a plus", [](auto& s) { s.KnownProfit = "+5"; }, "InvalidDecimal: Invalid signed decimal."},
      {"negative zero", [](auto& s) { s.ProfitPerHour = "-0"; }, "InvalidDecimal: Invalid signed decimal."},
      {"profit past 128 bits", [](auto& s) { s.KnownProfit = "170141183460469231731687303715884105728"; },
       "InvalidDecimal: Signed number exceeds the supported range."},
      {"rate point", [](auto& s) { s.Trend.Points[0].SilverPerHour = "1e3"; },
       "InvalidDecimal: Invalid signed decimal."},
      {"gross with a fraction", [](auto& s) { s.KnownGross = "1.5"; }, "InvalidSnapshot: Invalid monetary value."},
      {"gross past 128 bits", [](auto& s) { s.KnownGross = "340282366920938463463374607431768211456"; },
       "InvalidSnapshot: Monetary value exceeds its range."},
      {"row net", [](auto& s) { s.Loot[0].Net = "-1"; }, "InvalidSnapshot: Invalid monetary value."},
      {"item id 0", [](auto& s) { s.Loot[0].ItemId = 0; }, "InvalidSnapshot: Invalid loot row."},
      {"item twice", [](auto& s) { s.Loot.push_back(s.Loot[0]); }, "InvalidSnapshot: Invalid loot row."},
      {"quantity 0", [](auto& s) { s.Loot[0].Quantity = "0"; }, "InvalidSnapshot: Invalid loot row."},
      {"name with a control character", [](auto& s) { s.Loot[0].Name = "Sha\x01rd"; },
       "InvalidSnapshot: Invalid item display data."},
      {"category with a C1 control", [](auto& s) { s.Loot[0].Category = "Tr\xc2\x85sh"; },
       "InvalidSnapshot: Invalid item display data."},
      {"empty history id", [](auto& s) { s.History[0].Id = ""; }, "InvalidSnapshot: Invalid history identity."},
      {"blank history id", [](auto& s) { s.History[0].Id = " \u3000"; }, "InvalidSnapshot: Invalid history identity."},
      {"history id twice", [](auto& s) { s.History.push_back(s.History[0]); },
       "InvalidSnapshot: Invalid history identity."},
      {"4,097 loot rows", [](auto& s) { s.Loot.assign(kMaxLootRows + 1, Copy(s.Loot[0])); },
       "InvalidSnapshot: Snapshot limits exceeded."},
      {"1,001 saved sessions", [](auto& s) { s.History.assign(kMaxHistoryRows + 1, Copy(s.History[0])); },
       "InvalidSnapshot: Snapshot limits exceeded."},
      {"recovering without a recovery", [](auto& s) { s.Phase = TrackingPhase::Recovering; },
       "InvalidSnapshot: Invalid capture recovery projection."},
      {"a recovery while running",
       [](auto& s) {
         // The recovery is well formed, with 10 inside the limit, so only its presence in the
         // Running phase can cause the refusal.
         s.Phase = TrackingPhase::Running;
         s.Recovery = Tracking::PageRecords::RecoverySnapshot{10, "Lost.", true};
       },
       "InvalidSnapshot: Invalid capture recovery projection."},
      {"121 seconds",
       [](auto& s) {
         // Phase and recovery agree here, which leaves 121, one above the accepted 120, as the
         // only fault.
         s.Phase = TrackingPhase::Recovering;
         s.Recovery = Tracking::PageRecords::RecoverySnapshot{121, "Lost.", true};
       },
       "InvalidSnapshot: Invalid capture recovery projection."},
      {"61 trend points", [](auto& s) { s.Trend.Points.assign(kMaxTrendPoints + 1, Copy(s.Trend.Points[0])); },
       "InvalidSnapshot: HUD trend limits exceeded."},
      {"points out of order", [](auto& s) { s.Trend.Points = {{"120000", "1"}, {"60000", "2"}}; },
       "InvalidSnapshot: Invalid HUD trend order."},
      {"trash rate", [](auto& s) { s.Trend.TrashPerHour = "many"; }, "InvalidSnapshot: Invalid trash rate."},
      {"buff duration", [](auto& s) { s.SelectedBuffs = {{.Id = "elixir", .Name = "Elixir", .DurationMilliseconds = "1.5"}}; },
       "InvalidDecimal: Use an unsigned whole number without leading zeros."},
  };
  for (const Case& test : cases) {
    // A new sample for each case keeps one case's change from leaking into the next and hiding its
    // refusal.
    TrackingSnapshot snapshot = SampleSnapshot();
    test.Change(snapshot);
    EXPECT_EQ(Refusal(snapshot), test.Refusal) << test.Name;
  }
}

// Records the host could not have written at all: the tracking library's
// readers say why. Doubles in the messages are written by the JSON kit, so
// under node these also hold its WebAssembly fallback to the host's texts.
TEST(HostChecksTests, TextsTheHostCouldNotHaveWrittenAreRefusedByTheReaders) {
  // Revision "7" is fixed here because the replacements below search for that exact text.
  const std::string valid = SnapshotSamples::SnapshotJson("7");
  // Swaps the first match of `from` in a copy of the valid text. If the writer's output no longer
  // holds `from`, find gives npos and replace throws std::out_of_range, so a stale pattern fails
  // the test instead of checking unchanged text. The lambda returns a copy, not a reference to its
  // local string.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = valid;
    return text.replace(text.find(from), from.size(), to);
  };
  // The number cases pin how a double is spelled in a message, not how it was typed: 2.5e-3 comes
  // back as 0.0025, -0.0000001 as -1e-07, and 100.0 keeps its fraction.
  const struct {
    std::string Text;
    const char* Refusal;
  } cases[] = {
      {R"({"Revision":"7","Phase":"Idle"})", "InvalidResponse: missing field `AutoSpotEnabled`"},
      {"[]", "InvalidResponse: invalid length 0, expected struct TrackingSnapshot with 32 elements"},
      {"\"text\"", "InvalidResponse: invalid type: string \"text\", expected struct TrackingSnapshot"},
      {replaced(R"("Revision":"7")", R"("Revision":100.0)"),
       "InvalidResponse: invalid type: floating point `100.0`, expected a string"},
      {replaced(R"("Revision":"7")", R"("Revision":1e300)"),
       "InvalidResponse: invalid type: floating point `1e+300`, expected a string"},
      {replaced(R"("Revision":"7")", R"("Revision":-0.0000001)"),
       "InvalidResponse: invalid type: floating point `-1e-07`, expected a string"},
      {replaced(R"("Revision":"7")", R"("Revision":2.5e-3)"),
       "InvalidResponse: invalid type: floating point `0.0025`, expected a string"},
      {replaced(R"("ItemId":4021)", R"("ItemId":4021.5)"),
       "InvalidResponse: invalid type: floating point `4021.5`, expected u32"},
      {replaced(R"("Phase":"Idle")", R"("Phase":"Stopped")"),
       "InvalidResponse: unknown variant `Stopped`, expected one of `Idle`, `Running`, `Paused`, `Recovering`"},
      {replaced(R"("AutoSpotEnabled":false)", R"("AutoSpotEnabled":false,"AutoSpotEnabled":true)"),
       "InvalidResponse: Duplicate JSON key"},
      {"{", "InvalidResponse: Missing a name for object member."},
  };
  for (const auto& test : cases) EXPECT_EQ(Refusal(test.Text), test.Refusal) << test.Text;
}

TEST(HostChecksTests, TheHudHasItsOwnLimits) {
  HudSnapshot hud = SampleHud();
  // The sample already has one row, id 4021, so starting at 2 adds kMaxHudLootRows - 1 rows and
  // lands exactly on the limit. The next push goes one over.
  for (uint32_t i = 2; i <= kMaxHudLootRows; ++i) hud.Loot.push_back(SampleRow(i));
  EXPECT_EQ(HudRefusal(hud), "");
  hud.Loot.push_back(SampleRow(100));
  EXPECT_EQ(HudRefusal(hud), "InvalidSnapshot: Snapshot limits exceeded.");
  // Starts again from a valid HUD; with the overfull loot still in place the trend limit could not
  // be told apart from the loot limit.
  hud = SampleHud();
  hud.Trend.Points.assign(kMaxTrendPoints + 1, Copy(hud.Trend.Points[0]));
  EXPECT_EQ(HudRefusal(hud), "InvalidSnapshot: HUD trend limits exceeded.");
  // The two records are not interchangeable: a complete, valid tracking snapshot is still refused
  // as a HUD snapshot.
  EXPECT_FALSE(CheckHudSnapshot(SnapshotSamples::SnapshotJson()).has_value());
}

std::string CaptureRefusal(std::string_view json) {
  auto checked = CheckCaptureNetworkSnapshot(json);
  return checked ? "" : checked.error().Code + ": " + checked.error().Message;
}

// Pastes its arguments into the JSON unescaped. `adapters` is a comma-separated run of objects
// without brackets, and `selected` and `signature` are whole JSON values with their own quotes, so
// that null can be passed. `detail` goes inside quotes and must already be escaped.
std::string CaptureSnapshot(std::string_view adapters, std::string_view selected = R"("eth0")",
                            std::string_view signature = R"("12")", std::string_view detail = "Capture ready.") {
  return R"({"Revision":"3","Adapters":[)" + std::string(adapters) + R"(],"SelectedAdapter":)" +
         std::string(selected) + R"(,"ExitLag":false,"Busy":false,"Available":true,"Detail":")" +
         std::string(detail) + R"(","SignatureVersion":)" + std::string(signature) +
         R"(,"NpcapInstalled":null,"NpcapRunning":true})";
}

std::string Adapter(std::string_view id, std::string_view name = "Ethernet") {
  return R"({"Id":")" + std::string(id) + R"(","Name":")" + std::string(name) + R"(","Up":true,"Loopback":false})";
}

TEST(HostChecksTests, CaptureNetworkSnapshotsKeepTheAdapterRules) {
  std::string many;
  // Ids a0 to a256 all differ, so the duplicate rule cannot be what refuses this list. The comma
  // is left out before the first adapter only.
  for (int i = 0; i < 257; ++i) many += (i ? "," : "") + Adapter("a" + std::to_string(i));
  // An empty expected text marks a valid snapshot. An empty adapter list passes with a null
  // selection and a null signature, while an empty string as the selection is refused.
  const struct {
    std::string Text;
    const char* Refusal;
  } cases[] = {
      {CaptureSnapshot(Adapter("eth0")), ""},
      {CaptureSnapshot("", "null", "null"), ""},
      {CaptureSnapshot(many), "CaptureSnapshot: Invalid capture network snapshot."},
      {CaptureSnapshot(Adapter("eth0") + "," + Adapter("eth0", "Again")), "CaptureSnapshot: Duplicate adapter identity."},
      {CaptureSnapshot(Adapter("")), "CaptureAdapter: Invalid adapter description."},
      {CaptureSnapshot(Adapter("eth0", "Eth\\u0007ernet")), "CaptureAdapter: Invalid adapter description."},
      {CaptureSnapshot(Adapter("eth0"), R"("eth0")", R"("0")"), "CaptureSnapshot: Invalid signature version."},
      {CaptureSnapshot(Adapter("eth0"), R"("eth0")", R"("v12")"), "CaptureSnapshot: Invalid signature version."},
      {CaptureSnapshot(Adapter("eth0"), R"("")"), "CaptureSnapshot: Invalid capture network snapshot."},
      {CaptureSnapshot(Adapter("eth0"), R"("eth0")", R"("12")", "Line\\nbreak"),
       "CaptureSnapshot: Invalid capture network snapshot."},
      {R"({"Revision":"3"})", "InvalidResponse: missing field `Adapters`"},
  };
  for (const auto& test : cases) EXPECT_EQ(CaptureRefusal(test.Text), test.Refusal) << test.Text;
}

TEST(HostChecksTests, HostErrorsAreTheHostsCommandErrors) {
  // The extra parentheses are needed: the preprocessor would otherwise split the macro's arguments
  // at the comma inside the braces.
  EXPECT_EQ(ReadHostError(R"({"Code":"Busy","Message":"Busy. Try again."})"),
            (Logic::CommandError{"Busy", "Busy. Try again."}));
  // Text that is not an error record gives no value instead of a partly filled error: a bare
  // string, an object without Code, null and broken JSON.
  for (const char* text : {R"("missing argument request")", R"({"Message":"No code."})", "null", "{"}) {
    EXPECT_EQ(ReadHostError(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace Frontend::HostChecks
