// CaptureCommands: the capture status JSON, the main-window rule, the
// operation permit, the activity lines and the connection check, over the
// capture owner with the stand-in worker and a fake tracker.

#include "Desktop/Source/Commands/CaptureCommands.hpp"

#include "Desktop/Tests/Capture/CaptureNetworkHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::CaptureCommands {
namespace {

using CaptureNetworkHarness::Answer;
using CaptureNetworkHarness::OwnerHarness;
using Logic::CommandError;
using Logic::Expected;
using Tracking::SnapshotRecords::TrackingPhase;

// The capture settings as the harness's fake tracker keeps them.
class FakeSettings final : public CaptureSettings {
 public:
  // Keeps a reference to the harness. Both work on the same TrackerState, so a setting stored here
  // is the one the owner reads back from its tracker.
  explicit FakeSettings(OwnerHarness& harness) : harness_(harness) {}
  Task<Expected<bool>> RequestExitLagChange(bool enabled) override {
    // The phase check and the store happen in one With call, so the phase cannot move between
    // them.
    co_return harness_.Tracker->With([&](FakeCaptureTracker::TrackerState& s) -> Expected<bool> {
      if (s.Phase == TrackingPhase::Running || s.Phase == TrackingPhase::Recovering)
        return Logic::Fail("PauseRequired", "Pause before changing the ExitLag compatibility.");
      s.ExitLag = enabled;
      return enabled;
    });
  }
  Task<Expected<std::optional<std::string>>> RequestAdapterChange(std::optional<std::string> adapter) override {
    co_return harness_.Tracker->With([&](FakeCaptureTracker::TrackerState& s) -> Expected<std::optional<std::string>> {
      if (s.Phase == TrackingPhase::Running) return Logic::Fail("PauseRequired", "Pause before changing the capture adapter.");
      // An empty optional clears the selection.
      s.Adapter = adapter;
      return adapter;
    });
  }
  Task<Expected<std::optional<std::string>>> RequestSelectedAdapter() override {
    co_return harness_.Tracker->With([](FakeCaptureTracker::TrackerState& s) { return s.Adapter; });
  }
  Task<Expected<bool>> RequestExitLag() override {
    co_return harness_.Tracker->With([](FakeCaptureTracker::TrackerState& s) { return s.ExitLag; });
  }

 private:
  OwnerHarness& harness_;
};

// Gives a test its own owner, settings and activity log. Derived fixtures pass options with
// scripted worker answers, which reach the harness as it is constructed.
class CaptureCommandsTest : public ::testing::Test {
 protected:
  explicit CaptureCommandsTest(CaptureNetworkHarness::HarnessOptions options = {}) : harness_(std::move(options)) {}
  // The services point into this fixture, so they must not be used after it is gone.
  CaptureCommandServices Services() { return {harness_.Owner, &settings_, &log_}; }
  // Sends one command as the window named by label and returns its success flag and JSON. The
  // reply callback writes into a local variable, so it has to run before Run returns; "(none)" in
  // a result means that no reply came.
  std::pair<bool, std::string> Call(std::string name, std::string label, std::string arguments = "{}") {
    std::pair<bool, std::string> answer{false, "(none)"};
    Platform::Shell::CommandCall call{std::move(label), std::move(name), std::move(arguments),
                                      Platform::Shell::CommandReply([&](bool ok, std::string json) {
                                        answer = {ok, std::move(json)};
                                      })};
    harness_.Run(HandleCaptureCommand(Services(), std::move(call)));
    return answer;
  }
  // Joins level and message, so that one comparison covers both, as in "Error Connection check
  // failed. ...".
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const auto& entry : log_.SnapshotActivityLog()) lines.push_back(entry.Level + " " + entry.Message);
    return lines;
  }

  // The order of the members matters: settings_ refers to harness_, so the harness is built first
  // and destroyed last.
  OwnerHarness harness_;
  FakeSettings settings_{harness_};
  // The callback for new entries does nothing; tests read the log through LogLines.
  ActivityLog::ActivityLog log_{[](const ActivityLog::ActivityEntry&) {}};
};

