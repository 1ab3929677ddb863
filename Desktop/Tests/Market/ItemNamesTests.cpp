// ItemNamesTests: the item-name task against the local item database, with the
// real tracking worker (a fake one where its queue must be full or gone) and
// its waits stepped by hand on a fake clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Desktop/Source/Market/ItemNames.hpp"
#include "Desktop/Tests/Market/BuiltInWorldSite.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Platform/Tests/ThreadNames.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Source/Worker/Publisher.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"
#include "Tracking/Tests/Worker/WorkerStop.hpp"

namespace Desktop::ItemNames {
namespace {

namespace fs = std::filesystem;
namespace M = Tracking::WorkerMessages;
using namespace std::chrono_literals;
using BuiltInWorldSite::ItemPage;
using BuiltInWorldSite::ItemPageUrl;
using Platform::Runtime::Duration;
using Platform::Runtime::SteadyTime;
using Tracking::PageRecords::LootRow;

LootRow Row(std::uint32_t id, std::optional<std::string> name = std::nullopt) {
  LootRow row;
  row.ItemId = id;
  row.Name = std::move(name);
  return row;
}

// Of the nine rows, 2 has a name, 0 is no usable id, and 3 and 5 were tried 59 s and 59.999 s ago.
// Item 4 is due at exactly 60 s. That leaves 1, 4, 6, 8 and 9, and the limit of four cuts off the
// highest id, not the last row.
TEST(DueItemIds, UnnamedIdsNotTriedWithinAMinuteAscendingAtMostFour) {
  // An hour past the clock's origin, so that the attempt an hour ago does not fall before it.
  const SteadyTime now = SteadyTime{} + 1h;
  const AttemptTimes attempts{{3, now - 59s}, {4, now - 60s}, {5, now - 59s - 999ms}, {6, now - 1h}};
  const std::vector<LootRow> loot{Row(9), Row(2, "Named"), Row(3), Row(4), Row(5), Row(0), Row(8), Row(1), Row(6)};
  EXPECT_EQ(DueItemIds(loot, attempts, now), (std::vector<std::uint32_t>{1, 4, 6, 8}));
  EXPECT_EQ(DueItemIds({Row(3), Row(5)}, attempts, now), std::vector<std::uint32_t>{});
}

// A pace the test steps: each call runs `OnCall` with its number (from 1) and
// moves the fake clock by the next step; past the last step the task ends.
struct Pacer {
  std::shared_ptr<Platform::Runtime::FakeClock> Clock;
  std::vector<Duration> Steps;
  std::function<void(std::size_t)> OnCall;
  // Shared because Pace() copies the pacer: the count made inside the copy is the one the test
  // reads.
  std::shared_ptr<std::size_t> Calls = std::make_shared<std::size_t>(0);

  NamePace Pace() const {
    // Copies the whole pacer, so the pace also works when it came from a temporary such as
    // Steps({}).
    return [pacer = *this]() -> Task<bool> {
      const std::size_t call = ++*pacer.Calls;
      // Runs before the clock moves and also on the call that ends the task, so a hook sees the
      // state the cycle left behind.
      if (pacer.OnCall) pacer.OnCall(call);
      // With n steps the task gets n + 1 cycles: {5s} allows a second cycle, and an empty list
      // ends the task at its first pause.
      if (call > pacer.Steps.size()) co_return false;
      pacer.Clock->Advance(pacer.Steps[call - 1]);
      co_return true;
    };
  }
};

std::vector<std::string> PageUrls(std::initializer_list<std::uint32_t> ids) {
  std::vector<std::string> urls;
  for (const std::uint32_t id : ids) urls.push_back(ItemPageUrl(id));
  return urls;
}

// The loot of the saved session 7 to 11, none of which the bundle names, in
// the current session of a real worker; their pages on the local item
// database (8 is missing there).
class ItemNameTaskTest : public ::testing::Test {
 protected:
  // The archive must be on disk before the worker starts on the same folder. Fatal assertions
  // cannot be used in a constructor, so failures are left in saved_ and worker_ for SetUp to
  // check.
  ItemNameTaskTest() {
    saved_ = Tracking::SessionStore::SaveSessionArchive({data_, Tracking::StoreFiles::kSessionStoreLimits},
                                                        Tracking::StorageSamples::ArchiveForRevision(1, 1, 5))
                 .has_value();
    Tracking::WorkerLoop::WorkerSetup setup;
    setup.DataFolder = data_;
    setup.CacheFolder = cache_;
    setup.Publisher = publisher_;
    if (auto worker = Tracking::Worker::SpawnTrackingWorker(std::move(setup))) {
      // The handle is taken before the owner is moved into worker_thread_, as the moved-from
      // object must not be asked afterwards.
      worker_.emplace(worker->Worker());
      worker_thread_.emplace(std::move(*worker));
    }
    // The name of item 10 holds an HTML entity, so the lookup has to decode it before saving.
    for (const auto& [id, name] : std::vector<std::pair<std::uint32_t, std::string>>{
             {7, "Velvet Ribbon"}, {9, "Sable Thread"}, {10, "Iron &amp; Brass Buckle"}, {11, "Amber Bead"}})
      server_.Script(ItemPageUrl(id), {.Body = ItemPage(id, name)});
    server_.Script(ItemPageUrl(8), {.Status = 404});
  }
  // Stops the worker while runtime_ still exists, since stopping it needs the runtime. There may
  // be no worker if the constructor failed.
  ~ItemNameTaskTest() override {
    if (worker_thread_) Tracking::WorkerStop::StopTrackingWorker(runtime_, *worker_thread_);
    // The task's own client went with the task.
    EXPECT_FALSE(Platform::Testing::ThreadNamedExists(Platform::CurlClient::kDriverThreadName));
  }

