// The run time: channels, semaphore, notifications, tasks and cancellation.

#include "Platform/Source/Channels.hpp"
#include "Platform/Source/Runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Runtime {
namespace {

using namespace std::chrono_literals;
using Channels::MakeBounded;
using Channels::MakeOneShot;
using Channels::MakeWatch;
using Channels::Semaphore;
using Channels::SendStatus;

class RuntimeTest : public testing::Test {
 protected:
  Runtime runtime_{Runtime::Options{.Workers = 4, .BlockingThreads = 2}};
};

TEST(BoundedChannelTest, RefusesWhenFullAndWhenClosed) {
  auto [sender, receiver] = MakeBounded<std::string>(2);
  std::string a = "a", b = "b", c = "c";
  EXPECT_EQ(sender.TrySend(std::move(a)), SendStatus::Sent);
  EXPECT_EQ(sender.TrySend(std::move(b)), SendStatus::Sent);
  EXPECT_EQ(sender.TrySend(std::move(c)), SendStatus::Full);
  EXPECT_EQ(c, "c");  // A refused value is left in place.
  receiver.Close();
  EXPECT_EQ(sender.TrySend(std::move(c)), SendStatus::Closed);
  EXPECT_FALSE(receiver.IsClosed());  // Queued items stay receivable.
  EXPECT_EQ(receiver.TryReceive(), "a");
  EXPECT_EQ(receiver.TryReceive(), "b");
  EXPECT_TRUE(receiver.IsClosed());
}

TEST(BoundedChannelTest, ClosesWhenTheLastSenderGoes) {
  auto [sender, receiver] = MakeBounded<int>(4);
  auto copy = sender;
  sender.Reset();
  EXPECT_FALSE(receiver.IsClosed());
  EXPECT_EQ(copy.TrySend(7), SendStatus::Sent);
  copy.Reset();
  EXPECT_EQ(receiver.BlockingReceive(), 7);
  EXPECT_EQ(receiver.BlockingReceive(), std::nullopt);
}

TEST(BoundedChannelTest, DroppedReceiverClosesSenders) {
  auto [sender, receiver] = MakeBounded<int>(1);
  { auto gone = std::move(receiver); }
  EXPECT_TRUE(sender.IsClosed());
  EXPECT_EQ(sender.TrySend(1), SendStatus::Closed);
}

TEST(OneShotTest, DeliversOnceOrReportsADroppedSender) {
  auto [sender, receiver] = MakeOneShot<int>();
  EXPECT_TRUE(sender.Send(5));
  EXPECT_EQ(receiver.BlockingReceive(), 5);

  auto [dropped, waiting] = MakeOneShot<int>();
  { auto gone = std::move(dropped); }
  EXPECT_TRUE(waiting.IsClosed());
  EXPECT_EQ(waiting.BlockingReceive(), std::nullopt);

  auto [orphan, gone_receiver] = MakeOneShot<int>();
  { auto gone = std::move(gone_receiver); }
  EXPECT_TRUE(orphan.IsReceiverGone());
  EXPECT_FALSE(orphan.Send(1));
}

TEST(SemaphoreTest, PermitsReturnWhenDropped) {
  Semaphore permits(2);
  auto first = permits.TryAcquire();
  auto second = permits.TryAcquire();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(permits.TryAcquire());
  first.reset();
  EXPECT_EQ(permits.Available(), 1u);
  EXPECT_TRUE(permits.TryAcquire());
}

TEST(NotificationTest, StoresOnePermit) {
  Notification notification;
  notification.Notify();
  notification.Notify();
  EXPECT_TRUE(notification.TryConsume());
  EXPECT_FALSE(notification.TryConsume());
}

TEST(NotificationTest, ForwardsToItsTarget) {
  Notification source, target;
  source.ForwardTo(target);
  source.Notify();
  EXPECT_TRUE(source.TryConsume());
  EXPECT_TRUE(target.TryConsume());
  source.StopForwarding();
  source.Notify();
  EXPECT_FALSE(target.TryConsume());
}

TEST_F(RuntimeTest, AsyncReceiveWakesOnSendFromAnotherThread) {
  auto [sender, receiver] = MakeBounded<int>(1);
  std::thread producer([sender = std::move(sender)]() mutable { (void)sender.TrySend(42); });
  auto body = [](Channels::BoundedReceiver<int>& from) -> Task<std::optional<int>> {
    co_return co_await from.Receive();
  };
  EXPECT_EQ(runtime_.BlockOn(body(receiver)), 42);
  producer.join();
}

TEST_F(RuntimeTest, SendWaitsForRoom) {
  auto [sender, receiver] = MakeBounded<int>(1);
  EXPECT_EQ(sender.TrySend(1), SendStatus::Sent);
  auto task = runtime_.Spawn([](Channels::BoundedSender<int> to) -> Task<void> {
    co_await to.Send(2);
  }(sender));
  EXPECT_EQ(receiver.BlockingReceive(), 1);
  EXPECT_EQ(receiver.BlockingReceive(), 2);
  task.BlockingJoin();
}

TEST_F(RuntimeTest, WaitUntilReportsTheTimeout) {
  Notification never;
  auto body = [](Notification wake) -> Task<bool> {
    co_return co_await wake.WaitFor(5ms);
  };
  EXPECT_FALSE(runtime_.BlockOn(body(never)));
  never.Notify();
  EXPECT_TRUE(runtime_.BlockOn(body(never)));
}

TEST_F(RuntimeTest, WatchReportsChangesAndTheSendersEnd) {
  auto [sender, receiver] = MakeWatch<bool>(false);
  sender.Set(true);
  auto changed = [](Channels::WatchReceiver<bool>& watch) -> Task<bool> {
    co_return co_await watch.Changed();
  };
  EXPECT_TRUE(runtime_.BlockOn(changed(receiver)));
  EXPECT_TRUE(receiver.Borrow());
  { auto gone = std::move(sender); }
  EXPECT_FALSE(runtime_.BlockOn(changed(receiver)));
}

TEST_F(RuntimeTest, CancelUnwindsATaskAtItsWait) {
  auto [sender, receiver] = MakeBounded<int>(1);
  auto unwound = std::make_shared<std::atomic<bool>>(false);
  auto reached_end = std::make_shared<std::atomic<bool>>(false);
  struct Guard {
    std::shared_ptr<std::atomic<bool>> flag;
    ~Guard() { *flag = true; }
  };
  auto task = runtime_.Spawn([](Channels::BoundedReceiver<int> from, Guard,
                                std::shared_ptr<std::atomic<bool>> end) -> Task<void> {
    co_await from.Receive();
    *end = true;
  }(std::move(receiver), Guard{unwound}, reached_end));
  auto join_for = [](TaskHandle handle) -> Task<bool> { co_return co_await handle.JoinFor(10ms); };
  EXPECT_FALSE(runtime_.BlockOn(join_for(task)));
  task.Cancel();
  task.BlockingJoin();
  EXPECT_TRUE(*unwound);
  EXPECT_FALSE(*reached_end);
  EXPECT_TRUE(sender.IsClosed());  // The receiver died with the task.
}

TEST_F(RuntimeTest, RunBlockingReturnsTheResult) {
  auto body = [](Runtime& runtime) -> Task<int> {
    co_return co_await runtime.RunBlocking([] { return 6 * 7; });
  };
  EXPECT_EQ(runtime_.BlockOn(body(runtime_)), 42);
}

TEST_F(RuntimeTest, TryRunBlockingGivesNothingForWorkThatThrew) {
  auto body = [](Runtime& runtime, bool fail) -> Task<std::optional<int>> {
    co_return co_await runtime.TryRunBlocking([fail]() -> int {
      if (fail) throw std::runtime_error("broken");
      return 42;
    });
  };
  EXPECT_EQ(runtime_.BlockOn(body(runtime_, false)), 42);
  EXPECT_EQ(runtime_.BlockOn(body(runtime_, true)), std::nullopt);
  EXPECT_EQ(runtime_.BlockOn(body(runtime_, false)), 42);  // The pool thread lives on.
}

// One wake-up over two queues, polled from a random start, never loses or
// doubles an item while four threads flood both.
TEST_F(RuntimeTest, MergedWaitDeliversEveryItemOnce) {
  constexpr int kPerThread = 5000;
  auto [first_sender, first] = MakeBounded<int>(8);
  auto [second_sender, second] = MakeBounded<int>(8);
  Notification wake;
  first.AttachWake(wake);
  second.AttachWake(wake);
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    auto& target = t % 2 ? first_sender : second_sender;
    producers.emplace_back([sender = target, t]() mutable {
      for (int i = 0; i < kPerThread; ++i) {
        int value = t * kPerThread + i;
        while (sender.TrySend(std::move(value)) == SendStatus::Full) std::this_thread::yield();
      }
    });
  }
  first_sender.Reset();
  second_sender.Reset();
  auto consume = [](Channels::BoundedReceiver<int>& a, Channels::BoundedReceiver<int>& b,
                    Notification wake) -> Task<std::multiset<int>> {
    std::multiset<int> seen;
    unsigned turn = 0;
    while (!(a.IsClosed() && b.IsClosed())) {
      bool any = false;
      for (int i = 0; i < 2; ++i) {
        auto& source = (turn + i) % 2 ? a : b;
        if (auto item = source.TryReceive()) {
          seen.insert(*item);
          any = true;
          break;
        }
      }
      ++turn;
      if (!any) co_await wake.WaitFor(50ms);
    }
    co_return seen;
  };
  auto seen = runtime_.BlockOn(consume(first, second, wake));
  for (auto& producer : producers) producer.join();
  ASSERT_EQ(seen.size(), 4u * kPerThread);
  EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), seen.size());
}

