// Notification: waiters, permits and timeouts over Asio completion handlers.

#include "Platform/Source/Notification.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace Platform::Runtime {
namespace asio = boost::asio;
using boost::system::error_code;
using Handler = asio::any_completion_handler<void(error_code, bool)>;

// The shared state behind every copy of a Notification: one permit, a queue of parked coroutine
// handlers and a condition variable for blocked threads. A wait goes through AsyncWait to Start,
// which either spends the permit or parks the handler. Signal, the timer and cancellation then
// compete for a parked waiter, and whichever removes it under the mutex passes it to Complete, so
// it finishes once. Blocked threads are not in the queue; they watch only the permit.
struct Notification::Core : std::enable_shared_from_this<Notification::Core> {
  struct Waiter {
    uint64_t Id = 0;
    Handler Done;
    std::shared_ptr<asio::steady_timer> Timer;  // Only for WaitUntil.
  };

  std::mutex mutex;
  std::condition_variable blocking;
  bool permit = false;                       // Guarded by mutex.
  uint64_t next_id = 0;                      // Guarded by mutex.
  std::deque<Waiter> waiters;                // Guarded by mutex.
  std::shared_ptr<Core> forward;             // Guarded by mutex.

  // Completes a waiter that is no longer in `waiters`. Never under the mutex.
  // The slot and the timer belong to the waiter's executor (the task's
  // strand), so both are touched only from there.
  static void Complete(Waiter waiter, error_code code, bool notified) {
    // With blocking.never the handler is queued and never runs inside this call, so a notifier
    // does not run the waiter's code, and a cancellation handler is not cleared while it is still
    // executing.
    auto executor = asio::prefer(asio::get_associated_executor(waiter.Done),
                                 asio::execution::blocking.never);
    executor.execute([done = std::move(waiter.Done), timer = std::move(waiter.Timer), code,
                          notified]() mutable {
      // Detaches the cancellation handler before the coroutine resumes, since its next operation
      // may use the same slot.
      asio::get_associated_cancellation_slot(done).clear();
      if (timer) timer->cancel();
      std::move(done)(code, notified);
    });
  }

  // Finding nothing is normal: it means that another path took the waiter first, and the caller
  // must then do nothing.
  std::optional<Waiter> TakeWaiter(uint64_t id) {
    std::lock_guard lock(mutex);
    for (auto it = waiters.begin(); it != waiters.end(); ++it) {
      if (it->Id != id) continue;
      Waiter waiter = std::move(*it);
      waiters.erase(it);
      return waiter;
    }
    return std::nullopt;
  }

  void Signal(bool all) {
    std::deque<Waiter> woken;
    std::shared_ptr<Core> target;
    {
      std::lock_guard lock(mutex);
      if (all) {
        woken.swap(waiters);
        // Stored even when waiters were woken, so a wait that starts just after the event also
        // returns at once.
        permit = true;
      } else if (!waiters.empty()) {
        woken.push_back(std::move(waiters.front()));
        waiters.pop_front();
      } else {
        permit = true;
      }
      target = forward;
    }
    blocking.notify_all();
    for (auto& waiter : woken) Complete(std::move(waiter), {}, true);
    // Runs after the lock is released, so two Core mutexes are never held together here. The call
    // recurses along the chain, so forwards must not form a loop.
    if (target) target->Signal(all);
  }

  // The initiation of one wait: consumes the permit at once or parks the handler.
  void Start(Handler done, std::shared_ptr<asio::steady_timer> timer) {
    std::unique_lock lock(mutex);
    // Three Notify calls with nobody waiting leave one permit: the first wait ends here and the
    // second parks.
    if (permit) {
      permit = false;
      lock.unlock();
      Complete(Waiter{0, std::move(done), nullptr}, {}, true);
      return;
    }
    const uint64_t id = ++next_id;
    auto slot = asio::get_associated_cancellation_slot(done);
    if (slot.is_connected()) {
      // The weak pointer keeps a pending wait from holding its own Core alive. The id, not a
      // position, names the waiter, because the queue shifts as others leave.
      slot.assign([weak = weak_from_this(), id](asio::cancellation_type) {
        auto core = weak.lock();
        if (!core) return;
        if (auto waiter = core->TakeWaiter(id))
          Complete(std::move(*waiter), asio::error::operation_aborted, false);
      });
    }
    if (timer) {
      timer->async_wait([weak = weak_from_this(), id](error_code code) {
        // An error code means that Complete cancelled the timer because the wait had already
        // ended.
        if (code) return;
        auto core = weak.lock();
        if (!core) return;
        if (auto waiter = core->TakeWaiter(id)) Complete(std::move(*waiter), {}, false);
      });
    }
    // The mutex has been held since the permit check, so no notification slips in between, and a
    // timer firing early on another thread finds the waiter queued.
    waiters.push_back(Waiter{id, std::move(done), std::move(timer)});
  }

  auto AsyncWait(std::shared_ptr<asio::steady_timer> timer) {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(error_code, bool)>(
        [core = shared_from_this(), timer = std::move(timer)](auto handler) mutable {
          core->Start(Handler(std::move(handler)), std::move(timer));
        },
        asio::use_awaitable);
  }
};

Notification::Notification() : core_(std::make_shared<Core>()) {}

void Notification::Notify() const { core_->Signal(false); }

void Notification::NotifyAll() const { core_->Signal(true); }

bool Notification::TryConsume() const {
  std::lock_guard lock(core_->mutex);
  return std::exchange(core_->permit, false);
}

Task<void> Notification::Wait() const { co_await core_->AsyncWait(nullptr); }

Task<bool> Notification::WaitUntil(SteadyTime deadline) const {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, deadline);
  co_return co_await core_->AsyncWait(std::move(timer));
}

Task<bool> Notification::WaitFor(Duration timeout) const {
  co_return co_await WaitUntil(std::chrono::steady_clock::now() + timeout);
}

void Notification::BlockingWait() const {
  std::unique_lock lock(core_->mutex);
  // Signal wakes every blocked thread, but the first to see the permit takes it and the rest sleep
  // on. While coroutine waiters are queued, a Notify goes to one of them and stores no permit.
  core_->blocking.wait(lock, [&] { return core_->permit; });
  core_->permit = false;
}

bool Notification::BlockingWaitFor(Duration timeout) const {
  std::unique_lock lock(core_->mutex);
  if (!core_->blocking.wait_for(lock, timeout, [&] { return core_->permit; })) return false;
  core_->permit = false;
  return true;
}

void Notification::ForwardTo(const Notification& target) const {
  std::lock_guard lock(core_->mutex);
  core_->forward = target.core_;
}

void Notification::StopForwarding() const {
  std::lock_guard lock(core_->mutex);
  core_->forward.reset();
}

}  // namespace Platform::Runtime
