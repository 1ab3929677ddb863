// TrackerCommand: the per-window allow-list, Configure's checks and effects,
// the activity line of a failure and the spot picker's close, with a fake
// coordinator and the recording window fake.

#include "Desktop/Source/Commands/TrackerCommand.hpp"

#include "Desktop/Source/Commands/FakeTrackerWindowEffects.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Pages/SnapshotJson.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace Desktop::TrackerCommand {
namespace {

using Logic::CommandError;
using Logic::Expected;
using Tracking::Requests::kActionNames;
using Tracking::Requests::kRequestKinds;

// Answers each coordinated request with the next queued result (a snapshot
// with Revision "1" when none is queued) and records the requests.
class FakeCoordinator final : public TrackerCoordinator {
 public:
  // g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
  Task<Expected<TrackingSnapshot>> CoordinateTrackerRequest(CommandRequest request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (results_.empty()) co_return Snapshot("1");
    Expected<TrackingSnapshot> result = std::move(results_.front());
    results_.pop_front();
    co_return result;
  }
#pragma GCC diagnostic pop
  void Queue(Expected<TrackingSnapshot> result) {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
  }
  std::vector<CommandRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  static TrackingSnapshot Snapshot(std::string revision) {
    TrackingSnapshot snapshot;
    snapshot.Revision = std::move(revision);
    return snapshot;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Expected<TrackingSnapshot>> results_;  // Guarded by mutex_.
  std::vector<CommandRequest> requests_;            // Guarded by mutex_.
};

CommandRequest RequestOfKind(size_t index) {
  CommandRequest request;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((I == index ? (request = std::variant_alternative_t<I, CommandRequest>{}, 0) : 0), ...);
  }(std::make_index_sequence<kRequestKinds>());
  return request;
}

class TrackerCommandTest : public ::testing::Test {
 protected:
  Expected<TrackingSnapshot> Run(std::string label, CommandRequest request) {
    return runtime_.BlockOn(RunTrackingCommand(Services(), std::move(label), std::move(request)));
  }
  // The whole command from its arguments: (resolved?, JSON text).
  std::pair<bool, std::string> Call(std::string label, std::string arguments) {
    std::pair<bool, std::string> answer{false, "(none)"};
    Platform::Shell::CommandCall call{std::move(label), "tracking_command", std::move(arguments),
                                      Platform::Shell::CommandReply([&](bool ok, std::string json) {
                                        answer = {ok, std::move(json)};
                                      })};
    runtime_.BlockOn(HandleTrackingCommand(Services(), std::move(call)));
    return answer;
  }
  TrackerCommandServices Services() { return {&coordinator_, &effects_, &log_}; }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const auto& entry : log_.SnapshotActivityLog()) lines.push_back(entry.Level + " " + entry.Message);
    return lines;
  }

  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  FakeCoordinator coordinator_;
  FakeTrackerWindowEffects::FakeTrackerWindowEffects effects_;
  ActivityLog::ActivityLog log_{[](const ActivityLog::ActivityEntry&) {}};
};

TEST_F(TrackerCommandTest, AllowListByWindow) {
  // Bit i: request kind i allowed.
  struct Case {
    const char* Label;
    uint32_t Allowed;
  };
  const Case cases[] = {
      {"main", 0x7FFFF & ~0x58020u}, {"spots", 0x4C}, {"report", 0x40},
      {"hud", 0},                   {"companion", 0}, {"Main", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < kRequestKinds; ++i) {
      EXPECT_EQ(IsRequestAllowed(c.Label, static_cast<RequestKind>(i)), ((c.Allowed >> i) & 1) != 0)
          << c.Label << " " << kActionNames[i];
    }
  }
}

TEST_F(TrackerCommandTest, RefusedCallsTouchNothing) {
  const std::pair<const char*, size_t> refused[] = {
      {"spots", 7}, {"report", 8}, {"hud", 6}, {"main", 18}, {"main", 16}, {"Main", 6}, {"companion", 6}};
  for (const auto& [label, kind] : refused) {
    const auto result = Run(label, RequestOfKind(kind));
    ASSERT_FALSE(result) << label << " " << kActionNames[kind];
    EXPECT_EQ(result.error(), CommandError({"CommandRejected", std::string(kRejection)}));
  }
  EXPECT_TRUE(coordinator_.Requests().empty());
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(effects_.Closed().empty());
}

