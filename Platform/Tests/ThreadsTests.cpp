// ThreadsTests: a spawned thread carries its name and stack size.

#include "Platform/Source/Threads.hpp"

#include <gtest/gtest.h>

#include <future>

namespace Platform::Threads {
namespace {

TEST(ThreadsTests, ThreadIsNamedWithItsStack) {
  std::promise<std::pair<std::string, size_t>> seen;
  auto future = seen.get_future();
  ASSERT_TRUE(SpawnDetachedThread("VenkTracker", 2'097'152,
                                  [&seen] { seen.set_value({CurrentThreadName(), CurrentThreadStackBytes()}); },
                                  "WorkerUnavailable"));
  const auto [name, stack] = future.get();
  EXPECT_EQ(name, "VenkTracker");
  EXPECT_EQ(stack, 2'097'152u);
}

TEST(ThreadsTests, RefusedStackSizeGivesTheSystemText) {
  bool ran = false;
  const auto result = SpawnDetachedThread("x", 1, [&ran] { ran = true; }, "WorkerUnavailable");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Code, "WorkerUnavailable");
  EXPECT_EQ(result.error().Message, "Invalid argument");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace Platform::Threads
