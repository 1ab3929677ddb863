// CloseSequenceTests: the window-event hook and the close of the application
// over the fake shell, with a real tracking worker and capture owner on a
// temporary data folder: one close task per close, the final save, its
// failure and a second close, position files and the labels' rules.

#include "Desktop/Source/Run/CloseSequence.hpp"
#include "Desktop/Source/Run/WindowEvents.hpp"

#include "Desktop/Source/Windows/WindowPositions.hpp"
#include "Desktop/Source/Market/RegionalRefresh.hpp"
#include "Desktop/Tests/Market/RefreshHarness.hpp"
#include "Desktop/Tests/Run/WindowServicesHarness.hpp"
#include "Platform/Tests/ThreadNames.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace Desktop {
namespace {

namespace fs = std::filesystem;
namespace R = Tracking::Requests;
using Platform::Shell::CloseAction;
using Platform::Shell::Position;
using Platform::Shell::WindowEvent;
using Platform::Shell::WindowEventKind;
using WindowEvents::WindowEventOutcome;
using WindowServicesHarness::WindowServices;

// Hands window events to the hook and checks its answer: whether the window may close and, for a
// close of the main window that starts the sequence, a task that carries it out. A test joins that
// task before it reads the result: exit code 0 means a finished close, no exit code an abandoned
// one. The latch stops a second task while one runs and is cleared again when a close is
// abandoned. BlockedStorageCloseTest makes the final save fail, and MarketClose adds a refresh
// owner whose jobs the close must wait for.
WindowEvent Event(std::string label, WindowEventKind kind, Position position = {}) {
  return WindowEvent{.Label = std::move(label), .Kind = kind, .NewPosition = position};
}

// The position the file of `label` holds now, as the next start reads it.
std::optional<Position> SavedPosition(const fs::path& folder, std::string_view label) {
  // Loaded afresh on each call, so the result is what the file holds and not what the running
  // services remember.
  auto loaded = WindowPositions::LoadWindowPositions(folder);
  return loaded.Placements.Find(label)->State.Lock()->Value().Position;
}

// The position in memory, empty for a window that has none yet. Comparing it with SavedPosition
// shows whether the file has caught up.
std::optional<Position> KnownPosition(const WindowServices& services, std::string_view label) {
  return services.Placements().Find(label)->State.Lock()->Value().Position;
}

// A move the user made that nothing has saved yet.
void MoveWithoutSaving(const WindowServices& services, std::string_view label, Position position) {
  // One lock covers both changes, so no one who takes it sees the new position with the old
  // revision.
  auto locked = services.Placements().Find(label)->State.Lock();
  locked->Value().Position = position;
  ++locked->Value().MoveRevision;
}

class CloseSequenceTest : public ::testing::Test {
 protected:
  // `prepare` gets the data folder, so a derived fixture can lay out files there for the services
  // to find.
  explicit CloseSequenceTest(std::function<void(const fs::path&)> prepare = nullptr) : services_(prepare) {}

  // Close() is called anew for each event. What has to last from one close to the next, such as
  // the latch, lives in services_.
  WindowEventOutcome Handle(const WindowEvent& event) {
    return WindowEvents::HandleWindowEvent(services_.Close(), event);
  }
  WindowEventOutcome CloseMain() { return Handle(Event("main", WindowEventKind::CloseRequested)); }