// Jobs handed to the blocking pool one right after another, the rhythm in
// which a thread of either pool stays awake for the next one: every job
// still runs on a blocking thread and every task step on a worker thread,
// with as many threads as asked for and no more.
TEST(RuntimePoolsTest, BackToBackBlockingJobsStayOnTheirOwnPools) {
  struct Case {
    size_t Workers;
    size_t BlockingThreads;
  };
  for (const Case& pools : {Case{1, 1}, Case{4, 2}, Case{2, 4}}) {
    SCOPED_TRACE(testing::Message() << pools.Workers << " workers, " << pools.BlockingThreads << " blocking");
    Runtime runtime(Runtime::Options{.Workers = pools.Workers, .BlockingThreads = pools.BlockingThreads});
    struct Seen {
      std::set<std::thread::id> Tasks;
      std::set<std::thread::id> Jobs;  // Written only by the awaited job.
      int Sum = 0;
    };
    auto body = [](Runtime& on) -> Task<Seen> {
      Seen seen;
      for (int i = 0; i < 300; ++i) {
        seen.Tasks.insert(std::this_thread::get_id());
        auto job = [&seen, i] {
          seen.Jobs.insert(std::this_thread::get_id());
          return i;
        };
        seen.Sum += co_await on.RunBlocking(std::move(job));
      }
      seen.Tasks.insert(std::this_thread::get_id());
      co_return seen;
    };
    const Seen seen = runtime.BlockOn(body(runtime));
    EXPECT_EQ(seen.Sum, 299 * 300 / 2);
    EXPECT_LE(seen.Tasks.size(), pools.Workers);
    EXPECT_LE(seen.Jobs.size(), pools.BlockingThreads);
    for (const std::thread::id id : seen.Jobs) EXPECT_FALSE(seen.Tasks.contains(id));
    EXPECT_FALSE(seen.Tasks.contains(std::this_thread::get_id()));
    runtime.Join();
  }
}