TEST(CaptureNetworkJson, KeysInOrderAndNulls) {
  CaptureNetworkSnapshot snapshot;
  // The largest unsigned 64-bit value. Written as a string it keeps all its digits, where a reader
  // that holds numbers as doubles would round it.
  snapshot.Revision = "18446744073709551615";
  // The quotes in the name must come out escaped.
  snapshot.Adapters = {{"eth0", "Ethernet \"1\"", true, false}, {"lo", "Loopback", false, true}};
  snapshot.Detail = "Npcap: Ready.";
  snapshot.NpcapInstalled = true;
  // Comparing the whole text pins the order of the keys, and that unset optionals are written as
  // null and not left out.
  EXPECT_EQ(CaptureNetworkJson(snapshot),
            R"({"Revision":"18446744073709551615","Adapters":[{"Id":"eth0","Name":"Ethernet \"1\"","Up":true,)"
            R"("Loopback":false},{"Id":"lo","Name":"Loopback","Up":false,"Loopback":true}],"SelectedAdapter":null,)"
            R"("ExitLag":false,"Busy":false,"Available":false,"Detail":"Npcap: Ready.","SignatureVersion":null,)"
            R"("NpcapInstalled":true,"NpcapRunning":null})");
  snapshot.Adapters.clear();
  snapshot.SelectedAdapter = "eth0";
  snapshot.SignatureVersion = "4";
  snapshot.NpcapRunning = false;
  // An empty list is written as [], not as null.
  EXPECT_NE(CaptureNetworkJson(snapshot).find(R"("Adapters":[],"SelectedAdapter":"eth0")"), std::string::npos);
  // A known false is written as false, distinct from the null that NpcapRunning gave above while
  // it was unset.
  EXPECT_TRUE(CaptureNetworkJson(snapshot).ends_with(R"("SignatureVersion":"4","NpcapInstalled":true,"NpcapRunning":false})"));
}

constexpr const char* kRestricted =
    R"({"Code":"CommandRejected","Message":"Capture settings are restricted to the main window."})";

