// CompanionWindowTests: the switched-off companion owner follows the session,
// drops pickups and removes its window when switched off; the music switch
// and the close latch beside it.

#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Platform/Source/FakeShell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace Desktop {
namespace {

using Tracking::PageRecords::CompanionPickupRecord;
using Tracking::PageRecords::LootPreviewItem;

CompanionWindow::CompanionState StateOf(CompanionWindow::CompanionOwner& owner) {
  auto locked = owner.State.Lock();
  return locked->Value();
}

TEST(CompanionWindowTests, PickupsWhileOffAreDroppedButMoveTheSessionAlong) {
  CompanionWindow::CompanionOwner owner;
  Platform::FakeShell::FakeShell shell;
  const LootPreviewItem item{.ItemId = 5, .IconKey = "5", .Quantity = "3"};
  CompanionWindow::DeliverCompanionPickup(owner, shell, CompanionPickupRecord{"s1", {item}});
  EXPECT_EQ(StateOf(owner).SessionId, "s1");
  EXPECT_EQ(StateOf(owner).EventId, 1u);  // The session change, not the pickup.
  EXPECT_TRUE(StateOf(owner).Pending.empty());

  CompanionWindow::DeliverCompanionPickup(owner, shell, CompanionPickupRecord{"s1", {item}});
  CompanionWindow::PublishCompanionScene(owner, shell, "s1");
  EXPECT_EQ(StateOf(owner).EventId, 1u);
  CompanionWindow::PublishCompanionScene(owner, shell, "s2");
  EXPECT_EQ(StateOf(owner).SessionId, "s2");
  EXPECT_EQ(StateOf(owner).EventId, 2u);
  EXPECT_TRUE(shell.Events.empty());
}

TEST(CompanionWindowTests, SwitchingOffRaisesTheGenerationAndRemovesTheWindow) {
  CompanionWindow::CompanionOwner owner;
  Platform::FakeShell::FakeShell shell;
  ASSERT_TRUE(shell.CreateWindow({.Label = "companion"}));
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner, shell, false));
  EXPECT_FALSE(shell.HasWindow("companion"));
  EXPECT_EQ(StateOf(owner).Generation, 1u);
  EXPECT_FALSE(StateOf(owner).Enabled);
  // Without a window there is nothing to remove; the generation still rises.
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner, shell, false));
  EXPECT_EQ(StateOf(owner).Generation, 2u);
}

TEST(MusicCaptureTests, ReadingIsForTheHudAndMainWindowsOnly) {
  MusicCapture::MusicOwner owner;
  EXPECT_EQ(MusicCapture::ReadMusicVisualizer("main", owner), false);
  EXPECT_EQ(MusicCapture::ReadMusicVisualizer("hud", owner), false);
  const auto refused = MusicCapture::ReadMusicVisualizer("spots", owner);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Code, "CommandRejected");
  EXPECT_EQ(refused.error().Message, "Music visualizer access rejected.");
}

TEST(MusicCaptureTests, SwitchingOffStopsAndJoinsTheAudioThread) {
  MusicCapture::MusicOwner owner;
  owner.Enabled = true;
  {
    auto running = Platform::Threads::OwnedThread::Start("test music", 256 * 1024, [](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
    }, "MusicCapture");
    ASSERT_TRUE(running);
    owner.Capture.Lock()->Value() = MusicCapture::MusicThread{std::move(*running)};
  }
  ASSERT_TRUE(MusicCapture::SetMusicCapture(owner, false));
  EXPECT_FALSE(owner.Enabled.load());
  EXPECT_FALSE(owner.Capture.Lock()->Value().has_value());
}

TEST(MusicCaptureTests, TheOwnersEndStopsAndJoinsTheAudioThread) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    MusicCapture::MusicOwner owner;
    auto running = Platform::Threads::OwnedThread::Start("test music", 256 * 1024, [ended](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
      ended->store(true);
    }, "MusicCapture");
    ASSERT_TRUE(running);
    owner.Capture.Lock()->Value() = MusicCapture::MusicThread{std::move(*running)};
  }
  EXPECT_TRUE(ended->load());
  EXPECT_EQ(ended.use_count(), 1);
}

TEST(CloseLatchTests, OnlyTheFirstSetterStartsAClose) {
  CloseLatch::CloseLatch latch;
  EXPECT_TRUE(latch.TrySet());
  EXPECT_FALSE(latch.TrySet());
  EXPECT_TRUE(latch.IsSet());
  latch.Clear();
  EXPECT_FALSE(latch.IsSet());
  EXPECT_TRUE(latch.TrySet());
}

}  // namespace
}  // namespace Desktop
