#pragma once
// ThreadNames: whether a thread of this process carries a name, for the tests
// of the names threads are started with. Test code only; Linux (reads
// /proc/self/task).

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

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

}  // namespace Platform::Testing
