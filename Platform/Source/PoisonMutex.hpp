#pragma once
// PoisonMutex<T>: a mutex over a value that remembers when a holder left it by
// unwinding with an exception. Later lockers are told so instead of silently
// seeing state a failed holder may have left half changed. Thread: any.
//
//   auto locked = placements.Lock();
//   if (!locked) return Unexpected(WindowEffectErrorFromPoison(std::move(locked).error()));
//   locked->Value().Saved = true;   // the lock is released when `locked` dies
//
// The poisoned state is permanent: every later Lock() meets it again.

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace Platform::PoisonMutex {

// The display text of a poisoned lock.
inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class PoisonMutex;

// Holds the lock while it lives; movable, not copyable. When it dies while an
// exception thrown after the lock was taken is unwinding, it poisons the mutex
// before releasing it.
template <class T>
class LockGuard {
 public:
  LockGuard(LockGuard&& other) noexcept
      : mutex_(std::exchange(other.mutex_, nullptr)), exceptions_(other.exceptions_) {}
  LockGuard& operator=(LockGuard&&) = delete;
  LockGuard(const LockGuard&) = delete;
  ~LockGuard() {
    if (mutex_ == nullptr) return;
    if (std::uncaught_exceptions() > exceptions_) mutex_->poisoned_.store(true);
    mutex_->mutex_.unlock();
  }

  T& Value() { return mutex_->value_; }
  const T& Value() const { return mutex_->value_; }

 private:
  friend class PoisonMutex<T>;
  explicit LockGuard(PoisonMutex<T>& mutex) : mutex_(&mutex), exceptions_(std::uncaught_exceptions()) {}

  PoisonMutex<T>* mutex_;
  int exceptions_;
};

// The answer of Lock() on a poisoned mutex. It still holds the lock, so a
// caller that can repair the value may take the guard; dropping it (or
// converting it to an error) releases the lock.
template <class T>
class PoisonedLock {
 public:
  explicit PoisonedLock(LockGuard<T>&& guard) : guard_(std::move(guard)) {}
  PoisonedLock(PoisonedLock&&) noexcept = default;
  PoisonedLock& operator=(PoisonedLock&&) = delete;

  std::string_view DisplayText() const { return kPoisonedLockText; }
  LockGuard<T> IntoGuard() && { return std::move(guard_); }

 private:
  LockGuard<T> guard_;
};

template <class T>
class PoisonMutex {
 public:
  using LockResult = Logic::Expected<LockGuard<T>, PoisonedLock<T>>;

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Blocks until the lock is free.
  LockResult Lock() {
    mutex_.lock();
    return Wrap(LockGuard<T>(*this));
  }

  // Nothing when another holder has the lock; never blocks.
  std::optional<LockResult> TryLock() {
    if (!mutex_.try_lock()) return std::nullopt;
    return Wrap(LockGuard<T>(*this));
  }

  bool IsPoisoned() const { return poisoned_.load(); }

 private:
  friend class LockGuard<T>;

  LockResult Wrap(LockGuard<T>&& guard) {
    if (poisoned_.load()) return Logic::Unexpected(PoisonedLock<T>(std::move(guard)));
    return LockResult(std::move(guard));
  }

  std::mutex mutex_;
  std::atomic<bool> poisoned_ = false;
  T value_{};  // Guarded by mutex_.
};

// "WindowEffect" with the poisoned lock's text. Consumes the poisoned lock,
// which releases the mutex; the mutex stays poisoned.
template <class T>
Logic::CommandError WindowEffectErrorFromPoison(PoisonedLock<T>&& poisoned) {
  std::string message(poisoned.DisplayText());
  { [[maybe_unused]] PoisonedLock<T> released = std::move(poisoned); }
  return Logic::WindowEffectError(std::move(message));
}

}  // namespace Platform::PoisonMutex