  // Loads the saved session as the current one and checks the starting point: five different ids,
  // none of them named. Without this a test could pass on names that were there before.
  void SetUp() override {
    ASSERT_TRUE(saved_);
    ASSERT_TRUE(worker_);
    Tracking::Requests::CommandRequest load = Tracking::Requests::LoadHistory{"session-1-0", true};
    const auto loaded = runtime_.BlockOn(worker_->SendTrackingCommand(std::move(load)));
    ASSERT_TRUE(loaded) << loaded.error().Message;
    ASSERT_EQ(Names(*loaded).size(), 5u);
    for (const auto& [id, name] : Names(*loaded)) ASSERT_EQ(name, std::nullopt) << id;
  }

  NameTaskServices Services(const Pacer& cycles, const Pacer& latched) {
    return NameTaskServices{
        .Runtime = runtime_,
        .Worker = *worker_,
        .CacheFolder = cache_,
        .Latch = latch_,
        .BuildClient =
            [this] {
              // A client is built on demand for each run of the task, which then owns it.
              return Logic::Expected<MarketHttp::MetadataHttpClient>(LocalSourceServer::MakeTestClient(server_));
            },
        .Clock = clock_,
        .CyclePause = cycles.Pace(),
        .LatchPause = latched.Pace()};
  }
  Pacer Steps(std::vector<Duration> steps, std::function<void(std::size_t)> on_call = nullptr) const {
    return Pacer{.Clock = clock_, .Steps = std::move(steps), .OnCall = std::move(on_call)};
  }

  // Keyed by item id, so rows of the same item would fall together and lower the count that SetUp
  // checks.
  static std::map<std::uint32_t, std::optional<std::string>> Names(const M::TrackingSnapshot& snapshot) {
    std::map<std::uint32_t, std::optional<std::string>> names;
    for (const LootRow& row : snapshot.Loot) names[row.ItemId] = row.Name;
    return names;
  }
  // Asks the worker itself, which shows what it has accepted independently of the files in the
  // cache. A failed read gives an empty map.
  std::map<std::uint32_t, std::optional<std::string>> CurrentNames() {
    Tracking::Requests::CommandRequest read = Tracking::Requests::Read{};
    const auto snapshot = runtime_.BlockOn(worker_->SendTrackingCommand(std::move(read)));
    return snapshot ? Names(*snapshot) : std::map<std::uint32_t, std::optional<std::string>>{};
  }
  fs::path NameFile(std::uint32_t id) const { return cache_ / "item-names" / (std::to_string(id) + ".txt"); }

