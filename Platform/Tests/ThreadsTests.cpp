// ThreadsTests: a started thread carries its name and stack size, its name
// from the moment the start returns, and is stopped and joined by its owner;
// concurrent tasks run at the same time and have all ended when the call
// returns.

#include "Platform/Source/Threads.hpp"

#include "Platform/Tests/ThreadNames.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Threads {
namespace {

// glibc keeps the stacks of ended threads for reuse and serves a cached stack
// up to four times the size asked for, so after other tests' threads (8 MiB
// each) a new thread may run on one of theirs. A cache that grows past its
// limit (the tunable glibc.pthread.stack_cache_size, 40 MiB by default) is
// trimmed down to it, oldest first: one ended thread with a larger stack than
// that empties it, and the next thread gets a stack of the size it asks for.
void EmptyTheStackCache() {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, size_t{64} << 20), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, [](void*) -> void* { return nullptr; }, nullptr), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(ThreadsTests, ThreadIsNamedWithItsStack) {
  EmptyTheStackCache();
  std::promise<std::pair<std::string, size_t>> seen;
  auto future = seen.get_future();
  auto thread = OwnedThread::Start(
      "VenkTracker", 2'097'152,
      [&seen](std::stop_token) { seen.set_value({CurrentThreadName(), CurrentThreadStackBytes()}); },
      "WorkerUnavailable");
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->Joinable());
  const auto [name, stack] = future.get();
  EXPECT_EQ(name, "VenkTracker");
  EXPECT_EQ(stack, 2'097'152u);
}

TEST(ThreadsTests, TheNameIsSetWhenTheStartReturns) {
  std::promise<void> release;
  auto thread = OwnedThread::Start("NamedAtOnce", 2'097'152,
                                   [held = release.get_future().share()](std::stop_token) { held.wait(); },
                                   "WorkerUnavailable");
  ASSERT_TRUE(thread);
  EXPECT_TRUE(Testing::ThreadNamedExists("NamedAtOnce"));
  release.set_value();
  thread->Join();
  EXPECT_FALSE(Testing::ThreadNamedExists("NamedAtOnce"));
}

TEST(ThreadsTests, RefusedStackSizeGivesTheSystemText) {
  bool ran = false;
  const auto result = OwnedThread::Start("x", 1, [&ran](std::stop_token) { ran = true; }, "WorkerUnavailable");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Code, "WorkerUnavailable");
  EXPECT_EQ(result.error().Message, "Invalid argument");
  EXPECT_FALSE(ran);
}

// The body waits for its stop and holds `held` until it returns.
std::function<void(std::stop_token)> UntilStopped(std::shared_ptr<int> held, std::atomic<bool>& ended) {
  return [held = std::move(held), &ended](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait(lock, stop, [] { return false; });
    ended = true;
  };
}

TEST(ThreadsTests, TheOwnersEndStopsAndJoinsTheThread) {
  auto held = std::make_shared<int>(0);
  std::atomic<bool> ended = false;
  {
    auto thread = OwnedThread::Start("owned", 65'536, UntilStopped(held, ended), "ThreadUnavailable");
    ASSERT_TRUE(thread);
    EXPECT_FALSE(ended);
  }
  // Joined: the body returned and what it captured is gone.
  EXPECT_TRUE(ended);
  EXPECT_EQ(held.use_count(), 1);
}

TEST(ThreadsTests, StopAndJoinByHandAndAMovedThreadStaysOwned) {
  auto held = std::make_shared<int>(0);
  std::atomic<bool> ended = false;
  auto started = OwnedThread::Start("owned", 65'536, UntilStopped(held, ended), "ThreadUnavailable");
  ASSERT_TRUE(started);
  OwnedThread moved = std::move(*started);
  EXPECT_FALSE(started->Joinable());
  ASSERT_TRUE(moved.Joinable());
  moved.RequestStop();
  moved.Join();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(moved.Joinable());
  EXPECT_EQ(held.use_count(), 1);
  moved.Join();  // Nothing left to join.
  // Assigning over a running thread ends that thread first.
  std::atomic<bool> first_ended = false;
  auto first = OwnedThread::Start("first", 65'536, UntilStopped(held, first_ended), "ThreadUnavailable");
  ASSERT_TRUE(first);
  std::atomic<bool> second_ended = false;
  auto second = OwnedThread::Start("second", 65'536, UntilStopped(held, second_ended), "ThreadUnavailable");
  ASSERT_TRUE(second);
  *first = std::move(*second);
  EXPECT_TRUE(first_ended);
  EXPECT_FALSE(second_ended);
  first->RequestStop();
  first->Join();
  EXPECT_TRUE(second_ended);
  EXPECT_EQ(held.use_count(), 1);
}

TEST(ThreadsTests, ConcurrentTasksRunTogetherAndHaveEndedOnReturn) {
  constexpr int kTasks = 4;
  std::mutex mutex;
  std::condition_variable arrivals;
  int arrived = 0;
  int met_all = 0;  // Tasks that saw every task running at once.
  int ended = 0;
  // The wait only guards against a hang; each task waits for the others.
  const std::vector<std::function<void()>> tasks(kTasks, [&] {
    std::unique_lock lock(mutex);
    ++arrived;
    arrivals.notify_all();
    if (arrivals.wait_for(lock, std::chrono::seconds(30), [&] { return arrived == kTasks; })) ++met_all;
    ++ended;
  });
  RunConcurrently(tasks);
  EXPECT_EQ(ended, kTasks);
  EXPECT_EQ(met_all, kTasks);
}

}  // namespace
}  // namespace Platform::Threads
