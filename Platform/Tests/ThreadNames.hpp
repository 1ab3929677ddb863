#pragma once
// ThreadNames: waits for the named threads of this process to end, for test
// fixtures whose code under test runs detached threads. A process that exits
// while such a thread is still unwinding can crash in its static destructors.
// Test code only; Linux (reads /proc/self/task).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace Platform::Testing {

// True while a thread of this process is called `name`.
inline bool ThreadNamedExists(std::string_view name) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string current;
    if (std::getline(comm, current) && current == name) return true;
  }
  return false;
}

// Waits until no thread of this process is called `name`, at most `limit`.
inline bool WaitForThreadsNamed(std::string_view name, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (ThreadNamedExists(name)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace Platform::Testing
