// CompanionWindowTests: the companion owner's scenes, window, re-fit loop and
// page commands over the fake shell; the music switch and the close latch
// beside it.

#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Tests/Windows/WindowOwnersHarness.hpp"
#include "Platform/Source/FakeShell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace Desktop {
namespace {

using Tracking::PageRecords::CompanionPickupRecord;
using Tracking::PageRecords::LootPreviewItem;

// Drives the companion's functions against a fake shell and looks at the owner's state and the
// shell's windows and events. Switching on raises the generation and builds a hidden window whose
// address carries it. Until the page has read its scene with that generation, pickups merge in a
// pending list; afterwards they go out as events. Work for the main thread may be posted, so a
// test runs the posted closures before it looks. CompanionTest holds this setup, and RefitRig adds
// a run time for the re-fit loops.
CompanionWindow::CompanionState StateOf(CompanionWindow::CompanionOwner& owner) {
  // The state is copied while the lock is held, so callers compare a consistent copy and hold no
  // lock themselves.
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

  // The session is already "s1", so neither this dropped pickup nor publishing "s1" again raises
  // the event number. Only the change to "s2" does, and no event reaches the shell while the
  // companion is off.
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
  // Switching off raises the generation too, which leaves a page that still carries the old number
  // out of date.
  EXPECT_EQ(StateOf(owner).Generation, 1u);
  EXPECT_FALSE(StateOf(owner).Enabled);
  // Without a window there is nothing to remove; the generation still rises.
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner, shell, false));
  EXPECT_EQ(StateOf(owner).Generation, 2u);
}

TEST(AddDecimalTexts, SumsExactlyAndSaturates) {
  const std::string max = "340282366920938463463374607431768211455";
  const struct {
    const char* Left;
    std::string Right;
    std::string Sum;
  } cases[] = {
      {"+12", "x", "12"},
      {"3", "4", "7"},
      {"", "+", "0"},
      {"-1", "007", "7"},
      {"12a", "5", "5"},
      {"18446744073709551615", "1", "18446744073709551616"},
      {"1", max, max},
      {"340282366920938463463374607431768211456", "9", "9"},  // Beyond 128 bits counts as 0.
      {"200000000000000000000000000000000000000", "200000000000000000000000000000000000000", max},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompanionWindow::AddDecimalTexts(c.Left, c.Right), c.Sum) << c.Left << " + " << c.Right;
}

TEST(CompanionPayload, KeysInTheirOrder) {
  // The generation and the event number are written as text, which keeps large values exact in
  // JavaScript, while the item number and the scale are plain numbers. A missing gross becomes
  // null, and Rare is written even when false.
  const CompanionWindow::CompanionPayload payload{
      .Enabled = true,
      .Generation = 3,
      .EventId = 12,
      .SessionId = "s-1",
      .Entries = {{.ItemId = 5, .IconKey = "k5", .Quantity = "2", .UnitPrice = "10", .Gross = std::nullopt}},
      .Scale = 150};
  EXPECT_EQ(CompanionWindow::CompanionPayloadJson(payload),
            R"({"Enabled":true,"Generation":"3","EventId":"12","SessionId":"s-1","Entries":[{"ItemId":5,)"
            R"("IconKey":"k5","Quantity":"2","UnitPrice":"10","Gross":null,"Rare":false}],"Scale":150})");
}

// A companion switched on over a fake shell with one 1920 x 1080 monitor; the
// test thread is the main thread and runs what is posted to it.
class CompanionTest : public ::testing::Test {
 protected:
  CompanionTest() { shell_.Monitors = {WindowOwnersHarness::FullHdMonitor()}; }

