#pragma once
// Channels of the run time: bounded many-to-one queues, one-shot replies,
// watch values and a counting semaphore (also the run time's async lock).
// Every end may be used from any thread; the async calls are for tasks of
// Runtime, the Blocking* calls for plain threads.

#include "Platform/Source/Notification.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Platform::Channels {

using Runtime::Notification;
using Runtime::Task;

enum class SendStatus { Sent, Full, Closed };

// ---------------------------------------------------------------------------
// Bounded queue: many senders, one receiver, fixed capacity.
//
//   auto [sender, receiver] = MakeBounded<Request>(8);
//   if (sender.TrySend(std::move(request)) != SendStatus::Sent) return Busy();
//   std::optional<Request> next = co_await receiver.Receive();  // nullopt: closed
//
// The queue is closed for senders when the receiver is closed or dropped;
// it reads as closed for the receiver when every sender is gone and nothing
// is queued. Order: items arrive in the order their sends completed.
template <class T>
struct BoundedState {
  explicit BoundedState(size_t capacity) : Capacity(capacity) {}
  std::mutex Mutex;
  const size_t Capacity;
  std::deque<T> Items;          // Guarded by Mutex.
  size_t Senders = 1;           // Guarded by Mutex.
  bool ReceiverClosed = false;  // Guarded by Mutex.
  Notification Readable;        // Replaced by AttachWake; guarded by Mutex.
  Notification Writable;        // Senders waiting for room.
};

template <class T>
class BoundedSender {
 public:
  explicit BoundedSender(std::shared_ptr<BoundedState<T>> state) : state_(std::move(state)) {}
  BoundedSender(const BoundedSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->Mutex);
      ++state_->Senders;
    }
  }
  BoundedSender(BoundedSender&& other) noexcept = default;
  BoundedSender& operator=(BoundedSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BoundedSender() { Reset(); }

  // Never waits. Moves from `value` only when the result is Sent.
  SendStatus TrySend(T&& value) {
    Notification wake;
    {
      std::lock_guard lock(state_->Mutex);
      if (state_->ReceiverClosed) return SendStatus::Closed;
      if (state_->Items.size() >= state_->Capacity) return SendStatus::Full;
      state_->Items.push_back(std::move(value));
      wake = state_->Readable;
    }
    wake.Notify();
    return SendStatus::Sent;
  }

  // Waits while the queue is full. False when the receiver is gone (the
  // value is then dropped).
  Task<bool> Send(T value) {
    for (;;) {
      const SendStatus status = TrySend(std::move(value));
      if (status == SendStatus::Sent) co_return true;
      if (status == SendStatus::Closed) co_return false;
      co_await state_->Writable.Wait();
    }
  }

  bool IsClosed() const {
    std::lock_guard lock(state_->Mutex);
    return state_->ReceiverClosed;
  }

  // Drops this sender early (as the destructor would).
  void Reset() {
    if (!state_) return;
    Notification wake;
    bool last = false;
    {
      std::lock_guard lock(state_->Mutex);
      last = --state_->Senders == 0;
      wake = state_->Readable;
    }
    if (last) wake.Notify();
    state_.reset();
  }

 private:
  std::shared_ptr<BoundedState<T>> state_;
};

template <class T>
class BoundedReceiver {
 public:
  explicit BoundedReceiver(std::shared_ptr<BoundedState<T>> state) : state_(std::move(state)) {}
  BoundedReceiver(BoundedReceiver&&) noexcept = default;
  BoundedReceiver& operator=(BoundedReceiver&&) noexcept = default;
  BoundedReceiver(const BoundedReceiver&) = delete;
  ~BoundedReceiver() {
    if (!state_) return;
    Close();
    std::deque<T> dropped;  // Destroyed outside the lock (they may own senders).
    std::lock_guard lock(state_->Mutex);
    dropped.swap(state_->Items);
  }

  // Never waits.
  std::optional<T> TryReceive() {
    std::optional<T> item;
    {
      std::lock_guard lock(state_->Mutex);
      if (state_->Items.empty()) return std::nullopt;
      item.emplace(std::move(state_->Items.front()));
      state_->Items.pop_front();
    }
    state_->Writable.Notify();
    return item;
  }

