// ThreadsTests: a spawned thread carries its name and stack size, its name
// from the moment the spawn returns; concurrent tasks run at the same time and
// have all ended when the call returns.

#include "Platform/Source/Threads.hpp"

#include "Platform/Tests/ThreadNames.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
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
  ASSERT_TRUE(SpawnDetachedThread("VenkTracker", 2'097'152,
                                  [&seen] { seen.set_value({CurrentThreadName(), CurrentThreadStackBytes()}); },
                                  "WorkerUnavailable"));
  const auto [name, stack] = future.get();
  EXPECT_EQ(name, "VenkTracker");
  EXPECT_EQ(stack, 2'097'152u);
}

TEST(ThreadsTests, TheNameIsSetWhenTheSpawnReturns) {
  std::promise<void> release;
  std::promise<void> ended;
  ASSERT_TRUE(SpawnDetachedThread("NamedAtOnce", 2'097'152,
                                  [held = release.get_future().share(), &ended] {
                                    held.wait();
                                    ended.set_value();
                                  },
                                  "WorkerUnavailable"));
  EXPECT_TRUE(Testing::ThreadNamedExists("NamedAtOnce"));
  release.set_value();
  ended.get_future().wait();
}

TEST(ThreadsTests, RefusedStackSizeGivesTheSystemText) {
  bool ran = false;
  const auto result = SpawnDetachedThread("x", 1, [&ran] { ran = true; }, "WorkerUnavailable");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Code, "WorkerUnavailable");
  EXPECT_EQ(result.error().Message, "Invalid argument");
  EXPECT_FALSE(ran);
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