  // A failed ASSERT in a helper leaves only the helper; the test that called it goes on.
  void SwitchOn() { ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner_, shell_, true)); }
  std::string Generation() { return std::to_string(StateOf(owner_).Generation); }
  void Deliver(std::vector<LootPreviewItem> entries, std::string session = "s1") {
    CompanionWindow::DeliverCompanionPickup(owner_, shell_, CompanionPickupRecord{std::move(session), std::move(entries)});
  }
  Logic::Expected<CompanionWindow::CompanionPayload> Read(std::string_view generation) {
    return CompanionWindow::ReadCompanionScene(owner_, shell_, "companion", generation);
  }
  // The scenes the page got, in order.
  std::vector<std::string> Scenes() {
    // Emitted scenes may still wait as posted closures, so these run first. The events are cleared
    // at the end, and the next call returns only newer scenes.
    shell_.RunPosted();
    std::vector<std::string> scenes;
    for (const auto& event : shell_.Events) {
      EXPECT_EQ(event.Label, "companion");
      EXPECT_EQ(event.Event, "CompanionPickup");
      scenes.push_back(event.Payload);
    }
    shell_.Events.clear();
    return scenes;
  }
  // Throws when there is no such window, so a test calls it only after switching on.
  Platform::FakeShell::FakeWindow& Window() { return shell_.Windows.at("companion"); }

  CompanionWindow::CompanionOwner owner_;
  Platform::FakeShell::FakeShell shell_;
};

TEST_F(CompanionTest, SwitchingOnBuildsAHiddenClickThroughWindowOverThePrimaryMonitor) {
  // A monitor to the left of the origin, to show that negative coordinates reach the window's
  // position unchanged.
  shell_.Monitors.front().Origin = {-1920, 0};
  SwitchOn();
  const auto& window = Window();
  EXPECT_EQ(window.Url, "Companion.html?Generation=1");
  EXPECT_EQ(window.Settings.Title, "Dravel — Pebblit");
  EXPECT_FALSE(window.Visible);
  EXPECT_TRUE(window.Settings.Transparent);
  EXPECT_FALSE(window.Settings.Decorations);
  EXPECT_TRUE(window.AlwaysOnTop);
  EXPECT_FALSE(window.Focusable);
  EXPECT_TRUE(window.Settings.SkipTaskbar);
  EXPECT_FALSE(window.Settings.Resizable);
  EXPECT_TRUE(window.IgnoresCursor);
  EXPECT_EQ(window.Size, (Platform::Shell::Size{1920, 1080}));
  EXPECT_EQ(window.Position, (Platform::Shell::Position{-1920, 0}));
}

TEST_F(CompanionTest, WithoutAPrimaryMonitorTheBuildFails) {
  shell_.Monitors.clear();
  const auto built = CompanionWindow::PresentCompanionWindow(owner_, shell_, true);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().Code, "WindowEffect");
  EXPECT_EQ(built.error().Message, "Primary display unavailable.");
  EXPECT_TRUE(StateOf(owner_).Enabled);  // The caller decides what to do.
}

TEST_F(CompanionTest, PickupsBeforeTheSceneWasReadMergeByItem) {
  SwitchOn();
  Deliver({{.ItemId = 5, .IconKey = "first", .Quantity = "3", .UnitPrice = "150000000", .Gross = "450000000"},
           {.ItemId = 2, .IconKey = "two", .Quantity = "1", .UnitPrice = "7", .Gross = "7"}});
  // Item 5 comes a second time: the quantities add up to 3 + 4 = 7 and the gross to 450000000 + 40
  // = 450000040, while the icon of the first pickup stays.
  Deliver({{.ItemId = 5, .IconKey = "second", .Quantity = "4", .UnitPrice = "10", .Gross = "40"}});
  // The quantity still adds up, 1 + 2 = 3, but one unknown gross makes the sum unknown, so the
  // earlier 7 isn't shown as if it were the total.
  Deliver({{.ItemId = 2, .IconKey = "two", .Quantity = "+2", .UnitPrice = std::nullopt, .Gross = std::nullopt}});
  EXPECT_TRUE(Scenes().empty());
  EXPECT_EQ(StateOf(owner_).EventId, 4u);  // The session, then three pickups.

  const auto scene = Read(Generation());
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->Entries.size(), 2u);
  // Pending entries come out in the order of their item numbers, so 2 stands before 5 although 5
  // was picked up first.
  const LootPreviewItem& two = scene->Entries[0];
  EXPECT_EQ(two.ItemId, 2u);
  EXPECT_EQ(two.Quantity, "3");
  EXPECT_EQ(two.Gross, std::nullopt);
  EXPECT_EQ(two.UnitPrice, std::nullopt);
  EXPECT_FALSE(two.Rare);
  const LootPreviewItem& five = scene->Entries[1];
  EXPECT_EQ(five.Quantity, "7");
  EXPECT_EQ(five.Gross, "450000040");
  EXPECT_EQ(five.UnitPrice, "10");  // The later price, while the earlier one keeps it rare.
  EXPECT_TRUE(five.Rare);
  EXPECT_EQ(five.IconKey, "first");
  EXPECT_EQ(scene->EventId, 4u);
}

