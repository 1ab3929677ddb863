// WorkerLoopPickupTests: pickups of the current run walked through the worker
// loop with a fake clock: the monster count rules, the capture evidence, the
// pickups the session refuses (each leaving it as it was) and the ones it
// only numbers.

#include "Tracking/Source/Worker/WorkerLoop.hpp"

#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"
#include "Tracking/Tests/Worker/LoopRig.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace Tracking::WorkerLoop {
namespace {

using namespace Testing;
using CaptureProtocol::PickupBoundary;
using CaptureProtocol::PickupEntry;
using Logic::CommandError;
using StateFixtures::kRowSaysNotTrash;
using StateFixtures::kTextTrashFlag;
using StateFixtures::kTrashByKind;
using StateFixtures::kTrashByRow;
using StateFixtures::kValuable;

// Feeds numbered pickups to a capture run and checks what the session makes of them. An accepted
// pickup adds loot, prices it, updates the monster counter, is handed to the companion and is
// published; a refused one fails the run for good and leaves the loot and counter alone; one that
// is repeated, or arrives while Start is awaited, is acknowledged without being counted. Numbers
// rise by one from 1 within a run, so tests that send several keep that order unless the gap is
// the point. One test fills the archive so that saving itself refuses a pickup.
constexpr uint64_t kPickupTime = kStartTime + 700;
// The largest uint64_t as text: quantities and counts are carried as decimal strings.
constexpr std::string_view kMax = "18446744073709551615";

struct Event {
  PickupBoundary Boundary;
  std::vector<PickupEntry> Entries;
};
const Event kTrash{PickupBoundary::VerifiedInstance, {{kTrashByRow, "1"}}};

// One row: the session's preparation, its events and the count expected after the last. Defeated
// is the count on show, which may be entered by hand; AutoCount is the one kept from pickups, so
// the two can differ.
struct CountCase {
  const char* Name;
  std::function<void(Session::ActiveSession&)> Prepare;  // Before the first Start.
  std::vector<Event> Events;
  std::optional<std::string> Defeated;
  std::string Source;
  std::optional<std::string> AutoCount;  // As stored in the counter.
  bool EvidenceUnavailable;
};

// Stands for no preparation, since calling an empty std::function would throw.
void Nothing(Session::ActiveSession&) {}

// The count follows events, not items: a verified event with trash in it adds one, so 150 pieces
// in one event give 1 and two single pieces in two events give 2. A trash-free event sets the
// count to 0 only when the status of its items is known and there is no legacy evidence. Once an
// ungrouped entry is seen, the automatic count is dropped and later trash events do not bring it
// back.
TEST(WorkerLoopPickupTests, MonsterCountRules) {
  const CountCase cases[] = {
      {"one event with three trash entries counts one monster", Nothing,
       {{PickupBoundary::VerifiedInstance, {{kTrashByRow, "50"}, {kTrashByKind, "50"}, {kTextTrashFlag, "50"}}}},
       "1", "Trash pickups", "1", false},
      {"each trash event counts one", Nothing, {kTrash, kTrash}, "2", "Trash pickups", "2", false},
      {"a trash-free event whose items are all known starts the count at zero", Nothing,
       {{PickupBoundary::VerifiedInstance, {{kRowSaysNotTrash, "2"}}}}, "0", "Trash pickups", "0", false},
      {"an item of unknown trash status leaves the count unset", Nothing,
       {{PickupBoundary::VerifiedInstance, {{kRowSaysNotTrash, "2"}, {kValuable, "1"}}}}, std::nullopt,
       "Trash pickup evidence unavailable", std::nullopt, false},
      {"with legacy evidence a trash-free event leaves the count unset",
       [](Session::ActiveSession& session) { session.Metadata.LegacyEvidence = Json::Value(Json::Object{}); },
       {{PickupBoundary::VerifiedInstance, {{kRowSaysNotTrash, "2"}}}}, std::nullopt,
       "Trash pickup evidence unavailable", std::nullopt, false},
      {"an ungrouped entry ends automatic counting for the session", Nothing,
       {kTrash, {PickupBoundary::UngroupedEntry, {{kTrashByRow, "1"}}}, kTrash}, std::nullopt,
       "Trash pickup evidence unavailable", std::nullopt, true},
      {"an ungrouped entry under a count entered by hand",
       [](Session::ActiveSession& session) { session.Metadata.MonstersDefeated = "10"; },
       {{PickupBoundary::UngroupedEntry, {{kTrashByRow, "1"}}}}, "10", "Edited", std::nullopt, true},
      {"a count entered by hand hides the automatic count, which goes on",
       [](Session::ActiveSession& session) {
         session.Metadata.MonstersDefeated = "10";
         // The counter belongs to another run, so its 9 does not turn pickup 1 into a repeat: the
         // automatic count goes from 3 to 4 while 10 stays on show.
         session.Metadata.MonsterCounter = Logic::TextChecks::MonsterCounterRecord{"3", "10", "old-run", "9"};
       },
       {kTrash}, "10", "Edited", "4", false},
      {"an older session's count is taken as entered by hand",
       [](Session::ActiveSession& session) { session.Metadata.MonstersDefeated = "7"; }, {kTrash}, "7", "Edited",
       "1", false},
      {"a gathering session counts nothing and writes no evidence key",
       [](Session::ActiveSession& session) { session.Metadata.Activity = ArchiveRecords::ActivityType::Gathering; },
       {{PickupBoundary::UngroupedEntry, {{kTrashByRow, "1"}}}, kTrash}, std::nullopt,
       "Trash pickup evidence unavailable", std::nullopt, false},
  };
  for (const CountCase& row : cases) {
    SCOPED_TRACE(row.Name);
    LoopRig rig;
    // Runs before Hunting, because the start must find the session's earlier count or activity
    // already in place.
    row.Prepare(rig.State().Session);
    const std::string run = rig.Hunting();
    rig.SetClock(kPickupTime);
    uint64_t sequence = 0;
    // Numbers run 1, 2, 3 without a gap; a gap would fail the run.
    for (const Event& event : row.Events) ASSERT_TRUE(rig.Pickup(run, ++sequence, event.Entries, event.Boundary));
    const ArchiveRecords::SessionMetadata& metadata = rig.State().Session.Metadata;
    EXPECT_EQ(metadata.MonstersDefeated, row.Defeated);
    EXPECT_EQ(metadata.MonsterCountSource, row.Source);
    // Present in every row, even for a gathering session: the run and number are recorded though
    // nothing is counted.
    ASSERT_TRUE(metadata.MonsterCounter);
    EXPECT_EQ(metadata.MonsterCounter->AutoCount, row.AutoCount);
    EXPECT_EQ(metadata.MonsterCounter->CaptureEpoch, run);
    EXPECT_EQ(metadata.MonsterCounter->LastSequence, std::to_string(sequence));
    // The key is absent, not 0, when no entry was ungrouped; a gathering session does not write it
    // even then.
    EXPECT_EQ(metadata.CaptureDiagnostics.contains("InstanceEvidenceUnavailable"), row.EvidenceUnavailable);
    if (row.EvidenceUnavailable) {
      EXPECT_EQ(metadata.CaptureDiagnostics.at("InstanceEvidenceUnavailable"), "1");
    }
    EXPECT_EQ(metadata.CaptureSource, "live");
    EXPECT_EQ(rig.State().Capture.LastSequence, sequence);
    const M::TrackingSnapshot shown = rig.Published().Published().back();
    EXPECT_EQ(shown.MonstersDefeated, row.Defeated);
    EXPECT_EQ(shown.MonsterCountSource, row.Source);
  }
}

// RequestRun asks with true, and pickups of such a run are recorded as live, so this test builds
// the request with false itself; the source is read after the first pickup.
TEST(WorkerLoopPickupTests, ARunOpenedForDevelopmentRecordsItsSource) {
  LoopRig rig;
  rig.SetClock(kStartTime);
  ASSERT_TRUE(rig.Command(R::Start{}));
  const uint64_t generation = rig.Gate().WithLock([](WorkerGate::GateRecord& gate) { return gate.Generation; });
  const auto opened = rig.Ask<Logic::Expected<CaptureRun::CaptureRunIdentity>>(
      [&](auto reply_to) { return M::CaptureRunRequest{generation, false, std::move(reply_to)}; });
  ASSERT_TRUE(opened);
  ASSERT_TRUE(rig.Deliver(opened->RunId, CaptureProtocol::ReadyEvent{}));
  ASSERT_TRUE(rig.Pickup(opened->RunId, 1, {{kTrashByRow, "1"}}));
  EXPECT_EQ(rig.State().Session.Metadata.CaptureSource, "development");
}

TEST(WorkerLoopPickupTests, AnItemKeepsThePriceOfItsFirstPickup) {
  LoopRig rig;
  rig.State().Catalogue.MarketRows[kValuable] = Json::Value(Json::Object::FromMembers(
      {{"price", Json::Value(uint64_t{500})}, {"taxRule", Json::Value(uint64_t{1})}}));
  const std::string run = rig.Hunting();
  ASSERT_TRUE(rig.Pickup(run, 1, {{kValuable, "1"}}));
  // The market row changes between the pickups: 1 + 2 makes 3 pieces, still valued from 500 and
  // not 900.
  rig.State().Catalogue.MarketRows[kValuable] = Json::Value(Json::Object::FromMembers(
      {{"price", Json::Value(uint64_t{900})}, {"taxRule", Json::Value(uint64_t{1})}}));
  ASSERT_TRUE(rig.Pickup(run, 2, {{kValuable, "2"}}));
  EXPECT_EQ(rig.State().Session.Ledger.Loot.at(kValuable), 3u);
  EXPECT_EQ(rig.State().Session.Valuation.ItemBaselines.at(kValuable).ItemPrice, 500u);
  ASSERT_EQ(rig.CompanionPickups().size(), 2u);
  // The companion gets the pickup's own quantity, not the total of 3.
  EXPECT_EQ(rig.CompanionPickups().back().Entries.at(0).Quantity, "2");
}

// Fills the session with `count` distinct items (ids from 100'000), each priced.
void FillLoot(State::TrackingState& state, size_t count) {
  // Writes to the session directly, so no pickup numbers are used up and the next expected number
  // stays the same.
  for (uint32_t i = 0; i < count; ++i) StateFixtures::AddLoot(state, 100'000 + i, 1, 10);
}

struct RefusalCase {
  const char* Name;
  std::function<void(LoopRig&)> Prepare;  // After the run is ready and one pickup is in.
  uint64_t Sequence;
  std::vector<PickupEntry> Entries;
  CommandError Error;
  bool Published;  // The failure path's snapshot (none when no snapshot can be built).
};

// Each refusal must be all or nothing. The first row has 4,094 items plus the one from pickup 1,
// so 4,095: of its two new items the first fits at 4,096 and the second does not, yet neither may
// stay. In the second row, 1 plus the largest quantity overflows.
TEST(WorkerLoopPickupTests, ARefusedPickupLeavesTheSessionAsItWas) {
  const CommandError unavailable{"CaptureUnavailable", "Session cannot accept capture events."};
  const RefusalCase cases[] = {
      {"the 4,097th distinct item", [](LoopRig& rig) { FillLoot(rig.State(), 4'094); }, 2,
       {{50'000, "1"}, {50'001, "1"}}, {"OperationFailed", "ItemLimitReached"}, true},
      {"a quantity past the largest", [](LoopRig& rig) { StateFixtures::AddLoot(rig.State(), kValuable, 1, 10); }, 2,
       {{kValuable, std::string(kMax)}}, {"OperationFailed", "QuantityOverflow"}, true},
      {"a monster count at the largest",
       [](LoopRig& rig) {
         // Counting one more would pass the largest value, and the pickup's loot must then not be
         // kept either.
         rig.State().Session.Metadata.MonsterCounter =
             Logic::TextChecks::MonsterCounterRecord{std::string(kMax), std::nullopt, std::nullopt, std::nullopt};
       },
       2, {{kTrashByRow, "1"}}, {"CountOverflow", "Monster count exceeds its range."}, true},
      {"a gap in the sequence", [](LoopRig&) {}, 3, {{kTrashByRow, "1"}},
       {"CaptureSequence", "Capture events are missing; totals may be incomplete."}, true},
      {"a paused session",
       [](LoopRig& rig) { ASSERT_TRUE(Logic::SessionLedger::PauseSessionClock(rig.State().Session.Ledger, kPickupTime)); },
       2, {{kTrashByRow, "1"}}, unavailable, true},
      {"a pending session storage error",
       [](LoopRig& rig) { rig.State().SessionStorageError = "Checkpoint failed: x. Repair the problem and retry storage."; },
       2, {{kTrashByRow, "1"}}, unavailable, true},
      {"a pending preference storage error",
       [](LoopRig& rig) { rig.State().PreferenceStorageError = "Io(PermissionDenied)"; }, 2, {{kTrashByRow, "1"}},
       unavailable, true},
      {"an exhausted snapshot revision",
       [](LoopRig& rig) { rig.State().SnapshotRevision = std::numeric_limits<uint64_t>::max(); }, 2,
       {{kTrashByRow, "1"}}, unavailable, false},
  };
  for (const RefusalCase& row : cases) {
    SCOPED_TRACE(row.Name);
    LoopRig rig;
    const std::string run = rig.Hunting();
    ASSERT_TRUE(rig.Pickup(run, 1, {{kTrashByKind, "1"}}));
    // Changes the state between turns, not by a command, so the run is still admitted and the
    // pickup itself meets the obstacle.
    row.Prepare(rig);
    const Session::ActiveSession before = rig.State().Session;
    rig.Published().Clear();
    rig.CompanionPickups().clear();
    rig.SetClock(kPickupTime);

    const M::CaptureAcknowledgement refused = rig.Pickup(run, row.Sequence, row.Entries);

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), row.Error);
    EXPECT_EQ(rig.State().Session, FailedFrom(before, kPickupTime, rig.State().Session));
    // The refused pickup's number is not recorded, so the last one is still 1.
    EXPECT_EQ(rig.State().Capture.LastSequence, 1u);
    EXPECT_EQ(rig.State().Capture.Stage, CaptureRun::CaptureStage::Failed);
    EXPECT_EQ(rig.State().Capture.Failure, row.Error);
    EXPECT_TRUE(rig.State().Capture.FailureFlag);  // Permanent: no recovery for a refused pickup.
    EXPECT_FALSE(rig.State().Recovery);
    EXPECT_FALSE(rig.Gate().IsCaptureRunAdmitted(run));
    EXPECT_TRUE(rig.CompanionPickups().empty());
    const auto published = rig.Published().Published();
    ASSERT_EQ(published.size(), row.Published ? 1u : 0u);
    // A snapshot needs a new revision, so the row with the exhausted revision has none to look at.
    if (!row.Published) continue;
    EXPECT_EQ(published.back().Phase, SnapshotRecords::TrackingPhase::Paused);
    EXPECT_EQ(published.back().Loot.size(), before.Ledger.Loot.size());
    EXPECT_EQ(published.back().CaptureDetail, row.Error.Message);
  }
}

// Saved sessions of a realistic size (64 lines, about 24 KB each) fill the
// archive's 4 MiB long before its 1,000 records: the persistent session's
// pickups grow it until one would pass the limit. That pickup is refused,
// the session stays as it was, and the reason reaches the snapshot's
// storage error and the status the activity log is written from.
TEST(WorkerLoopPickupTests, APickupPastTheArchiveLimitShowsTheStorageError) {
  LoopRig rig;
  State::TrackingState& state = rig.State();
  // With a persistent session a pickup is saved as it is taken, so a failing save can refuse it.
  state.Preferences.PersistentSession = true;
  // Room left for the active session's first few dozen lines only.
  const uint32_t records = StorageSamples::RecordsAtTheLimit(64, 12'000);
  for (uint32_t i = 0; i < records; ++i)
    state.Archive.History.push_back(StorageSamples::SampleRecord("saved-" + std::to_string(i), 64));
  // 4 MiB at about 24 KB a record is about 174; the bounds notice if the samples stop being of
  // that size.
  EXPECT_GT(records, 150u);
  EXPECT_LT(records, 190u);

  const std::string run = rig.Hunting();
  uint64_t sequence = 0;
  // A default acknowledgement counts as success, which lets the loop begin.
  M::CaptureAcknowledgement outcome;
  Session::ActiveSession before;
  // The cap of 500 ends the loop if the limit is never met; the assertion after it then fails.
  while (outcome && sequence < 500) {
    // Copied before each pickup, so after the loop it holds the session as it was before the
    // refused one.
    before = state.Session;
    rig.Published().Clear();
    ++sequence;
    // A new item id each time adds a line to the session, which is what makes the archive grow.
    outcome = rig.Pickup(run, sequence, {{static_cast<uint32_t>(200'000 + sequence), "1"}});
  }
  ASSERT_FALSE(outcome) << "no pickup reached the limit";
  EXPECT_GT(sequence, 10u);
  EXPECT_EQ(outcome.error().Code, "OperationFailed");
  EXPECT_EQ(outcome.error().Message, R"(LimitExceeded("Expanded bytes"))");
  EXPECT_EQ(state.Session.Ledger.Loot, before.Ledger.Loot);
  EXPECT_EQ(state.Capture.LastSequence, sequence - 1);
  const std::string storage_error =
      R"(Checkpoint failed: LimitExceeded("Expanded bytes"). Repair the problem and retry storage.)";
  EXPECT_EQ(state.SessionStorageError, storage_error);
  const auto published = rig.Published().Published();
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back().SessionStorageError, storage_error);
  bool logged = false;
  for (const auto& call : rig.Published().Calls())
    logged |= call.What == "Status" && call.Snapshot.SessionStorageError == storage_error;
  EXPECT_TRUE(logged);
  // The archive on disk still holds the last session that fitted.
  const auto read = SessionStore::ReadSessionArchive(state.SessionStore);
  ASSERT_TRUE(read);
  const auto* loaded = std::get_if<StoreAccess::Loaded<SessionArchive::SessionArchive>>(&*read);
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(loaded->Value.Active);
  // Read from disk, not from the state: the refused save left the file with the lines of the
  // pickup before.
  EXPECT_EQ(loaded->Value.Active->Report.Loot.size(), before.Ledger.Loot.size());
}

TEST(WorkerLoopPickupTests, PickupsTheSessionOnlyNumbers) {
  LoopRig rig;
  const std::string run = rig.Hunting();
  ASSERT_TRUE(rig.Pickup(run, 1, {{kTrashByRow, "1"}}));
  const Session::ActiveSession counted = rig.State().Session;
  rig.Published().Clear();
  // A repeated number changes nothing and publishes nothing.
  ASSERT_TRUE(rig.Pickup(run, 1, {{kTrashByRow, "5"}}));
  EXPECT_EQ(rig.State().Session, counted);
  EXPECT_TRUE(rig.Published().Published().empty());
  EXPECT_EQ(rig.State().Capture.LastSequence, 1u);
}

// Numbering must go on while waiting: pickups 1 and 2 are recorded, so that 3 after Start follows
// on instead of showing a gap that would fail the run.
TEST(WorkerLoopPickupTests, WhileAwaitingStartPickupsAreNumberedButNotCounted) {
  LoopRig rig;
  rig.State().Session.Metadata.SpotId.reset();  // A manual recovery: capture back, Start awaited.
  rig.Hunting();
  rig.IdleAt(kStartTime + 6'001);
  rig.IdleAt(kStartTime + 7'001);
  ASSERT_EQ(rig.Starts().size(), 1u);
  const std::string run = rig.Starts().back().RunId;
  ASSERT_TRUE(rig.Deliver(run, CaptureProtocol::ReadyEvent{}));
  ASSERT_TRUE(rig.State().AwaitingResume);
  const Session::ActiveSession waiting = rig.State().Session;
  rig.Published().Clear();
  ASSERT_TRUE(rig.Pickup(run, 1, {{kTrashByRow, "1"}}));
  ASSERT_TRUE(rig.Pickup(run, 2, {{kValuable, "3"}}));
  EXPECT_EQ(rig.State().Capture.LastSequence, 2u);
  EXPECT_EQ(rig.State().Session, waiting);
  EXPECT_TRUE(rig.Published().Published().empty());
  // Start counts the next one.
  ASSERT_TRUE(rig.Command(R::Start{}));
  EXPECT_FALSE(rig.State().AwaitingResume);
  ASSERT_TRUE(rig.Pickup(run, 3, {{kTrashByRow, "1"}}));
  EXPECT_EQ(rig.State().Session.Ledger.Loot, (std::map<uint32_t, uint64_t>{{kTrashByRow, 1}}));
}

TEST(WorkerLoopPickupTests, APickupBeforeReadyFailsTheRun) {
  LoopRig rig;
  rig.SetClock(kStartTime);
  ASSERT_TRUE(rig.Command(R::Start{}));
  // Opened without a Ready event, unlike in Hunting, so the run is still starting up when the
  // pickup arrives; the refusal is permanent.
  const std::string run = rig.OpenRun();
  const M::CaptureAcknowledgement refused = rig.Pickup(run, 1, {{kTrashByRow, "1"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (CommandError{"CaptureNotReady", "Capture has not acknowledged startup."}));
  EXPECT_TRUE(rig.State().Session.Ledger.Loot.empty());
  EXPECT_TRUE(rig.State().Capture.FailureFlag);
}

}  // namespace
}  // namespace Tracking::WorkerLoop