  // True when nothing is queued and no sender remains, or after Close() once
  // the queued items are taken.
  bool IsClosed() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Items.empty() && (state_->Senders == 0 || state_->ReceiverClosed);
  }

  // Refuses every later send; items already queued stay receivable.
  void Close() {
    {
      std::lock_guard lock(state_->Mutex);
      state_->ReceiverClosed = true;
    }
    state_->Writable.NotifyAll();
  }

  // The next item, or nullopt once closed and drained.
  Task<std::optional<T>> Receive() {
    for (;;) {
      if (auto item = TryReceive()) co_return item;
      if (IsClosed()) co_return std::nullopt;
      co_await Wake().Wait();
    }
  }

  std::optional<T> BlockingReceive() {
    for (;;) {
      if (auto item = TryReceive()) return item;
      if (IsClosed()) return std::nullopt;
      Wake().BlockingWait();
    }
  }

  // Makes `wake` the notification signalled on every send and on the last
  // sender's exit, for a wait over several sources (see Notification).
  void AttachWake(const Notification& wake) {
    {
      std::lock_guard lock(state_->Mutex);
      state_->Readable = wake;
    }
    wake.Notify();  // Anything already queued must be seen by the next poll.
  }

 private:
  Notification Wake() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Readable;
  }
  std::shared_ptr<BoundedState<T>> state_;
};

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> MakeBounded(size_t capacity) {
  auto state = std::make_shared<BoundedState<T>>(capacity);
  return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

// ---------------------------------------------------------------------------
// One-shot reply: one value, sent at most once. A sender dropped without
// sending closes the channel, which the receiver sees as nullopt; callers map
// that to their fixed "stopped" error.
//
//   auto [reply_to, reply] = MakeOneShot<Expected<Snapshot>>();
//   queue.TrySend({request, std::move(reply_to)});
//   std::optional<Expected<Snapshot>> answer = co_await reply.Receive();
template <class T>
struct OneShotState {
  std::mutex Mutex;
  std::optional<T> Value;       // Guarded by Mutex.
  bool SenderGone = false;      // Guarded by Mutex.
  bool ReceiverGone = false;    // Guarded by Mutex.
  Notification Ready;           // Replaced by AttachWake; guarded by Mutex.
};

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    Drop();
    state_ = std::move(other.state_);
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  ~OneShotSender() { Drop(); }

  // Sends the value and spends the sender. False when the receiver is gone.
  bool Send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    Notification wake;
    {
      std::lock_guard lock(state->Mutex);
      state->SenderGone = true;
      if (state->ReceiverGone) return false;
      state->Value.emplace(std::move(value));
      wake = state->Ready;
    }
    wake.NotifyAll();
    return true;
  }

  bool IsReceiverGone() const {
    if (!state_) return true;
    std::lock_guard lock(state_->Mutex);
    return state_->ReceiverGone;
  }

 private:
  void Drop() {
    if (!state_) return;
    auto state = std::move(state_);
    Notification wake;
    {
      std::lock_guard lock(state->Mutex);
      state->SenderGone = true;
      wake = state->Ready;
    }
    wake.NotifyAll();
  }
  std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  OneShotReceiver(const OneShotReceiver&) = delete;
  ~OneShotReceiver() {
    if (!state_) return;
    std::optional<T> dropped;
    std::lock_guard lock(state_->Mutex);
    state_->ReceiverGone = true;
    dropped.swap(state_->Value);
  }

  // The value when it has arrived (taking it), else nullopt.
  std::optional<T> TryReceive() {
    std::lock_guard lock(state_->Mutex);
    std::optional<T> value;
    value.swap(state_->Value);
    return value;
  }
  // True when the sender is gone and no value waits.
  bool IsClosed() const {
    std::lock_guard lock(state_->Mutex);
    return state_->SenderGone && !state_->Value;
  }

  // The value, or nullopt when the sender was dropped without sending.
  Task<std::optional<T>> Receive() {
    for (;;) {
      if (auto value = TryReceive()) co_return value;
      if (IsClosed()) co_return std::nullopt;
      co_await Wake().Wait();
    }
  }
  std::optional<T> BlockingReceive() {
    for (;;) {
      if (auto value = TryReceive()) return value;
      if (IsClosed()) return std::nullopt;
      Wake().BlockingWait();
    }
  }

  void AttachWake(const Notification& wake) {
    {
      std::lock_guard lock(state_->Mutex);
      state_->Ready = wake;
    }
    wake.Notify();
  }

 private:
  Notification Wake() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Ready;
  }
  std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> MakeOneShot() {
  auto state = std::make_shared<OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

// ---------------------------------------------------------------------------
// Watch value: one sender publishes the latest value; any number of receivers
// (copies) read it and wait for changes. Used for cancellation flags:
// a dropped sender counts as a change that ends every Changed() wait.
template <class T>
struct WatchState {
  explicit WatchState(T initial) : Value(std::move(initial)) {}
  std::mutex Mutex;
  T Value;                                       // Guarded by Mutex.
  uint64_t Version = 0;                          // Guarded by Mutex.
  bool SenderGone = false;                       // Guarded by Mutex.
  std::vector<std::weak_ptr<Notification>> Receivers;  // Guarded by Mutex.

  void WakeAll() {
    std::vector<std::shared_ptr<Notification>> woken;
    {
      std::lock_guard lock(Mutex);
      for (auto& weak : Receivers)
        if (auto strong = weak.lock()) woken.push_back(std::move(strong));
      std::erase_if(Receivers, [](const auto& weak) { return weak.expired(); });
    }
    for (auto& wake : woken) wake->Notify();
  }
};

template <class T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<WatchState<T>> state)
      : state_(std::move(state)), wake_(std::make_shared<Notification>()) {
    std::lock_guard lock(state_->Mutex);
    seen_ = state_->Version;
    state_->Receivers.push_back(wake_);
  }
  WatchReceiver(const WatchReceiver& other) : WatchReceiver(other.state_) { seen_ = other.seen_; }
  WatchReceiver(WatchReceiver&&) noexcept = default;
  WatchReceiver& operator=(WatchReceiver&&) noexcept = default;

  // A copy of the latest value; marks it seen.
  T Borrow() {
    std::lock_guard lock(state_->Mutex);
    seen_ = state_->Version;
    return state_->Value;
  }
  bool HasChanged() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Version != seen_;
  }
  bool IsSenderGone() const {
    std::lock_guard lock(state_->Mutex);
    return state_->SenderGone;
  }
  // Makes every later change, and the sender's exit, also notify `wake`, for
  // a wait over several sources (see Notification); `wake` is notified once
  // at once, so a change that came before is seen by the next poll.
  void AttachWake(const Notification& wake) {
    wake_->ForwardTo(wake);
    wake.Notify();
  }

  // Completes when a value newer than the last seen one is published (true)
  // or the sender is gone (false). Does not mark the value seen.
  Task<bool> Changed() {
    for (;;) {
      {
        std::lock_guard lock(state_->Mutex);
        if (state_->Version != seen_) co_return true;
        if (state_->SenderGone) co_return false;
      }
      co_await wake_->Wait();
    }
  }

 private:
  std::shared_ptr<WatchState<T>> state_;
  std::shared_ptr<Notification> wake_;
  uint64_t seen_ = 0;
};

