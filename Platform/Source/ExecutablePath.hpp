#pragma once
// Where the running executable lies (stand-in for the Windows module-path
// query: reads /proc/self/exe) and which process runs it. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace Platform::ExecutablePath {

// The absolute path of the running executable, or nothing when the system
// cannot tell.
std::optional<std::filesystem::path> ExecutableFile();

// The folder that holds the running executable, or nothing when the path is
// unknown or has no parent.
std::optional<std::filesystem::path> ExecutableDirectory();

// The id of the running process.
uint64_t CurrentProcessId();

}  // namespace Platform::ExecutablePath