TEST_F(TrackerCommandTest, SpotChoiceClosesThePickerOnlyOnSuccess) {
  const auto chosen = Run("spots", Tracking::Requests::SelectSpot{"quarry"});
  ASSERT_TRUE(chosen) << chosen.error().Message;
  EXPECT_EQ(effects_.Closed(), std::vector<std::string>{"spots"});
  coordinator_.Queue(Logic::Unexpected(Logic::NewCommandError("PauseRequired", "Pause before choosing a spot.")));
  const auto refused = Run("spots", Tracking::Requests::SelectSpot{"quarry"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Code, "PauseRequired");
  EXPECT_EQ(effects_.Closed().size(), 1u);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Error Tracker action failed. Pause before choosing a spot."});
  // The same request from the main window, or a Read from the picker, closes nothing.
  ASSERT_TRUE(Run("main", Tracking::Requests::SelectSpot{"quarry"}));
  ASSERT_TRUE(Run("spots", Tracking::Requests::Read{}));
  EXPECT_EQ(effects_.Closed().size(), 1u);
  // A close that cannot be sent is the reply, and is not logged.
  effects_.CloseError = Logic::WindowEffectError("Window not found: spots.");
  const auto unsent = Run("spots", Tracking::Requests::SetAutoSpotDetection{true});
  ASSERT_FALSE(unsent);
  EXPECT_EQ(unsent.error(), CommandError({"WindowEffect", "Window not found: spots."}));
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(TrackerCommandTest, EveryCoordinationFailureIsLoggedOnce) {
  coordinator_.Queue(Logic::Unexpected(Logic::NewCommandError("CaptureStopped", "Application is closing.")));
  coordinator_.Queue(Logic::Unexpected(Logic::NewCommandError("SignatureInvalid", "Bad signature.")));
  EXPECT_FALSE(Run("main", Tracking::Requests::Start{}));
  EXPECT_FALSE(Run("main", Tracking::Requests::Pause{}));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Error Tracker action failed. Application is closing.",
                            "Error Tracker action failed. Couldn't load signature.sigx. Fetch the latest signature "
                            "in Settings, then restart Dravel.",
                        }));
}

Tracking::Requests::Configure ConfigureWith(std::string shortcut, std::string position = "default") {
  Tracking::Requests::Configure configure;
  configure.Config.Window.Shortcut = std::move(shortcut);
  configure.Config.Window.HudPosition = std::move(position);
  return configure;
}