  WindowServices services_;
};

TEST_F(CloseSequenceTest, TheCloseStopsAndJoinsTheAudioThread) {
  services_.OpenPageWindow("main");
  // No sound server: the audio thread keeps retrying until it is stopped.
  setenv("PULSE_SERVER", (services_.Folder() / "no-server").c_str(), 1);
  ASSERT_TRUE(MusicCapture::SetMusicCapture(services_.Music, true));
  // Linux keeps at most 15 characters of a thread's name, and this text is exactly that long.
  EXPECT_TRUE(Platform::Testing::ThreadNamedExists("Dravel music vi"));
  const WindowEventOutcome close = CloseMain();
  ASSERT_TRUE(close.CloseTask.has_value());
  services_.JoinServingMain(*close.CloseTask);
  EXPECT_EQ(services_.Shell.ExitCode, 0);
  // Needs no waiting loop: the close has joined the thread by the time its task ends.
  EXPECT_FALSE(Platform::Testing::ThreadNamedExists("Dravel music vi"));
  EXPECT_FALSE(services_.Music.Enabled.load());
}

TEST_F(CloseSequenceTest, TwoCloseRequestsStartOneCloseTaskThatSavesAndExits) {
  services_.OpenPageWindow("main");
  ASSERT_TRUE(services_.Shell.CreateWindow({.Label = "companion", .Url = "Companion.html"}));
  const WindowEventOutcome first = CloseMain();
  const WindowEventOutcome second = CloseMain();
  // Both requests are prevented, because the window has to stay while the save runs. The program
  // ends through the exit code, not through the window's closing.
  EXPECT_EQ(first.Action, CloseAction::Prevent);
  EXPECT_EQ(second.Action, CloseAction::Prevent);
  ASSERT_TRUE(first.CloseTask.has_value());
  // The first request set the latch, so the second finds a close under way and starts nothing.
  EXPECT_FALSE(second.CloseTask.has_value());
  EXPECT_TRUE(services_.Latch.IsSet());
  EXPECT_FALSE(services_.Shell.HasWindow("companion"));  // Switched off as the close begins.
  services_.JoinServingMain(*first.CloseTask);
  EXPECT_EQ(services_.Shell.ExitCode, 0);
  EXPECT_TRUE(services_.Shell.HasWindow("main"));
  // The file matches memory once the task has ended, so the position was written before the exit.
  EXPECT_EQ(SavedPosition(services_.Folder(), "main"), KnownPosition(services_, "main"));
  EXPECT_TRUE(services_.Capture()->IsClosing());
  // A close that succeeds is silent: no event to the windows and no line in the log.
  EXPECT_TRUE(services_.Shell.Events.empty());
  EXPECT_TRUE(services_.Log.SnapshotActivityLog().empty());
}

TEST_F(CloseSequenceTest, WhileClosingTheTrackerTakesOnlyReadAndClose) {
  services_.Worker().BeginApplicationClose();  // What the close's start does to the gate.
  EXPECT_TRUE(services_.Send(R::Read{}));
  // Start is refused with an error the caller can tell from other failures, while Read above still
  // gets its answer.
  EXPECT_EQ(services_.Send(R::Start{}).error().Code, "ApplicationClosing");
  // Opens the gate again, so the harness is torn down with the worker in its usual state.
  services_.Worker().CancelApplicationClose();
}

TEST_F(CloseSequenceTest, TheHudRefusesToCloseAndNothingIsSaved) {
  services_.OpenPageWindow("main");
  services_.OpenPageWindow("hud");
  // The hook prevents this close too, but without a task and without setting the latch, so a later
  // close of the main window is not blocked.
  const WindowEventOutcome outcome = Handle(Event("hud", WindowEventKind::CloseRequested));
  EXPECT_EQ(outcome.Action, CloseAction::Prevent);
  EXPECT_FALSE(outcome.CloseTask.has_value());
  EXPECT_FALSE(services_.Latch.IsSet());
  // Positions are written as part of a close, and none has begun.
  EXPECT_FALSE(fs::exists(services_.Folder() / "WindowPosition.json.gz"));
}

TEST_F(CloseSequenceTest, OtherWindowsClose) {
  // The test opens none of these windows: the answer follows from the label alone.
  for (const char* label : {"spots", "report", "companion"}) {
    const WindowEventOutcome outcome = Handle(Event(label, WindowEventKind::CloseRequested));
    EXPECT_EQ(outcome.Action, CloseAction::Allow) << label;
    EXPECT_FALSE(outcome.CloseTask.has_value());
  }
  EXPECT_FALSE(services_.Latch.IsSet());
}

TEST_F(CloseSequenceTest, ADestroyedSpotPickerIsForgottenAndItsPositionFlushed) {
  services_.OpenPageWindow("spots");
  ASSERT_EQ(Handle(Event("spots", WindowEventKind::CloseRequested)).Action, CloseAction::Allow);
  ASSERT_TRUE(services_.Shell.Destroy("spots"));
  // The event comes after the window is gone, so its handling cannot ask the shell for the
  // position and has to use the one in memory.
  Handle(Event("spots", WindowEventKind::Destroyed));
  EXPECT_FALSE(services_.Readiness.Entries.Lock()->Value().contains("spots"));
  // Without this mark, later moves under this label are not recorded until the window is placed
  // again.
  EXPECT_FALSE(services_.Placements().Find("spots")->State.Lock()->Value().Placed);
  // Forgetting the window does not erase its position; the remembered one is what the file must
  // receive.
  const auto expected = KnownPosition(services_, "spots");
  // The file is written some time after the event was handled, so both checks poll instead of
  // looking once.
  EXPECT_TRUE(WindowServicesHarness::Eventually(
      [&] { return fs::exists(services_.Folder() / "SpotWindowPosition.json.gz"); }));
  EXPECT_TRUE(WindowServicesHarness::Eventually([&] { return SavedPosition(services_.Folder(), "spots") == expected; }));
}

TEST_F(CloseSequenceTest, MovesAreRecordedForThePlacedWindowsOnly) {
  services_.OpenPageWindow("main");
  services_.OpenPageWindow("hud");
  Handle(Event("main", WindowEventKind::Moved, {40, 50}));
  Handle(Event("hud", WindowEventKind::Moved, {60, 70}));
  Handle(Event("report", WindowEventKind::Moved, {80, 90}));  // Not placed yet: not recorded.
  EXPECT_EQ(KnownPosition(services_, "main"), (Position{40, 50}));
  // The ignored move leaves no position at all, not {80, 90}.
  EXPECT_EQ(KnownPosition(services_, "report"), std::nullopt);
}

TEST_F(CloseSequenceTest, AnUnwritablePositionFileIsLoggedAndTheCloseGoesOn) {
  services_.OpenPageWindow("main");
  services_.OpenPageWindow("spots");
  // A directory in the file's place makes the write fail even for a user with full rights, whom
  // permission bits would not stop.
  fs::create_directory(services_.Folder() / "SpotWindowPosition.json.gz");
  const WindowEventOutcome outcome = CloseMain();
  ASSERT_TRUE(outcome.CloseTask.has_value());
  services_.JoinServingMain(*outcome.CloseTask);
  EXPECT_EQ(services_.Shell.ExitCode, 0);
  // One window's failure does not keep the other window's position from being saved.
  EXPECT_EQ(SavedPosition(services_.Folder(), "main"), KnownPosition(services_, "main"));
  const auto lines = services_.Log.SnapshotActivityLog();
  // The failed position is only reported in the log. It does not abandon the close, which ends
  // with 0 above.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Level, "Error");
  EXPECT_TRUE(lines[0].Message.starts_with("Could not save a window position. ")) << lines[0].Message;
}

TEST_F(CloseSequenceTest, AStoppedTrackerAbandonsTheClose) {
  services_.OpenPageWindow("main");
  ASSERT_TRUE(services_.Send(R::Close{}));  // The worker thread ends after a successful Close.
  const WindowEventOutcome outcome = CloseMain();
  ASSERT_TRUE(outcome.CloseTask.has_value());
  services_.JoinServingMain(*outcome.CloseTask);
  // Without a worker the final save cannot be confirmed, so the program does not exit.
  EXPECT_EQ(services_.Shell.ExitCode, std::nullopt);
  // Cleared again, or no later close request could start a task.
  EXPECT_FALSE(services_.Latch.IsSet());
  ASSERT_EQ(services_.Shell.Events.size(), 1u);
  EXPECT_EQ(services_.Shell.Events[0].Label, "");
  EXPECT_EQ(services_.Shell.Events[0].Event, "tracking-error");
  EXPECT_TRUE(services_.Shell.Events[0].Payload.starts_with(R"({"Code":"WorkerStopped")"))
      << services_.Shell.Events[0].Payload;
}

// The same fixture with a directory where the session archive belongs. Only the session's save is
// blocked; window positions can still be written, so the tests can tell the two apart. Removing
// the directory and then sending RetryStorage lifts the block.
class BlockedStorageCloseTest : public CloseSequenceTest {
 protected:
  // A session archive that cannot be read blocks every checkpoint.
  BlockedStorageCloseTest()
      : CloseSequenceTest([](const fs::path& folder) { fs::create_directory(folder / "sessions.qxdata"); }) {}
};

TEST_F(BlockedStorageCloseTest, AFailedFinalSaveKeepsTheWindowAndASecondCloseRunsEveryStepAgain) {
  services_.OpenPageWindow("main");
  const WindowEventOutcome first = CloseMain();
  ASSERT_TRUE(first.CloseTask.has_value());
  services_.JoinServingMain(*first.CloseTask);

  // Abandoned: nothing exits, the window stays, everything stopped reopens.
  EXPECT_EQ(services_.Shell.ExitCode, std::nullopt);
  EXPECT_TRUE(services_.Shell.HasWindow("main"));
  EXPECT_FALSE(services_.Latch.IsSet());
  // The close had shut the capture owner before the save failed, and abandoning has to open it
  // again.
  EXPECT_FALSE(services_.Capture()->IsClosing());
  EXPECT_EQ(CaptureNetwork::ReadCaptureStatus(*services_.Capture()).Detail, CaptureNetwork::kDetailReopened);
  ASSERT_EQ(services_.Shell.Events.size(), 1u);
  EXPECT_EQ(services_.Shell.Events[0].Label, "");  // To every window.
  EXPECT_EQ(services_.Shell.Events[0].Event, "tracking-error");
  // Only the start is compared, up to the code and the opening of the message, so the wording may
  // change.
  EXPECT_TRUE(services_.Shell.Events[0].Payload.starts_with(R"({"Code":"StorageBlocked","Message":")"))
      << services_.Shell.Events[0].Payload;
  EXPECT_EQ(SavedPosition(services_.Folder(), "main"), KnownPosition(services_, "main"));  // Not undone.

  // The tracker takes Start again.
  auto started = services_.Send(R::Start{});
  ASSERT_TRUE(started) << started.error().Message;
  ASSERT_TRUE(services_.Send(R::Pause{}));

  // The storage is repaired and the window moved: the next close runs from
  // the first step and now ends the program.
  fs::remove(services_.Folder() / "sessions.qxdata");
  // Comes after the removal, because a retry with the directory still there would meet the same
  // obstacle.
  ASSERT_TRUE(services_.Send(R::RetryStorage{}));
  // The first close already saved the old position. A new one proves that the second close runs
  // the position step again and does not skip it as done.
  MoveWithoutSaving(services_, "main", {123, 45});
  const WindowEventOutcome second = CloseMain();
  ASSERT_TRUE(second.CloseTask.has_value());
  services_.JoinServingMain(*second.CloseTask);
  EXPECT_EQ(services_.Shell.ExitCode, 0);
  EXPECT_EQ(SavedPosition(services_.Folder(), "main"), (Position{123, 45}));
  // A regular file, not mere existence, since a directory of this name stood here before.
  EXPECT_TRUE(fs::is_regular_file(services_.Folder() / "sessions.qxdata"));
  // Still the one event of the first close; the second adds none.
  EXPECT_EQ(services_.Shell.Events.size(), 1u);
}

TEST_F(BlockedStorageCloseTest, ASecondFailedCloseReportsAgain) {
  services_.OpenPageWindow("main");
  // The second round gets its own task only because the first one cleared the latch. Events then
  // grow by one a round, to 1 and 2.
  for (int round = 1; round <= 2; ++round) {
    const WindowEventOutcome outcome = CloseMain();
    ASSERT_TRUE(outcome.CloseTask.has_value()) << round;
    services_.JoinServingMain(*outcome.CloseTask);
    EXPECT_EQ(services_.Shell.Events.size(), static_cast<size_t>(round));
    EXPECT_FALSE(services_.Latch.IsSet());
  }
  EXPECT_EQ(services_.Shell.ExitCode, std::nullopt);
}

// ---- The market step ----

// A refresh owner on the harness's run time, downloading from the local
// server; its tasks are the test's.
class MarketClose {
 public:
  // Whether the constructor also configures a resource provider on the owner.
  enum class Hosted { No, Yes };
  // `elapsing` goes to the scripted pace. With the default of 0 the scheduler stays in its first
  // wait, so it starts no download by itself.
  explicit MarketClose(WindowServices& services, Hosted hosted = Hosted::No, std::size_t elapsing = 0)
      : pace_(elapsing, recorder_) {
    // The server gets its content before the owner exists, so even the owner's first request finds
    // it.
    BuiltInWorldSite::ServeBuiltInWorld(server_);
    // The callback holds its own reference to the recorder. Each change of the tracker pokes it,
    // so a WaitFor whose condition looks at the tracker is checked again.
    tracker_->Changed = [recorder = recorder_] { recorder->Poke(); };
    MarketRefresh::RefreshOptions options;
    // The owner's tasks are started through tasks_, which lets the destructor stop them.
    options.Spawn = tasks_.Spawner(services.Runtime(), recorder_);
    options.Pace = pace_.Pace();
    Owner = MarketRefresh::CreateMarketDataOwner(services.Runtime(), folder_.Path(), tracker_,
                                                 LocalSourceServer::MakeTestClient(server_),
                                                 recorder_->Notifiers(recorder_), std::move(options));
    if (hosted == Hosted::Yes) {
      const auto configured = MarketRefresh::ConfigureResourceProvider(
          Owner, RefreshHarness::TestHostedSeams(std::make_shared<Platform::Runtime::SystemClock>(), program_.Path()));
      // A constructor cannot use the ASSERT macros, which return from the function, so the failure
      // is added and construction goes on.
      if (!configured) ADD_FAILURE() << configured.error().Message;
    }
  }
  // The tasks are stopped first, while the owner, the server and the pace they may use still
  // exist; only then is the owner's handle released.
  ~MarketClose() {
    tasks_.StopAll();
    Owner.reset();
  }

  Platform::TestFolder::TestFolder folder_;
  Platform::TestFolder::TestFolder program_;
  LocalSourceServer::LocalSourceServer server_;
  std::shared_ptr<RefreshHarness::FakeMarketTracker> tracker_ = std::make_shared<RefreshHarness::FakeMarketTracker>();
  std::shared_ptr<RefreshHarness::StatusRecorder> recorder_ = std::make_shared<RefreshHarness::StatusRecorder>();
  // Must stay below recorder_: members are built in the order of declaration, and this one is
  // built from the recorder.
  RefreshHarness::ScriptedPace pace_;
  RefreshHarness::OwnedTasks tasks_;
  MarketRefresh::OwnerHandle Owner;
};

TEST_F(CloseSequenceTest, ACloseDuringADownloadSendsCloseOnlyOnceTheRefreshOwnerIsIdle) {
  services_.OpenPageWindow("main");
  MarketClose market(services_);
  // The server holds the answer back, so the download is still running when the close arrives.
  market.server_.Script(*Tracking::PriceServices::BuildGrindTrackerUrl("EU"), {.HoldHead = true});
  market.tracker_->HoldCatalogue();
  ASSERT_TRUE(market.Owner->RequestRegionalRefresh("EU"));
  // Both waits are needed: without them the close could come before the download and the
  // consumable job have begun, and there would be nothing to cancel or to wait for.
  ASSERT_TRUE(market.server_.WaitForHeld(1));
  ASSERT_TRUE(market.recorder_->WaitFor([&] { return market.tracker_->CatalogueRequests() == 1; }));

  // The fixture's Handle has no refresh owner to pass on, so the owner is added here and the hook
  // is called directly.
  CloseSequence::CloseServices close = services_.Close();
  close.Market = market.Owner;
  const WindowEventOutcome outcome = WindowEvents::HandleWindowEvent(close, Event("main", WindowEventKind::CloseRequested));
  ASSERT_TRUE(outcome.CloseTask.has_value());
  // The download is cancelled at once, but the consumable job still counts:
  // the final save has not been asked for.
  const auto cancelled = market.recorder_->WaitForPhase("EU", MarketRefresh::AssetPhase::Cancelled);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->Message, "Refresh cancelled. Previous usable caches retained.");
  // One of the two jobs is left. The held catalogue keeps it alive, so this and the next checks do
  // not depend on timing.
  EXPECT_EQ(market.Owner->ActiveJobs(), 1u);
  EXPECT_FALSE(outcome.CloseTask->IsFinished());
  EXPECT_EQ(services_.Shell.ExitCode, std::nullopt);

  // Has to come before the join: the close waits for the last job, which waits for this release.
  market.tracker_->ReleaseCatalogue();
  services_.JoinServingMain(*outcome.CloseTask);
  EXPECT_TRUE(market.Owner->IsIdle());
  EXPECT_TRUE(market.Owner->IsClosing());
  EXPECT_EQ(services_.Shell.ExitCode, 0);
  // A refresh cancelled by the close is not a failure and leaves no warning behind.
  EXPECT_TRUE(market.Owner->ReadMarketStatus("EU").Warnings.empty());
}

TEST_F(BlockedStorageCloseTest, AnAbandonedCloseReopensTheRefreshOwnerWithANewScheduler) {
  services_.OpenPageWindow("main");
  MarketClose market(services_, MarketClose::Hosted::Yes);
  MarketRefresh::StartMarketScheduler(market.Owner, services_.Log);
  // One recorded wait shows that the scheduler is running and has reached its pause, so the first
  // close has something to cancel.
  ASSERT_TRUE(market.recorder_->WaitFor([&] { return market.pace_.Waits().size() == 1; }));
  CloseSequence::CloseServices close = services_.Close();
  close.Market = market.Owner;
  // Two rounds show that a scheduler started by an undo can itself be cancelled and replaced. The
  // waits grow from 1 to 2 and then to 3.
  for (std::size_t round = 1; round <= 2; ++round) {
    const WindowEventOutcome outcome =
        WindowEvents::HandleWindowEvent(close, Event("main", WindowEventKind::CloseRequested));
    ASSERT_TRUE(outcome.CloseTask.has_value()) << round;
    services_.JoinServingMain(*outcome.CloseTask);
    EXPECT_EQ(services_.Shell.ExitCode, std::nullopt);
    EXPECT_FALSE(market.Owner->IsClosing()) << round;
    // Each close cancelled the scheduler it found; the undo started a new one.
    ASSERT_TRUE(market.recorder_->WaitFor([&] { return market.pace_.Waits().size() == round + 1; })) << round;
    // One job and not two: the new scheduler replaces the cancelled one and does not run beside
    // it.
    EXPECT_EQ(market.Owner->ActiveJobs(), 1u);
  }
  // The scheduler never got past its first wait.
  EXPECT_TRUE(market.server_.RequestedUrls().empty());
}

}  // namespace
}  // namespace Desktop
