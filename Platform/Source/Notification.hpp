#pragma once
// Notification: the one wake-up primitive of the run time; every channel, the
// semaphore and task joins are built on it. A cheap shared handle: copies
// refer to the same notification. Thread: any.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace Platform::Runtime {

template <class T>
using Task = boost::asio::awaitable<T>;

using SteadyTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// A notification with single-permit semantics: Notify() wakes one waiter, or,
// when nobody waits, stores one permit that the next wait consumes at once.
// Several Notify() calls without a waiter still store a single permit.
//
// Waits are cancellable: when the waiting task is cancelled the wait unwinds
// it (see Runtime::TaskHandle::Cancel) and consumes nothing.
//
// Waiting on several sources without racing their receives: attach one
// notification to each source (BoundedReceiver::AttachWake, ForwardTo), wait
// on it, and after every return poll all sources with their Try* calls.
// A wake can be spurious, and a notification that races a timeout may be
// absorbed by it, so always poll after a return, whatever it says:
//
//   Notification wake;
//   requests.AttachWake(wake);
//   for (;;) {
//     if (auto request = requests.TryReceive()) { ...; continue; }
//     co_await wake.WaitUntil(next_tick);
//   }
class Notification {
 public:
  Notification();

  // Wakes one waiter or stores the permit, then notifies the forward target.
  void Notify() const;
  // Wakes every current waiter and stores the permit (used for one-time
  // events such as "task finished" where waiters re-check a flag).
  void NotifyAll() const;
  // Takes the stored permit without waiting; true when there was one.
  bool TryConsume() const;

  // Completes when notified (consuming the permit).
  Task<void> Wait() const;
  // True when notified, false when the deadline passed first.
  Task<bool> WaitUntil(SteadyTime deadline) const;
  Task<bool> WaitFor(Duration timeout) const;

  // For plain threads that are not tasks of the run time (the tracking
  // worker, tests, main). Never call these from a task: they block a thread.
  void BlockingWait() const;
  bool BlockingWaitFor(Duration timeout) const;

  // Every later Notify() and NotifyAll() also notifies `target`. Used to
  // merge several sources into one wake-up; StopForwarding() ends it.
  void ForwardTo(const Notification& target) const;
  void StopForwarding() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace Platform::Runtime
