#pragma once
// ThreadNames: whether a thread of this process carries a name, for the tests
// of the names threads are started with. Test code only; Linux (reads
// /proc/self/task).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace Platform::Testing {

// True while a thread of this process that has not begun to exit is called
// `name`. A joined thread is not gone at once: the kernel wakes its joiner on
// the thread's way out and removes its task entry a moment later. The thread
// marked itself exiting (PF_EXITING in its flags) before the wake, so that
// mark, not the entry, tells a joined thread from a live one.
inline bool ThreadNamedExists(std::string_view name) {
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string current;
    if (!std::getline(comm, current) || current != name) continue;
    // The fields after the name's closing parenthesis: state, ppid, pgrp,
    // session, tty_nr, tpgid, flags.
    std::ifstream stat_file(task.path() / "stat");
    std::string stat;
    if (!std::getline(stat_file, stat)) continue;  // Gone meanwhile.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return true;
    std::istringstream fields(stat.substr(close + 1));
    std::string skipped;
    unsigned long flags = 0;
    for (int field = 0; field < 6; ++field) fields >> skipped;
    if (!(fields >> flags)) return true;
    if ((flags & kExiting) == 0) return true;
  }
  return false;
}

}  // namespace Platform::Testing