TEST_F(CompanionTest, OnlyUnsignedPricesWithinSixtyFourBitsAreHigh) {
  // The bound is 100,000,000 and counts as high itself. A price that is negative, empty, not a
  // plain number or above 64 bits is not high.
  const struct {
    std::optional<std::string> Price;
    bool Rare;
  } cases[] = {{"100000000", true}, {"+100000000", true}, {"99999999", false}, {"18446744073709551615", true},
               {"18446744073709551616", false}, {"-100000000", false}, {"1e9", false}, {"", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    // A new owner for each case, so its generation is 1 again and the scene can be read with "1".
    CompanionWindow::CompanionOwner owner;
    ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner, shell_, true));
    CompanionWindow::DeliverCompanionPickup(owner, shell_, {"s", {{.ItemId = 1, .Quantity = "1", .UnitPrice = c.Price}}});
    // The second pickup carries no price, so the merged entry is rare only if the mark from the
    // first one was kept.
    CompanionWindow::DeliverCompanionPickup(owner, shell_, {"s", {{.ItemId = 1, .Quantity = "1"}}});
    const auto scene = CompanionWindow::ReadCompanionScene(owner, shell_, "companion", "1");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->Entries.at(0).Rare, c.Rare) << c.Price.value_or("none");
    // The cases share one shell, so each removes its companion window before the next builds its
    // own.
    ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner, shell_, false));
  }
}

TEST_F(CompanionTest, AfterTheSceneWasReadPickupsAreEmittedInOrder) {
  SwitchOn();
  // The session change is event 1 and this pickup event 2. The read below hands it over, so the
  // first scene that is emitted carries 3.
  Deliver({{.ItemId = 5, .Quantity = "3"}});
  ASSERT_TRUE(Read(Generation()));
  Deliver({{.ItemId = 9, .Quantity = "1"}, {.ItemId = 5, .Quantity = "2"}});
  Deliver({{.ItemId = 9, .Quantity = "1"}});
  const auto scenes = Scenes();
  ASSERT_EQ(scenes.size(), 2u);
  EXPECT_NE(scenes[0].find(R"("EventId":"3")"), std::string::npos);
  EXPECT_NE(scenes[0].find(R"([{"ItemId":9,)"), std::string::npos);  // Unmerged, in the pickup's order.
  EXPECT_NE(scenes[1].find(R"("EventId":"4")"), std::string::npos);

  const auto again = Read(Generation());
  ASSERT_TRUE(again);
  // Pickups that went out as events aren't kept as pending, so a second read doesn't show them
  // twice.
  EXPECT_TRUE(again->Entries.empty());
  EXPECT_EQ(again->EventId, 4u);
}

TEST_F(CompanionTest, PickupsFromAnotherThreadArePostedNotEmittedThere) {
  SwitchOn();
  ASSERT_TRUE(Read(Generation()));
  // The join comes before the check, so the delivery is over by then and an empty event list means
  // that it only posted its scene. Scenes() then runs the closure on this thread.
  std::thread worker([this] { Deliver({{.ItemId = 1, .Quantity = "1"}}); });
  worker.join();
  EXPECT_TRUE(shell_.Events.empty());
  EXPECT_EQ(Scenes().size(), 1u);
}

