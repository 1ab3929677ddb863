// ThreadCheckerTests: a checker belongs to the thread that made it (or, once
// detached, to the next one that checks it), and a check on another thread
// stops the process with the place of the check.

#include "Platform/Source/ThreadChecker.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
#include <thread>

namespace Platform::ThreadChecker {
namespace {

// Whether `checker` accepts a check on a thread of its own.
bool CheckedElsewhere(const ThreadChecker& checker) {
  bool valid = false;
  std::jthread([&] { valid = checker.CalledOnValidThread(); }).join();
  return valid;
}

TEST(ThreadCheckerTests, BelongsToTheThreadThatMadeIt) {
  const ThreadChecker checker;
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_FALSE(CheckedElsewhere(checker));
  EXPECT_TRUE(checker.CalledOnValidThread());
}

TEST(ThreadCheckerTests, ADetachedCheckerBindsToItsNextCaller) {
  ThreadChecker checker;
  checker.Detach();
  EXPECT_TRUE(CheckedElsewhere(checker));  // Bound to that thread now.
  EXPECT_FALSE(checker.CalledOnValidThread());
  checker.Detach();
  EXPECT_TRUE(checker.CalledOnValidThread());
}

TEST(ThreadCheckerTests, ACopyBelongsToTheThreadThatCopies) {
  const ThreadChecker original;
  std::optional<ThreadChecker> copy;
  std::jthread([&] { copy.emplace(original); }).join();
  EXPECT_FALSE(copy->CalledOnValidThread());
  EXPECT_TRUE(original.CalledOnValidThread());
}

TEST(ThreadCheckerTests, TheStandInAcceptsEveryThread) {
  NoThreadChecker checker;
  checker.Detach();
  EXPECT_TRUE(checker.CalledOnValidThread());
  bool valid = false;
  std::jthread([&] { valid = checker.CalledOnValidThread(); }).join();
  EXPECT_TRUE(valid);
}

// What the build compiles: the checker where checks are on, nothing elsewhere.
struct Checked {
  int Value = 0;
  DRAVEL_THREAD_CHECKER(thread_);
};

TEST(ThreadCheckerTests, TheMemberIsTheCheckerOrTakesNoRoom) {
#if defined(DRAVEL_THREAD_CHECKS)
  EXPECT_TRUE((std::is_same_v<CompiledThreadChecker, ThreadChecker>));
#else
  EXPECT_EQ(sizeof(Checked), sizeof(int));
#endif
  const Checked checked;
  DRAVEL_CHECK_THREAD(checked.thread_);
}

TEST(ThreadCheckerDeathTest, ACheckOnAnotherThreadStopsTheProcessWithItsPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ThreadChecker checker;
  EXPECT_DEATH(std::jthread([&] { Check(checker, std::source_location::current()); }).join(),
               "State of one thread used on another thread, in .* at .*ThreadCheckerTests.cpp:[0-9]+");
}

}  // namespace
}  // namespace Platform::ThreadChecker