TEST_F(CaptureCommandsTest, OnlyTheMainWindow) {
  // These arguments are valid for their commands, so the window label is the one reason left to
  // refuse them.
  const std::pair<const char*, const char*> calls[] = {{"SetCaptureExitLag", R"({"enabled":true})"},
                                                       {"SelectCaptureAdapter", "{}"},
                                                       {"RefreshCaptureAdapters", R"({"probe":false})"},
                                                       {"ReadCaptureNetwork", "{}"}};
  for (const auto& [name, arguments] : calls) {
    // "Main" is here because the label is compared with its case: "main" alone is accepted.
    for (const char* label : {"spots", "hud", "Main"}) {
      EXPECT_EQ(Call(name, label, arguments), std::make_pair(false, std::string(kRestricted))) << name << label;
    }
  }
  // A call from a wrong window leaves no activity line and publishes nothing.
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(harness_.Published().empty());
  // The text "true" is not converted to a boolean. Argument errors are answered with a plain JSON
  // string, not with an object of Code and Message.
  EXPECT_EQ(Call("SetCaptureExitLag", "main", R"({"enabled":"true"})"),
            std::make_pair(false, std::string(R"("invalid args `enabled` for command `SetCaptureExitLag`: invalid type: string \"true\", expected a boolean")")));
  // The label is wrong here too, yet the missing key is what gets reported: arguments are checked
  // before the window.
  EXPECT_EQ(Call("RefreshCaptureAdapters", "spots", "{}"),
            std::make_pair(false, std::string(R"("command RefreshCaptureAdapters missing required key probe")")));
}

TEST_F(CaptureCommandsTest, ExitLagIsStoredOrRefused) {
  const auto stored = Call("SetCaptureExitLag", "main", R"({"enabled":true})");
  ASSERT_TRUE(stored.first) << stored.second;
  EXPECT_NE(stored.second.find(R"("ExitLag":true)"), std::string::npos);
  // The stored change is the first publication of this owner, so its revision is 1.
  EXPECT_TRUE(stored.second.starts_with(R"({"Revision":"1",)"));
  harness_.SetPhase(TrackingPhase::Running);
  EXPECT_EQ(Call("SetCaptureExitLag", "main", R"({"enabled":false})"),
            std::make_pair(false, std::string(R"({"Code":"PauseRequired","Message":"Pause before changing the ExitLag compatibility."})")));
  // The refused change publishes nothing, so the count stays at the one from the stored change.
  EXPECT_EQ(harness_.Published().size(), 1u);
  // The single line belongs to the refusal; the successful change wrote none.
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Error Couldn't change ExitLag settings. Pause before changing the ExitLag compatibility."});
}

TEST_F(CaptureCommandsTest, BusyPermitAndClosing) {
  // Holds the permit as a running operation would. The commands must answer at once: waiting for
  // it would never end, since the test releases it after both calls.
  auto held = harness_.Owner->OperationPermit().TryAcquire();
  ASSERT_TRUE(held);
  EXPECT_EQ(Call("SetCaptureExitLag", "main", R"({"enabled":true})"),
            std::make_pair(false, std::string(R"({"Code":"CaptureBusy","Message":"A network operation is already running."})")));
  // Both commands need the same permit, but each words its refusal in its own way.
  EXPECT_EQ(Call("SelectCaptureAdapter", "main", R"({"adapter":null})"),
            std::make_pair(false, std::string(R"({"Code":"CaptureBusy","Message":"An adapter operation is already running."})")));
  // With the permit free again, closing is the one reason left to refuse the next call.
  held.reset();
  harness_.Owner->SetClosing(true);
  // The adapter key may be absent: the call gets as far as the closing check, where a missing
  // probe in RefreshCaptureAdapters is an argument error.
  EXPECT_EQ(Call("SelectCaptureAdapter", "main", "{}"),
            std::make_pair(false, std::string(R"({"Code":"CaptureStopped","Message":"Application is closing."})")));
  harness_.Owner->SetClosing(false);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Error Couldn't change ExitLag settings. A network operation is already running.",
                            "Error Couldn't select the network adapter. An adapter operation is already running.",
                            "Error Couldn't select the network adapter. Application is closing.",
                        }));
}

TEST_F(CaptureCommandsTest, AdapterSelectionNeedsAListing) {
  const std::string id = CaptureNetworkHarness::kEthernet;
  // The id is the very one accepted further down. It is refused here because no listing has been
  // made yet, so a selection is checked against the adapters listed so far.
  EXPECT_EQ(Call("SelectCaptureAdapter", "main", R"({"adapter":")" + id + R"("})"),
            std::make_pair(false, std::string(R"({"Code":"CaptureAdapter","Message":"Refresh adapters before selecting this adapter."})")));
  const auto listed = Call("RefreshCaptureAdapters", "main", R"({"probe":false})");
  ASSERT_TRUE(listed.first) << listed.second;
  const auto chosen = Call("SelectCaptureAdapter", "main", R"({"adapter":")" + id + R"("})");
  ASSERT_TRUE(chosen.first) << chosen.second;
  EXPECT_NE(chosen.second.find(R"("SelectedAdapter":")" + id + "\""), std::string::npos);
  // Clearing the selection takes an explicit null and names no listed adapter.
  const auto cleared = Call("SelectCaptureAdapter", "main", R"({"adapter":null})");
  EXPECT_NE(cleared.second.find(R"("SelectedAdapter":null)"), std::string::npos) << cleared.second;
  const auto lines = LogLines();
  ASSERT_FALSE(lines.empty());
  // The first two lines are pinned: the early refusal, then the start of the refresh. What is
  // logged after them is left open.
  EXPECT_EQ(lines.front(), "Error Couldn't select the network adapter. Refresh adapters before selecting this adapter.");
  EXPECT_EQ(lines[1], "Info Refreshing network adapters.");
}