TEST_F(CompanionTest, ANewSessionEmitsOneEmptySceneOnlyAfterTheSceneWasRead) {
  SwitchOn();
  // Becomes event 1 without a scene, as nothing was read yet. Publishing "s1" again after the read
  // changes nothing, so "s2" is event 2 and the only scene sent.
  CompanionWindow::PublishCompanionScene(owner_, shell_, "s1");
  EXPECT_TRUE(Scenes().empty());
  ASSERT_TRUE(Read(Generation()));
  CompanionWindow::PublishCompanionScene(owner_, shell_, "s1");
  CompanionWindow::PublishCompanionScene(owner_, shell_, "s1");
  EXPECT_TRUE(Scenes().empty());
  CompanionWindow::PublishCompanionScene(owner_, shell_, "s2");
  const auto scenes = Scenes();
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0], R"({"Enabled":true,"Generation":"1","EventId":"2","SessionId":"s2","Entries":[],"Scale":100})");
}

TEST_F(CompanionTest, RevealShowsTheWindowOnlyAfterTheSceneWasRead) {
  SwitchOn();
  // Revealing too early is a success without effect: the page gets no error and the window stays
  // hidden.
  EXPECT_TRUE(CompanionWindow::RevealCompanion(owner_, shell_, "companion", Generation()));
  EXPECT_FALSE(Window().Visible);
  ASSERT_TRUE(Read(Generation()));
  EXPECT_TRUE(CompanionWindow::RevealCompanion(owner_, shell_, "companion", Generation()));
  EXPECT_TRUE(Window().Visible);
  // Showing the window must not take the focus from the program the user is working in.
  EXPECT_FALSE(Window().Focused);
}

TEST_F(CompanionTest, CommandsCheckTheCallerAndItsDocumentsGeneration) {
  SwitchOn();
  // The caller's label and the generation in its address are checked against the argument first,
  // and a mismatch is CommandRejected. Only a caller that passes is compared with the owner's
  // current generation, where an old one gives WindowEffect.
  const struct {
    const char* Label;
    const char* Url;
    const char* Generation;
    const char* Code;  // Empty: success.
    const char* Message;
  } cases[] = {
      // The document still carries 3 while the generation became 4.
      {"companion", "Companion.html?Generation=3", "3", "WindowEffect", "Companion document is no longer active."},
      {"companion", "Companion.html?Generation=3", "4", "CommandRejected", "Companion access rejected."},
      {"companion", "Companion.html?Generation=%34", "4", "", ""},
      {"companion", "Companion.html?x=1&Generation=4#top", "4", "", ""},
      {"companion", "Companion.html?Generation=4", "04", "CommandRejected", "Companion access rejected."},
      {"companion", "Companion.html", "0", "CommandRejected", "Companion access rejected."},
      {"main", "Companion.html?Generation=4", "4", "CommandRejected", "Companion access rejected."},
  };
  // Switching on again raises the generation each time even though the companion is already on: 1
  // from SwitchOn and three more make 4.
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner_, shell_, true));
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner_, shell_, true));
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner_, shell_, true));
  ASSERT_EQ(Generation(), "4");
  // This window's address can carry the right generation, so in the last case only its label can
  // be the reason for the refusal.
  ASSERT_TRUE(shell_.CreateWindow({.Label = "main", .Url = "Companion.html?Generation=4"}));
  for (const auto& c : cases) {
    // Puts the case's address on the fake window, as if that document were loaded in it.
    shell_.Windows.at(c.Label).Url = c.Url;
    const auto read = CompanionWindow::ReadCompanionScene(owner_, shell_, c.Label, c.Generation);
    const auto revealed = CompanionWindow::RevealCompanion(owner_, shell_, c.Label, c.Generation);
    if (std::string_view(c.Code).empty()) {
      EXPECT_TRUE(read) << c.Url;
      EXPECT_TRUE(revealed) << c.Url;
      continue;
    }
    ASSERT_FALSE(read) << c.Url;
    EXPECT_EQ(read.error().Code, c.Code) << c.Url;
    EXPECT_EQ(read.error().Message, c.Message) << c.Url;
    if (std::string_view(c.Code) == "CommandRejected") {
      ASSERT_FALSE(revealed);
      EXPECT_EQ(revealed.error(), read.error());
    } else {
      // A stale document may still ask to be shown while its window is being replaced; that gets a
      // quiet success, whereas reading the scene reports the error.
      EXPECT_TRUE(revealed) << "a stale reveal is no failure";
    }
  }
}

