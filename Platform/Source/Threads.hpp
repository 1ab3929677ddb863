#pragma once
// Threads: the one way the program starts a long-lived operating-system
// thread of its own (the tracking worker): named, with a fixed stack
// reservation, detached; and short-lived threads for independent pieces of
// one job that the caller waits for. Thread: any.

#include "Logic/Source/Expected.hpp"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace Platform::Threads {

// Starts `body` on a new detached thread called `name` (at most 15 bytes are
// kept) with a stack of `stack_bytes`, and returns once the thread carries
// its name (before `body` runs, so the process never lists it under another
// name). Nobody joins it. Fails with
// `failure_code` and the system's error text when the thread cannot be made;
// then `body` is dropped without running.
Logic::Expected<void> SpawnDetachedThread(std::string_view name, size_t stack_bytes, std::function<void()> body,
                                          std::string_view failure_code);

// Runs every task at the same time, each on a thread of its own, and returns
// once all have ended. A task whose thread cannot be made runs on the calling
// thread instead, so every task runs exactly once. The tasks must not depend
// on one another.
void RunConcurrently(std::span<const std::function<void()>> tasks);

// The calling thread's name and stack size, for tests of the above.
std::string CurrentThreadName();
size_t CurrentThreadStackBytes();

}  // namespace Platform::Threads
