// DesktopPublisher and ChangeNotifiers: what a published snapshot and the
// owners' changes send to the windows, from a thread that is not the main
// one: nothing waits for the main thread, events go only to their windows,
// and a failed application of the window preferences reaches every window.

#include "Desktop/Source/Run/ChangeNotifiers.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Run/DesktopPublisher.hpp"
#include "Desktop/Source/Windows/WindowCommands.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"
#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Desktop/Tests/Windows/WindowOwnersHarness.hpp"
#include "Platform/Source/FakeShell.hpp"
#include "Platform/Source/GlobalShortcuts.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace Desktop::DesktopPublisher {
namespace {

using Platform::FakeShell::EmittedEvent;

// The window services alone (no tracking worker), over the fake shell whose
// main thread is the test's.
class PublisherTest : public ::testing::Test {
 protected:
  PublisherTest() {
    shell_.MainThread = std::this_thread::get_id();
    for (const char* label : {"main", "spots", "hud"})
      Logic::IgnoreError(shell_.CreateWindow({.Label = label}), "a new fake shell has none of these windows");
    services_->SetShell(shell_);
    services_->SetShortcuts(shortcuts_);
    services_->Manage(std::make_shared<WindowEffects::EffectOwner>());
    services_->Manage(std::make_shared<WindowReadiness::ReadinessOwner>());
    services_->Manage(std::make_shared<WindowCommands::ReportPlacement>());
    services_->Manage(std::make_shared<CompanionWindow::CompanionOwner>());
    services_->Manage(std::make_shared<HudWindow::DragOwner>());
    services_->Manage(std::make_shared<MusicCapture::MusicOwner>());
    services_->Manage(std::make_shared<WindowPlacement::PlacementSet>(WindowPlacement::EmptyPlacementSet(folder_.Path())));
    shell_.Monitors = {WindowOwnersHarness::FullHdMonitor()};
  }

  // Publishes from a thread of its own, as the tracking worker does.
  void PublishOffTheMainThread(const Tracking::SnapshotRecords::TrackingSnapshot& snapshot) {
    std::thread worker([&] { Tracking::Publisher::PublishTrackingState(target_, snapshot); });
    worker.join();
  }

  std::vector<std::pair<std::string, std::string>> Delivered() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const EmittedEvent& event : shell_.Events) out.emplace_back(event.Label, event.Event);
    return out;
  }

  Platform::TestFolder::TestFolder folder_;
  Platform::FakeShell::FakeShell shell_;
  Platform::GlobalShortcuts::FakeGlobalShortcuts shortcuts_;
  ActivityLog::ActivityLog log_{nullptr};
  Services::ServicesHandle services_ = std::make_shared<Services::SharedServices>();
  DesktopPublishTarget target_{services_, log_};
};

Tracking::SnapshotRecords::TrackingSnapshot Snapshot(std::string session) {
  Tracking::SnapshotRecords::TrackingSnapshot snapshot;
  snapshot.SessionId = std::move(session);
  snapshot.Revision = "5";
  return snapshot;
}

TEST_F(PublisherTest, APublicationIsPostedAndReachesOnlyItsWindows) {
  PublishOffTheMainThread(Snapshot("s-1"));
  // The worker went on without the main thread: nothing is delivered yet.
  EXPECT_TRUE(shell_.Events.empty());
  EXPECT_EQ(services_->Get<CompanionWindow::CompanionOwner>()->State.Lock()->Value().SessionId, "s-1");
  ASSERT_FALSE(log_.SnapshotActivityLog().empty());
  EXPECT_EQ(log_.SnapshotActivityLog().front().Message, "Tracker is ready.");
  shell_.RunPosted();
  // No "report" window: it receives nothing and nothing fails.
  EXPECT_EQ(Delivered(), (std::vector<std::pair<std::string, std::string>>{
                             {"main", "tracking-state"}, {"spots", "tracking-state"}, {"hud", "hud-state"}}));
  EXPECT_NE(shell_.Events[0].Payload.find(R"("SessionId":"s-1")"), std::string::npos);
  EXPECT_TRUE(services_->Get<WindowEffects::EffectOwner>()->State.Lock()->Value().Applied);
}

TEST_F(PublisherTest, AFailedPreferenceApplicationGoesToEveryWindow) {
  auto snapshot = Snapshot("s-2");
  snapshot.Config.Window.Shortcut = "Ctrl + Alt + K";
  shortcuts_.FailNext = "The shortcut is taken.";
  PublishOffTheMainThread(snapshot);
  shell_.RunPosted();
  ASSERT_EQ(shell_.Events.size(), 4u);
  EXPECT_EQ(shell_.Events[0], (EmittedEvent{"", "tracking-error", R"({"Code":"WindowEffect","Message":"The shortcut is taken."})"}))
      << shell_.Events[0].Payload;
  // The rest of the publication went on.
  EXPECT_EQ(shell_.Events[3].Event, "hud-state");
}

TEST_F(PublisherTest, WithoutTheWindowServicesThePreferencesFailAsAnEffect) {
  Services::SharedServices bare;
  bare.SetShell(shell_);
  const auto applied = ApplyPublishedPreferences(bare, {});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), Logic::WindowEffectError(std::string(WindowEffects::kEffectsUnavailable)));
}

TEST_F(PublisherTest, CaptureStatusLinesAreWrittenOnceAndEveryChangeIsSent) {
  const auto notify = ChangeNotifiers::EmitCaptureNetwork(services_, log_);
  CaptureNetwork::CaptureNetworkSnapshot status;
  status.Detail = "Npcap: Ready.";
  status.NpcapInstalled = true;
  status.Revision = "1";
  std::thread([&] { notify(status); }).join();
  const size_t lines = log_.SnapshotActivityLog().size();
  EXPECT_EQ(lines, 2u);
  status.Revision = "2";
  std::thread([&] { notify(status); }).join();
  EXPECT_EQ(log_.SnapshotActivityLog().size(), lines);
  shell_.RunPosted();
  EXPECT_EQ(Delivered(), (std::vector<std::pair<std::string, std::string>>{{"main", "capture-network"},
                                                                           {"main", "capture-network"}}));
  EXPECT_NE(shell_.Events[1].Payload.find(R"("Revision":"2")"), std::string::npos) << shell_.Events[1].Payload;
}

TEST_F(PublisherTest, ActivityLinesGoToTheMainWindowOnly) {
  ActivityLog::ActivityLog log(ChangeNotifiers::EmitActivityLog(services_));
  log.AppendActivity("Info", "On the main thread.");
  std::thread([&] { log.AppendActivity("Warning", "From another thread."); }).join();
  ASSERT_EQ(shell_.Events.size(), 1u);  // The first was emitted at once; the second waits for the loop.
  shell_.RunPosted();
  ASSERT_EQ(Delivered(), (std::vector<std::pair<std::string, std::string>>{{"main", "activity-log"},
                                                                           {"main", "activity-log"}}));
  EXPECT_NE(shell_.Events[1].Payload.find(R"("Level":"Warning","Message":"From another thread.")"), std::string::npos)
      << shell_.Events[1].Payload;
}

}  // namespace
}  // namespace Desktop::DesktopPublisher