  Platform::TestFolder::TestFolder folder_;
  // Built from folder_, so it must be declared after it. The same holds for cache_.
  const fs::path data_ = folder_ / "data";
  const fs::path cache_ = folder_ / "cache";
  LocalSourceServer::LocalSourceServer server_;
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  std::shared_ptr<Tracking::Publisher::RecordingPublishTarget> publisher_ =
      std::make_shared<Tracking::Publisher::RecordingPublishTarget>();
  std::optional<Tracking::Worker::TrackingWorker> worker_;
  std::optional<Tracking::Worker::TrackingWorkerOwner> worker_thread_;
  std::shared_ptr<Platform::Runtime::FakeClock> clock_ = std::make_shared<Platform::Runtime::FakeClock>();
  CloseLatch::LatchHandle latch_ = std::make_shared<CloseLatch::CloseLatch>();
  bool saved_ = false;
};

// The cycle at 0 s takes 7 to 10, the first four. At 5 s item 11 is left, as 8 is still waiting.
// At 59 s nothing is due, and at 60 s item 8 is asked for again, which makes six requests.
TEST_F(ItemNameTaskTest, FiveUnnamedItemsAreLookedUpOverTwoCyclesAndAFailureWaitsAMinute) {
  // Cycles at 0 s, 5 s, 59 s and 60 s: item 8, missing at 0 s, is asked again only at 60 s.
  const Pacer cycles = Steps({5s, 54s, 1s});
  runtime_.BlockOn(UpdateItemNames(Services(cycles, Steps({}))));
  EXPECT_EQ(*cycles.Calls, 4u);
  EXPECT_EQ(server_.RequestedUrls(), PageUrls({7, 8, 9, 10, 11, 8}));

  const std::map<std::uint32_t, std::optional<std::string>> expected{
      {7, "Velvet Ribbon"}, {8, std::nullopt}, {9, "Sable Thread"}, {10, "Iron & Brass Buckle"}, {11, "Amber Bead"}};
  for (const auto& [id, name] : expected) {
    // A file exists exactly for the items that got a name, so the failed lookup of 8 leaves no
    // trace in the cache.
    EXPECT_EQ(fs::exists(NameFile(id)), name.has_value()) << id;
    if (name) {
      EXPECT_EQ(Platform::TestFolder::TestFolder::ReadFile(NameFile(id)), *name) << id;
    }
  }
  // The worker republished the rows with each name it learned.
  const auto published = publisher_->Published();
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(Names(published.back()), expected);
}

TEST_F(ItemNameTaskTest, APageThatDoesNotGiveTheItemAUsableNameIsSkippedAndNothingIsSaved) {
  // The byte e9 opens a multi-byte sequence in UTF-8, but a quote follows it, so the text is
  // invalid although the JSON around it is well formed.
  const std::string not_utf8 =
      "<script type=\"application/ld+json\">{\"url\":\"/us/item/7/\",\"name\":\"Caf\xe9\"}</script>";
  server_.Script(ItemPageUrl(7), {.Body = not_utf8});                              // Not UTF-8.
  server_.Script(ItemPageUrl(9), {.Body = ItemPage(10, "Sable Thread")});          // Names another item.
  server_.Script(ItemPageUrl(10), {.Body = ItemPage(10, "12345")});                // Not a valid name.
  server_.Script(ItemPageUrl(11), {.Body = std::string(kMaxPageBytes + 1, ' ')});  // Over its limit.
  // One step gives two cycles: the first takes 7 to 10 and the second reaches 11. That all five
  // pages are requested shows that a bad page does not stop the ones after it.
  const Pacer cycles = Steps({5s});
  runtime_.BlockOn(UpdateItemNames(Services(cycles, Steps({}))));
  EXPECT_EQ(server_.RequestedUrls(), PageUrls({7, 8, 9, 10, 11}));
  for (const auto& [id, name] : CurrentNames()) {
    EXPECT_EQ(name, std::nullopt) << id;
    EXPECT_FALSE(fs::exists(NameFile(id))) << id;
  }
}

TEST_F(ItemNameTaskTest, NothingIsFetchedWhileAClosePendsAndTheWorkGoesOnWhenItIsAbandoned) {
  ASSERT_TRUE(latch_->TrySet());
  // The latch is still set after the first pause, so the task pauses again. The second call clears
  // it and returns true, and the lookups start.
  const Pacer latched = Steps({1s, 1s}, [this](std::size_t call) {
    EXPECT_TRUE(server_.Requests().empty()) << call;
    if (call == 2) latch_->Clear();
  });
  const Pacer cycles = Steps({});
  runtime_.BlockOn(UpdateItemNames(Services(cycles, latched)));
  EXPECT_EQ(*latched.Calls, 2u);
  EXPECT_EQ(*cycles.Calls, 1u);
  EXPECT_EQ(server_.RequestedUrls(), PageUrls({7, 8, 9, 10}));

  ASSERT_TRUE(latch_->TrySet());
  // The second pause ends this run with the latch still set. Item 11 is still without a name, so
  // it is the latch that keeps the request count at four.
  const Pacer still_latched = Steps({1s});
  runtime_.BlockOn(UpdateItemNames(Services(Steps({}), still_latched)));
  EXPECT_EQ(*still_latched.Calls, 2u);
  EXPECT_EQ(server_.Requests().size(), 4u);
}

// The close falls between request and answer. The finished name reaches neither the file nor the
// worker, and items 8 to 10 are not asked for.
TEST_F(ItemNameTaskTest, ANameFoundJustAsACloseBeginsIsDroppedAndEndsTheCycle) {
  server_.Script(ItemPageUrl(7), {.Body = ItemPage(7, "Velvet Ribbon"), .HoldHead = true});
  const Pacer cycles = Steps({});
  auto task = runtime_.Spawn(UpdateItemNames(Services(cycles, Steps({}))));
  ASSERT_TRUE(server_.WaitForHeld(1));
  // Must come after the request has arrived and before Release. Any earlier and the page would not
  // be asked for; any later and the name might already be saved.
  ASSERT_TRUE(latch_->TrySet());
  server_.Release();
  // The time limit turns a task that never ends into a failure instead of a hanging test.
  ASSERT_TRUE(runtime_.BlockOn(task.JoinFor(10s)));
  EXPECT_EQ(*cycles.Calls, 1u);
  EXPECT_EQ(server_.RequestedUrls(), PageUrls({7}));
  EXPECT_FALSE(fs::exists(NameFile(7)));
  EXPECT_EQ(CurrentNames().at(7), std::nullopt);
}

// ---- With a stand-in worker ----

using Seen = std::shared_ptr<std::vector<std::string>>;

// Answers as the worker would: a snapshot whose one loot row (7) has no name,
// and true for each learned name; or, with `drop_replies`, no answer at all.
void AnswerAsWorker(M::WorkerMessage& message, std::vector<std::string>& seen, bool drop_replies) {
  // The message is noted before the reply is decided, so `seen` also shows requests that got no
  // answer. Messages of other kinds are ignored.
  if (auto* command = std::get_if<M::FrontEndCommand>(&message)) {
    seen.push_back("Read");
    M::TrackingSnapshot snapshot;
    snapshot.Loot.push_back(Row(7));
    if (!drop_replies) command->Reply.Send(std::move(snapshot));
  } else if (auto* learned = std::get_if<M::ItemNamesChanged>(&message)) {
    seen.push_back("Learned " + std::to_string(learned->ItemId) + " " + learned->Name);
    if (!drop_replies) learned->Reply.Send(true);
  }
}

// Ends when the inbox is closed, which needs all its senders gone. An unanswered message is
// destroyed at the end of its turn together with its reply side, and that is how the sender learns
// that no reply will come.
Task<void> ServeAsWorker(std::shared_ptr<Platform::Channels::BoundedReceiver<M::WorkerMessage>> inbox, Seen seen,
                         bool drop_replies) {
  for (;;) {
    std::optional<M::WorkerMessage> message = co_await inbox->Receive();
    if (!message) break;
    AnswerAsWorker(*message, *seen, drop_replies);
  }
}

class StandInWorkerTest : public ::testing::Test {
 protected:
  StandInWorkerTest() { server_.Script(ItemPageUrl(7), {.Body = ItemPage(7, "Velvet Ribbon")}); }