template <class T>
class WatchSender {
 public:
  explicit WatchSender(std::shared_ptr<WatchState<T>> state) : state_(std::move(state)) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&&) noexcept = default;
  WatchSender(const WatchSender&) = delete;
  ~WatchSender() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->Mutex);
      state_->SenderGone = true;
    }
    state_->WakeAll();
  }

  void Set(T value) {
    {
      std::lock_guard lock(state_->Mutex);
      state_->Value = std::move(value);
      ++state_->Version;
    }
    state_->WakeAll();
  }
  T Get() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Value;
  }
  WatchReceiver<T> Subscribe() const { return WatchReceiver<T>(state_); }

 private:
  std::shared_ptr<WatchState<T>> state_;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> MakeWatch(T initial) {
  auto state = std::make_shared<WatchState<T>>(std::move(initial));
  return {WatchSender<T>(state), WatchReceiver<T>(state)};
}

// ---------------------------------------------------------------------------
// Counting semaphore; a copy shares the permits. Semaphore(1) is the run
// time's async lock. A Permit returns itself when destroyed.
//
//   Semaphore permits(8);
//   auto permit = permits.TryAcquire();
//   if (!permit) return Fail("CaptureBusy", "Too many pending capture requests.");
class Semaphore {
  struct State {
    std::mutex Mutex;
    size_t Available = 0;  // Guarded by Mutex.
    Notification Freed;
  };

 public:
  class Permit {
   public:
    Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}
    Permit& operator=(Permit&& other) noexcept {
      Release();
      state_ = std::move(other.state_);
      return *this;
    }
    Permit(const Permit&) = delete;
    ~Permit() { Release(); }

   private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void Release() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->Mutex);
        ++state_->Available;
      }
      state_->Freed.Notify();
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  explicit Semaphore(size_t permits) : state_(std::make_shared<State>()) {
    state_->Available = permits;
  }

  std::optional<Permit> TryAcquire() const {
    std::lock_guard lock(state_->Mutex);
    if (state_->Available == 0) return std::nullopt;
    --state_->Available;
    return Permit(state_);
  }
  // Waits for a permit (fairness among waiters is not guaranteed).
  Task<Permit> Acquire() const {
    for (;;) {
      if (auto permit = TryAcquire()) co_return std::move(*permit);
      co_await state_->Freed.Wait();
    }
  }
  size_t Available() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Available;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace Platform::Channels