// Tasks asleep on timers when Join is called: Join waits until each has
// woken and ended, and every step after a wake runs on one of the worker
// threads, never on the thread that waits for the timers.
TEST(RuntimePoolsTest, JoinWaitsForSleepingTasksWhoseWakesRunOnWorkers) {
  constexpr size_t kWorkers = 2;
  Runtime runtime(Runtime::Options{.Workers = kWorkers, .BlockingThreads = 1});
  std::mutex seen_mutex;
  std::set<std::thread::id> seen;
  std::atomic<int> woken{0};
  std::vector<TaskHandle> tasks;
  for (int t = 0; t < 6; ++t) {
    auto body = [](int index, std::mutex& guard, std::set<std::thread::id>& ids, std::atomic<int>& count) -> Task<void> {
      for (int i = 0; i < 3; ++i) {
        co_await Sleep(std::chrono::milliseconds(5 + index));
        std::lock_guard lock(guard);
        ids.insert(std::this_thread::get_id());
      }
      ++count;
    };
    tasks.push_back(runtime.Spawn(body(t, seen_mutex, seen, woken)));
  }
  runtime.Join();
  EXPECT_EQ(woken.load(), 6);
  for (const TaskHandle& task : tasks) EXPECT_TRUE(task.IsFinished());
  EXPECT_LE(seen.size(), kWorkers);
  EXPECT_FALSE(seen.contains(std::this_thread::get_id()));
}

