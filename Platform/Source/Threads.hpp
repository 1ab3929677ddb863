#pragma once
// Threads: the one way the program starts a long-lived operating-system
// thread of its own (the tracking worker, the context builder): named, with
// a fixed stack reservation, and owned by an OwnedThread that asks it to stop
// and joins it; and short-lived threads for independent pieces of one job
// that the caller waits for. Thread: any.

#include "Logic/Source/Expected.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace Platform::Threads {

// One running thread and its stop request, in std::jthread's shape (which
// cannot choose a stack size): dropping or reassigning it requests the stop
// and then joins, so the thread has ended before anything its owner declared
// earlier goes. Keep it as the owner's last member. Move-only; its methods
// are for the owner's thread, never for the thread itself.
class OwnedThread {
 public:
  OwnedThread() = default;  // No thread.
  OwnedThread(OwnedThread&& other) noexcept;
  OwnedThread& operator=(OwnedThread&& other) noexcept;
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;
  ~OwnedThread();

  // Starts `body` on a new thread called `name` (at most 15 bytes are kept)
  // with a stack of `stack_bytes`, and returns once the thread carries its
  // name (before `body` runs); the body gets the stop token. Fails with
  // `failure_code` and the system's error text when the thread cannot be
  // made; then `body` is dropped without running.
  [[nodiscard]] static Logic::Expected<OwnedThread> Start(std::string_view name, size_t stack_bytes,
                                                          std::function<void(std::stop_token)> body,
                                                          std::string_view failure_code);

  bool Joinable() const { return running_ != nullptr; }
  // Signals the body's stop token (its stop callbacks run on this thread).
  void RequestStop();
  // Waits for the body to return; afterwards nothing runs. Safe twice.
  void Join();

  struct Running;

 private:
  explicit OwnedThread(std::unique_ptr<Running> running);
  std::unique_ptr<Running> running_;
};

// Runs every task at the same time, each on a thread of its own, and returns
// once all have ended. A task whose thread cannot be made runs on the calling
// thread instead, so every task runs exactly once. The tasks must not depend
// on one another.
void RunConcurrently(std::span<const std::function<void()>> tasks);

// The calling thread's name and stack size, for tests of the above.
std::string CurrentThreadName();
size_t CurrentThreadStackBytes();

}  // namespace Platform::Threads
