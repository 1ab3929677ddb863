// ExecutablePath: /proc/self/exe and getpid.

#include "Platform/Source/ExecutablePath.hpp"

#include <system_error>
#include <unistd.h>

namespace Platform::ExecutablePath {

// Finds the program through the /proc/self/exe link, with failures turned into an empty optional;
// ExecutableDirectory builds on ExecutableFile and passes its empty answer on.
std::optional<std::filesystem::path> ExecutableFile() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  // A relative target is refused too, which keeps the promise of an absolute path.
  if (error || path.empty() || !path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> ExecutableDirectory() {
  const auto file = ExecutableFile();
  if (!file || !file->has_parent_path()) return std::nullopt;
  return file->parent_path();
}

uint64_t CurrentProcessId() { return static_cast<uint64_t>(::getpid()); }

}  // namespace Platform::ExecutablePath
