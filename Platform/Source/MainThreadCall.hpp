#pragma once
// MainThreadCall: posts closures to the GTK main loop and waits for their result
// over a one-shot reply. A closure that can no longer run (the loop has stopped)
// is dropped, and its waiter gets "The window event loop has stopped." instead of
// hanging. Thread: Post and Call from any thread; closures run on the main thread.

#include "Platform/Source/Shell.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace Platform::MainThread {

// A one-shot value: sent once, received once. Closing without a value (the
// sender's owner died) lets the receiver return nothing.
template <class T>
class OneShot {
 public:
  void Send(T value) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    value_.emplace(std::move(value));
    done_ = true;
    ready_.notify_all();
  }
  void Close() {
    std::lock_guard lock(mutex_);
    done_ = true;
    ready_.notify_all();
  }
  std::optional<T> Receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return done_; });
    return std::move(value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;  // Guarded by mutex_.
  bool done_ = false;       // Guarded by mutex_.
};

// Hands closures to the GTK main loop. Stop() drops everything still queued.
class Poster {
 public:
  Poster() = default;
  Poster(const Poster&) = delete;
  Poster& operator=(const Poster&) = delete;
  ~Poster() { Stop(); }

  void Start();
  void Stop();
  Shell::ShellResult<void> Post(std::function<void()> task);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs `body` (returning ShellResult<T>) on the main thread and returns its result;
// runs it at once when already there.
template <class T, class F>
Shell::ShellResult<T> Call(Poster& poster, std::thread::id main_thread, F&& body) {
  if (std::this_thread::get_id() == main_thread) return body();
  auto reply = std::make_shared<OneShot<Shell::ShellResult<T>>>();
  // Closes the reply when the closure dies, run or not.
  struct Closer {
    explicit Closer(std::shared_ptr<OneShot<Shell::ShellResult<T>>> reply) : Reply(std::move(reply)) {}
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    ~Closer() { Reply->Close(); }
    std::shared_ptr<OneShot<Shell::ShellResult<T>>> Reply;
  };
  auto closer = std::make_shared<Closer>(reply);
  auto posted = poster.Post([closer, body = std::forward<F>(body)]() mutable {
    closer->Reply->Send(body());
  });
  closer.reset();
  if (!posted) return Logic::Unexpected(posted.error());
  auto received = reply->Receive();
  if (!received) return Shell::ShellFail("The window event loop has stopped.");
  return std::move(*received);
}

}  // namespace Platform::MainThread