// Join while threads of both pools are busy or staying awake between jobs:
// every job left runs, the task ends, the threads end, and a task spawned
// afterwards never starts.
TEST(RuntimePoolsTest, JoinRunsWhatIsLeftThenEndsEveryThread) {
  Runtime runtime(Runtime::Options{.Workers = 2, .BlockingThreads = 2});
  auto done = std::make_shared<std::atomic<int>>(0);
  auto body = [](Runtime& on, std::shared_ptr<std::atomic<int>> count) -> Task<void> {
    for (int i = 0; i < 200; ++i) {
      auto job = [count] { return count->fetch_add(1) + 1; };
      co_await on.RunBlocking(std::move(job));
    }
  };
  const TaskHandle task = runtime.Spawn(body(runtime, done));
  runtime.Join();
  EXPECT_TRUE(task.IsFinished());
  EXPECT_EQ(done->load(), 200);
  const TaskHandle late = runtime.Spawn([](std::shared_ptr<std::atomic<int>> count) -> Task<void> {
    ++*count;
    co_return;
  }(done));
  runtime.Join();
  EXPECT_FALSE(late.IsFinished());
  EXPECT_EQ(done->load(), 200);
}

// As many jobs as blocking threads, each waiting for all the others: they
// finish only when every thread runs one at once, so a job handed over while
// the other threads are busy or asleep always wakes one. The first job on a
// fresh pool finds no thread awake.
TEST(RuntimePoolsTest, EveryBlockingThreadTakesAJobWhenTheOthersAreBusy) {
  for (const size_t threads : {size_t{1}, size_t{2}, size_t{4}}) {
    SCOPED_TRACE(testing::Message() << threads << " blocking threads");
    Runtime runtime(Runtime::Options{.Workers = 2, .BlockingThreads = threads});
    std::latch all_running(static_cast<std::ptrdiff_t>(threads));
    std::mutex seen_mutex;
    std::set<std::thread::id> seen;
    std::vector<TaskHandle> tasks;
    for (size_t i = 0; i < threads; ++i) {
      auto body = [](Runtime& on, std::latch& running, std::mutex& guard, std::set<std::thread::id>& ids) -> Task<void> {
        auto job = [&running, &guard, &ids] {
          {
            std::lock_guard lock(guard);
            ids.insert(std::this_thread::get_id());
          }
          running.arrive_and_wait();
          return true;
        };
        co_await on.RunBlocking(std::move(job));
      };
      tasks.push_back(runtime.Spawn(body(runtime, all_running, seen_mutex, seen)));
    }
    runtime.Join();
    for (const TaskHandle& task : tasks) EXPECT_TRUE(task.IsFinished());
    EXPECT_EQ(seen.size(), threads);
  }
}

// Join with many tasks each handing over jobs: not one job is lost, and
// every blocking thread that ran one has ended (its thread-local state is
// gone) when Join returns. ThreadEnd counts the ends of the threads that
// touched it.
struct ThreadEnd {
  std::atomic<int>* Ended = nullptr;
  ~ThreadEnd() {
    if (Ended) Ended->fetch_add(1);
  }
};
std::atomic<int> ended{0};
thread_local ThreadEnd end_of_thread;

TEST(RuntimePoolsTest, JoinLosesNoJobAndLeavesNoBlockingThreadRunning) {
  ended = 0;
  constexpr int kTasks = 8;
  constexpr int kJobs = 100;
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto threads = std::make_shared<std::set<std::thread::id>>();
  auto threads_mutex = std::make_shared<std::mutex>();
  {
    Runtime runtime(Runtime::Options{.Workers = 3, .BlockingThreads = 3});
    std::vector<TaskHandle> tasks;
    for (int t = 0; t < kTasks; ++t) {
      auto body = [](Runtime& on, std::shared_ptr<std::atomic<int>> count, std::shared_ptr<std::set<std::thread::id>> ids,
                     std::shared_ptr<std::mutex> guard) -> Task<void> {
        for (int i = 0; i < kJobs; ++i) {
          auto job = [count, ids, guard] {
            end_of_thread.Ended = &ended;
            {
              std::lock_guard lock(*guard);
              ids->insert(std::this_thread::get_id());
            }
            return count->fetch_add(1);
          };
          co_await on.RunBlocking(std::move(job));
        }
      };
      tasks.push_back(runtime.Spawn(body(runtime, ran, threads, threads_mutex)));
    }
    runtime.Join();
    for (const TaskHandle& task : tasks) EXPECT_TRUE(task.IsFinished());
    EXPECT_EQ(ran->load(), kTasks * kJobs);
    EXPECT_LE(threads->size(), 3u);
    EXPECT_EQ(ended.load(), static_cast<int>(threads->size()));
  }
}

}  // namespace
}  // namespace Platform::Runtime