TEST_F(CompanionTest, ASwitchedOffCompanionRefusesToReadItsScene) {
  SwitchOn();
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner_, shell_, false));
  // Built by hand with the generation that switching off left behind, so label, address and number
  // all agree and only the switched-off state can refuse the read.
  ASSERT_TRUE(shell_.CreateWindow({.Label = "companion", .Url = "Companion.html?Generation=2"}));
  const auto read = Read("2");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message, "Companion document is no longer active.");
}

// A pace that lets `passes` passes through, then ends the loop.
CompanionWindow::RefitPace Passes(int passes) {
  // Yields true `passes` times and then false: with 1 the first call gives 1 > 0 and the second 0
  // > 0. Copies of the pace share the counter. The coroutine reads it through the closure, so the
  // closure must live until the task has ended.
  return [left = std::make_shared<int>(passes)]() -> Platform::Runtime::Task<bool> { co_return (*left)-- > 0; };
}

// An owner whose re-fit loops run on a run time of their own, their handles kept.
struct RefitRig {
  // Spawn keeps this object's address, so a rig must not be moved or copied.
  explicit RefitRig(CompanionWindow::RefitPace pace)
      : Owner(CompanionWindow::CompanionRefit{.Spawn =
                                                  [this](Platform::Runtime::Task<void> loop) {
                                                    Loops.push_back(Runtime.Spawn(std::move(loop)));
                                                    // The owner gets a handle to cancel the loop with,
                                                    // while the one in Loops lets the test wait for its
                                                    // end.
                                                    return Loops.back();
                                                  },
                                              .Pace = std::move(pace)}) {}
  // The order matters twice: the tests unpack the members by position as runtime, loops and owner,
  // and the owner is destroyed first, while the run time and the handles its loops use still
  // exist.
  Platform::Runtime::Runtime Runtime{Platform::Runtime::Runtime::Options{.Workers = 1, .BlockingThreads = 1}};
  std::vector<Platform::Runtime::TaskHandle> Loops;
  CompanionWindow::CompanionOwner Owner;
};

TEST_F(CompanionTest, TheRefitLoopFollowsThePrimaryMonitorForItsOwnGenerationOnly) {
  RefitRig rig(Passes(1));
  auto& [runtime, loops, owner] = rig;
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner, shell_, true));
  ASSERT_EQ(loops.size(), 1u);
  shell_.Monitors.front().FullSize = {2560, 1440};
  shell_.Monitors.front().Origin = {100, 50};
  // Waiting for the loop's end makes sure that its one pass has posted its closure, so exactly one
  // is there to run.
  loops.front().BlockingJoin();
  EXPECT_EQ(shell_.RunPosted(), 1u);
  EXPECT_EQ(shell_.Windows.at("companion").Size, (Platform::Shell::Size{2560, 1440}));
  EXPECT_EQ(shell_.Windows.at("companion").Position, (Platform::Shell::Position{100, 50}));

  // The loop of the window before this one does nothing.
  shell_.Monitors.front().FullSize = {1280, 720};
  const uint64_t current = StateOf(owner).Generation;
  // The pass for the old generation still posts a closure, as the count of 1 shows, but the
  // closure leaves the window at 2560 x 1440. With the current generation the same call sets 1280
  // x 720.
  runtime.BlockOn(CompanionWindow::RefitCompanionWindow(owner, shell_, current - 1, Passes(1)));
  EXPECT_EQ(shell_.RunPosted(), 1u);
  EXPECT_EQ(shell_.Windows.at("companion").Size, (Platform::Shell::Size{2560, 1440}));
  runtime.BlockOn(CompanionWindow::RefitCompanionWindow(owner, shell_, current, Passes(1)));
  shell_.RunPosted();
  EXPECT_EQ(shell_.Windows.at("companion").Size, (Platform::Shell::Size{1280, 720}));
}

