#pragma once
// ChildDescriptors: the descriptors this process holds for one child process:
// its ends of the pipes and sockets the child has open too, and the pidfd that
// names the child. A leak test of a child's owner counts these alone; every
// other descriptor of a test program belongs to something else that runs in
// it (WebKit's processes, GLib, the run time's reactor). Test-only; Linux.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace Platform::Testing {

namespace Detail {

// What /proc/<pid>/fd/<n> points at, or "" when it is gone.
inline std::string DescriptorTarget(const std::filesystem::path& entry) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(entry, error);
  return error ? std::string() : target.string();
}

// Whether our descriptor `fd` is a pidfd of `pid` ("Pid:\t<pid>" in its fdinfo).
inline bool IsPidfdOf(const std::string& fd, int pid) {
  std::ifstream info("/proc/self/fdinfo/" + fd);
  for (std::string line; std::getline(info, line);)
    if (line == "Pid:\t" + std::to_string(pid)) return true;
  return false;
}

}  // namespace Detail

// "<fd> <target>" for each descriptor of ours that refers to a pipe or socket
// the child `pid` has open, or is its pidfd. Read while the child runs.
inline std::set<std::string> DescriptorsForChild(int pid) {
  std::set<std::string> shared;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = Detail::DescriptorTarget(entry.path());
    if (target.starts_with("pipe:") || target.starts_with("socket:")) shared.insert(target);
  }
  std::set<std::string> ours;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string fd = entry.path().filename().string();
    const std::string target = Detail::DescriptorTarget(entry.path());
    if (shared.count(target) || (target == "anon_inode:[pidfd]" && Detail::IsPidfdOf(fd, pid)))
      ours.insert(fd + " " + target);
  }
  return ours;
}

// Those of `recorded` (from DescriptorsForChild) still open on what they were.
inline std::set<std::string> StillOpen(const std::set<std::string>& recorded) {
  std::set<std::string> open;
  for (const std::string& entry : recorded) {
    const std::string fd = entry.substr(0, entry.find(' '));
    if (Detail::DescriptorTarget("/proc/self/fd/" + fd) == entry.substr(entry.find(' ') + 1)) open.insert(entry);
  }
  return open;
}

}  // namespace Platform::Testing