  // There is no cache folder, so a found name shows up solely as a message to the worker.
  // LatchPause can stay empty because the latch is new for each call and never set.
  NameTaskServices Services(NamePace cycles, ClientBuilder build = nullptr) {
    if (!build)
      build = [this] {
        return Logic::Expected<MarketHttp::MetadataHttpClient>(LocalSourceServer::MakeTestClient(server_));
      };
    return NameTaskServices{.Runtime = runtime_,
                            .Worker = *worker_,
                            .CacheFolder = std::nullopt,
                            .Latch = std::make_shared<CloseLatch::CloseLatch>(),
                            .BuildClient = std::move(build),
                            .Clock = std::make_shared<Platform::Runtime::FakeClock>(),
                            .CyclePause = std::move(cycles),
                            .LatchPause = nullptr};
  }

  // Moves the receiver out of the fixture, so a test calls it once and reads queue_.second
  // directly only before that.
  std::shared_ptr<Platform::Channels::BoundedReceiver<M::WorkerMessage>> TakeInbox() {
    return std::make_shared<Platform::Channels::BoundedReceiver<M::WorkerMessage>>(std::move(queue_.second));
  }

  LocalSourceServer::LocalSourceServer server_;
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  // Room for one message, so a single unread command fills it. It is declared before worker_,
  // which is built from its sender.
  std::pair<Platform::Channels::BoundedSender<M::WorkerMessage>, Platform::Channels::BoundedReceiver<M::WorkerMessage>>
      queue_ = Platform::Channels::MakeBounded<M::WorkerMessage>(1);
  std::optional<Tracking::Worker::TrackingWorker> worker_{std::in_place, queue_.first,
                                                          std::make_shared<Tracking::WorkerGate::WorkerGate>()};
  Seen seen_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(StandInWorkerTest, AFullQueueSkipsOnlyThatCycle) {
  // This command stays unread, so the task's own read finds no room. The first cycle is given up
  // without a request, and the pause that follows frees the queue.
  ASSERT_TRUE(worker_->QueueTrackingCommand(Tracking::Requests::Read{}));  // The queue is full now.
  Platform::Runtime::TaskHandle serving;
  std::size_t pauses = 0;
  NamePace cycles = [&]() -> Task<bool> {
    if (++pauses > 1) co_return false;
    // The worker takes up its queue again.
    (void)queue_.second.TryReceive();
    // The waiting command was taken out first and is not recorded, so the one "Read" in seen_
    // belongs to the second cycle.
    serving = runtime_.Spawn(ServeAsWorker(TakeInbox(), seen_, false));
    co_return true;
  };
  runtime_.BlockOn(UpdateItemNames(Services(std::move(cycles))));
  // The worker handle and the fixture both hold a sender. Both must go before the join, or the
  // serving task would wait for messages until the time limit.
  worker_.reset();
  queue_.first.Reset();
  ASSERT_TRUE(runtime_.BlockOn(serving.JoinFor(10s)));
  EXPECT_EQ(pauses, 2u);
  EXPECT_EQ(*seen_, (std::vector<std::string>{"Read", "Learned 7 Velvet Ribbon"}));
  EXPECT_EQ(server_.RequestedUrls(), PageUrls({7}));
}

TEST_F(StandInWorkerTest, AStoppedWorkerOrALostReplyEndsTheTask) {
  std::size_t pauses = 0;
  // Always asks for another cycle, so a task that took these errors for a skipped cycle would go
  // round again. Zero pauses show that it ended at once.
  NamePace cycles = [&]() -> Task<bool> {
    ++pauses;
    co_return true;
  };
  // Takes the read and drops it unanswered, which is the lost reply. Cancelling this task later
  // removes the receiver, so the second run finds the queue closed.
  auto serving = runtime_.Spawn(ServeAsWorker(TakeInbox(), seen_, true));
  runtime_.BlockOn(UpdateItemNames(Services(cycles)));  // "The backend stopped before replying."
  EXPECT_EQ(*seen_, std::vector<std::string>{"Read"});
  serving.Cancel();
  ASSERT_TRUE(runtime_.BlockOn(serving.JoinFor(10s)));
  runtime_.BlockOn(UpdateItemNames(Services(cycles)));  // "The backend has stopped."
  EXPECT_EQ(pauses, 0u);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(StandInWorkerTest, WithoutAClientNothingIsAsked) {
  std::size_t pauses = 0;
  NamePace cycles = [&]() -> Task<bool> {
    ++pauses;
    co_return true;
  };
  ClientBuilder none = [] {
    return Logic::Expected<MarketHttp::MetadataHttpClient>(Logic::Unexpected(MarketHttp::ClientUnavailable()));
  };
  // The client is built before the worker is asked. When that fails, the task returns without a
  // pause and leaves the queue empty.
  runtime_.BlockOn(UpdateItemNames(Services(cycles, none)));
  EXPECT_EQ(pauses, 0u);
  EXPECT_FALSE(queue_.second.TryReceive());
}

}  // namespace
}  // namespace Desktop::ItemNames