TEST_F(CaptureCommandsTest, ProbeWhileRunningIsRefusedAndLogged) {
  harness_.SetPhase(TrackingPhase::Running);
  // The probe is what the Running phase forbids, and the refusal names it.
  EXPECT_EQ(Call("RefreshCaptureAdapters", "main", R"({"probe":true})"),
            std::make_pair(false, std::string(R"({"Code":"PauseRequired","Message":"Pause before probing adapters."})")));
  // The opening line is written before the refusal is known, so the log holds both, in this order.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Info Looking for an active network adapter.",
                                                  "Error Couldn't check network adapters. Pause before probing adapters."}));
}

TEST_F(CaptureCommandsTest, ConnectionCheck) {
  // Set straight in the tracker, past the settings command, so the value in the reply has to come
  // from reading the tracker during the check.
  harness_.Tracker->With([](FakeCaptureTracker::TrackerState& s) { s.ExitLag = true; });
  const auto first = Call("ReadCaptureNetwork", "main");
  ASSERT_TRUE(first.first) << first.second;
  EXPECT_NE(first.second.find(R"("ExitLag":true)"), std::string::npos) << first.second;
  // The check publishes along the way and not just at its end. The lower bound leaves room for
  // further steps.
  EXPECT_GE(harness_.Published().size(), 4u);
  const auto second = Call("ReadCaptureNetwork", "main");
  ASSERT_TRUE(second.first);
  // The text before the revision's digits takes 13 characters, so the first 20 of
  // {"Revision":"5","Adapters" end at "Ada". The key names are fixed, so a difference within them
  // comes from the revision.
  EXPECT_NE(first.second.substr(0, 20), second.second.substr(0, 20));  // Another revision.
}

class SignatureFailureTest : public CaptureCommandsTest {
 protected:
  // The scripted answer is handed to the base constructor, so the worker has it before the first
  // command runs.
  SignatureFailureTest()
      : CaptureCommandsTest({.Scenario = {Answer("ReadSignature", CaptureNetworkHarness::FailureResult(
                                                                      "SignatureOld", "The signature is old.", false))}}) {}
};

TEST_F(SignatureFailureTest, ReplyCarriesTheFailureDetail) {
  const auto answer = Call("ReadCaptureNetwork", "main");
  // A failure reported by the signature check does not fail the command: the reply succeeds and
  // carries the message in Detail, with no signature version.
  ASSERT_TRUE(answer.first) << answer.second;
  EXPECT_NE(answer.second.find(R"("Detail":"The signature is old.","SignatureVersion":null)"), std::string::npos)
      << answer.second;
}

class SignatureAcknowledgedTest : public CaptureCommandsTest {
 protected:
  // Acknowledged is an outcome that does not answer ReadSignature.
  SignatureAcknowledgedTest()
      : CaptureCommandsTest({.Scenario = {Answer("ReadSignature", R"({"Outcome":"Acknowledged"})")}}) {}
};

TEST_F(SignatureAcknowledgedTest, AnyOtherOutcomeIsAnInvalidReply) {
  // Unlike a reported failure, an outcome of the wrong kind fails the whole command with
  // CaptureReply, and no snapshot is returned.
  EXPECT_EQ(Call("ReadCaptureNetwork", "main"),
            std::make_pair(false, std::string(R"({"Code":"CaptureReply","Message":"Signature validation returned an invalid response."})")));
  // The activity line repeats the message of the reply behind the prefix of the connection check.
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Error Connection check failed. Signature validation returned an invalid response."});
}

}  // namespace
}  // namespace Desktop::CaptureCommands