TEST_F(TrackerCommandTest, ConfigureChecksTheShortcutFirst) {
  const auto refused = Run("main", ConfigureWith("Ctrl + Foo"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Code, "InvalidShortcut");
  EXPECT_TRUE(refused.error().Message.starts_with("Couldn't recognize \"Foo\" as a valid key for hotkey"));
  EXPECT_TRUE(coordinator_.Requests().empty());
  EXPECT_TRUE(effects_.Placements().empty());
  EXPECT_TRUE(LogLines().empty());
  // An empty shortcut is not parsed; a valid one passes unchanged.
  ASSERT_TRUE(Run("main", ConfigureWith("")));
  ASSERT_TRUE(Run("main", ConfigureWith("Shift + Alt + K")));
  EXPECT_EQ(coordinator_.Requests().size(), 2u);
}

TEST_F(TrackerCommandTest, ConfigureTakesTheHudPlaceAndAppliesTheSavedSettings) {
  Tracking::Config::WindowPreferences place;
  place.HudX = -40;
  place.HudY = 25;
  place.HudMonitor = "DP-1";
  effects_.CapturedPlace = place;
  TrackingSnapshot saved = FakeCoordinator::Snapshot("9");
  saved.Config.Window.UiScale = 125;
  coordinator_.Queue(saved);
  const auto result = Run("main", ConfigureWith("", "custom"));
  ASSERT_TRUE(result) << result.error().Message;
  EXPECT_EQ(result->Revision, "9");
  const auto sent = std::get<Tracking::Requests::Configure>(coordinator_.Requests().at(0));
  EXPECT_EQ(sent.Config.Window.HudX, -40);
  EXPECT_EQ(sent.Config.Window.HudMonitor, "DP-1");
  // The effects apply the window settings of the returned snapshot.
  ASSERT_EQ(effects_.Applied().size(), 1u);
  EXPECT_EQ(effects_.Applied()[0].UiScale, 125);
  // Placement failures end the call before anything is saved, unlogged.
  effects_.PlacementError = Logic::NewCommandError("WindowEffect", "HUD monitor unavailable.");
  const auto unplaced = Run("main", ConfigureWith("", "custom"));
  ASSERT_FALSE(unplaced);
  EXPECT_EQ(unplaced.error().Message, "HUD monitor unavailable.");
  EXPECT_EQ(coordinator_.Requests().size(), 1u);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(TrackerCommandTest, ConfigureEffectsFailures) {
  effects_.Effects = {EffectsResult::Failed, Logic::NewCommandError("WindowEffect", "Shortcut is taken.")};
  const auto failed = Run("main", ConfigureWith(""));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), CommandError({"PreferencesSavedEffectsFailed",
                                          "Preferences were saved, but a desktop effect failed: Shortcut is taken."}));
  effects_.Effects = {EffectsResult::NotPosted, Logic::WindowEffectError("The event loop has stopped.")};
  const auto unposted = Run("main", ConfigureWith(""));
  ASSERT_FALSE(unposted);
  EXPECT_EQ(unposted.error(), CommandError({"WindowEffect", "The event loop has stopped."}));
  EXPECT_TRUE(LogLines().empty());
  // Other requests never apply window settings.
  ASSERT_TRUE(Run("main", Tracking::Requests::Save{}));
  EXPECT_EQ(effects_.Applied().size(), 2u);
}

TEST_F(TrackerCommandTest, ArgumentsAndReplies) {
  struct Case {
    const char* Label;
    const char* Arguments;
    bool Ok;
    std::string Reply;
  };
  const std::string snapshot = Tracking::SnapshotJson::RecordJson(FakeCoordinator::Snapshot("1"));
  const Case cases[] = {
      {"hud", "{}", false, R"("command tracking_command missing required key request")"},
      {"main", R"({"request":{"ItemId":5}})", false,
       R"("invalid args `request` for command `tracking_command`: missing field `Action`")"},
      {"main", R"({"request":{"Action":"read"}})", false,
       "\"invalid args `request` for command `tracking_command`: unknown variant `read`, expected one of "
       "`LoadHistory`, `DeleteHistory`, `SelectSpot`, `SetAutoSpotDetection`, `SetSelectedBuffs`, `Pickup`, "
       "`Read`, `Start`, `Pause`, `Reset`, `Save`, `SetLootQuantity`, `EditLoot`, `SetMonsterCount`, "
       "`Configure`, `DevelopmentLoot`, `SetHudPosition`, `RetryStorage`, `Close`\""},
      {"main", "[1]", false,
       R"("command tracking_command expected a value for key request but the IPC call used a bytes payload")"},
      {"hud", R"({"request":{"Action":"Read"}})", false,
       R"({"Code":"CommandRejected","Message":"This command is unavailable through the public bridge."})"},
      // The calling window is never taken from the arguments.
      {"hud", R"({"request":{"Action":"Read"},"window":"main","label":"main"})", false,
       R"({"Code":"CommandRejected","Message":"This command is unavailable through the public bridge."})"},
      {"report", R"({"request":{"Action":"Read"},"window":"hud"})", true, snapshot},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.Label, c.Arguments), std::make_pair(c.Ok, c.Reply)) << c.Label << " " << c.Arguments;
  }
  EXPECT_EQ(coordinator_.Requests().size(), 1u);
}

}  // namespace
}  // namespace Desktop::TrackerCommand
