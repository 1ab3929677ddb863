// PoisonMutex: a holder that unwinds poisons the mutex; the poisoned answer
// still releases the lock when converted, and the poison stays.

#include "Platform/Source/PoisonMutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using Platform::PoisonMutex::PoisonMutex;
using Platform::PoisonMutex::WindowEffectErrorFromPoison;

const Logic::CommandError kPoisoned{"WindowEffect", "poisoned lock: another task failed inside"};

void FailWhileHolding(PoisonMutex<int>& mutex) {
  try {
    auto locked = mutex.Lock();
    ASSERT_TRUE(locked);
    locked->Value() = 1;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(PoisonMutex, NormalHoldersLeaveItClean) {
  PoisonMutex<int> mutex(5);
  {
    auto locked = mutex.Lock();
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->Value(), 5);
    locked->Value() = 6;
  }
  // A guard taken while handling another exception is not blamed for it.
  try {
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
    auto locked = mutex.Lock();
    ASSERT_TRUE(locked);
  }
  EXPECT_FALSE(mutex.IsPoisoned());
  EXPECT_EQ(mutex.Lock()->Value(), 6);
}

TEST(PoisonMutex, ConvertingReleasesTheLockAndThePoisonStays) {
  PoisonMutex<int> mutex;
  FailWhileHolding(mutex);
  ASSERT_TRUE(mutex.IsPoisoned());

  auto first = mutex.Lock();
  ASSERT_FALSE(first);
  EXPECT_FALSE(mutex.TryLock().has_value());  // The poisoned answer holds the lock.
  EXPECT_EQ(WindowEffectErrorFromPoison(std::move(first).error()), kPoisoned);

  // Released: another thread gets the lock at once, and meets the poison again.
  bool released = false, poisoned = false;
  std::thread([&] {
    auto again = mutex.TryLock();
    released = again.has_value();
    if (again) {
      poisoned = !again->has_value();
      if (poisoned) {
        EXPECT_EQ(WindowEffectErrorFromPoison(std::move(*again).error()), kPoisoned);
      }
    }
  }).join();
  EXPECT_TRUE(released);
  EXPECT_TRUE(poisoned);
}

TEST(PoisonMutex, APoisonedLockStillGivesTheValueToARepairer) {
  PoisonMutex<int> mutex;
  FailWhileHolding(mutex);
  auto poisoned = mutex.Lock();
  ASSERT_FALSE(poisoned);
  auto guard = std::move(poisoned).error().IntoGuard();
  EXPECT_EQ(guard.Value(), 1);
}

}  // namespace