TEST_F(CompanionTest, ThePresentationCancelsThePreviousRefitLoop) {
  // The production pace: a loop ends only when it is cancelled.
  RefitRig rig(CompanionWindow::RefitPeriod());
  auto& [runtime, loops, owner] = rig;
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner, shell_, true));
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner, shell_, true));
  ASSERT_EQ(loops.size(), 2u);
  // Returns only because the second presentation cancelled this loop; without the cancel the test
  // would hang here. Switching off does the same for the second loop.
  loops[0].BlockingJoin();
  ASSERT_TRUE(CompanionWindow::PresentCompanionWindow(owner, shell_, false));
  loops[1].BlockingJoin();
  EXPECT_EQ(loops.size(), 2u);  // Switched off: no loop.
  EXPECT_FALSE(owner.RefitTask.Lock()->Value().has_value());
}

TEST(MusicCaptureTests, ReadingIsForTheHudAndMainWindowsOnly) {
  MusicCapture::MusicOwner owner;
  // A new owner is off, so false is the value that was read here, not a refusal as for "spots"
  // below.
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
    // Takes the place of the audio thread and runs until it is asked to stop, so a join without a
    // stop request would never return.
    auto running = Platform::Threads::OwnedThread::Start("test music", 256 * 1024, [](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
    }, "MusicCapture");
    ASSERT_TRUE(running);
    owner.Capture.Lock()->Value() = MusicCapture::MusicThread{std::move(*running)};
  }
  ASSERT_TRUE(MusicCapture::SetMusicCapture(owner, false));
  EXPECT_FALSE(owner.Enabled.load());
  // The slot is emptied as well, so no finished thread is left in it.
  EXPECT_FALSE(owner.Capture.Lock()->Value().has_value());
}

TEST(MusicCaptureTests, TheOwnersEndStopsAndJoinsTheAudioThread) {
  // Shared with the thread, so the flag can be read after the owner and its thread are gone.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    MusicCapture::MusicOwner owner;
    auto running = Platform::Threads::OwnedThread::Start("test music", 256 * 1024, [ended](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
      // Set as the thread's last step. Finding it true right after the scope shows that the
      // owner's destructor waited for the thread and didn't just ask it to stop.
      ended->store(true);
    }, "MusicCapture");
    ASSERT_TRUE(running);
    owner.Capture.Lock()->Value() = MusicCapture::MusicThread{std::move(*running)};
  }
  EXPECT_TRUE(ended->load());
  // The thread's function held the other reference, so a count of 1 shows that it was destroyed
  // too.
  EXPECT_EQ(ended.use_count(), 1);
}

TEST(CloseLatchTests, OnlyTheFirstSetterStartsAClose) {
  CloseLatch::CloseLatch latch;
  // True means that this call set the latch, so of several callers just one starts the close.
  // Clear opens it again, and the next caller can win once more.
  EXPECT_TRUE(latch.TrySet());
  EXPECT_FALSE(latch.TrySet());
  EXPECT_TRUE(latch.IsSet());
  latch.Clear();
  EXPECT_FALSE(latch.IsSet());
  EXPECT_TRUE(latch.TrySet());
}

}  // namespace
}  // namespace Desktop
