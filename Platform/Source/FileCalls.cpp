// FileCalls: the real calls, each one of Files.

#include "Platform/Source/FileCalls.hpp"

namespace Platform::FileCalls {

// Passes the calls of the FileCalls interface on to the functions of Files, adding no state or
// checks, so code written against the interface reaches the real disk. Close alone works on the
// descriptor object itself.
IoExpected<void> SystemFileCalls::CreateDirectories(const std::filesystem::path& folder) const {
  return Files::CreateDirectories(folder);
}

IoExpected<ScopedFd> SystemFileCalls::CreateNewForWriting(const std::filesystem::path& path) const {
  return Files::CreateNewForWriting(path);
}

IoExpected<void> SystemFileCalls::WriteAll(const ScopedFd& fd, std::string_view bytes) const {
  return Files::WriteAll(fd, bytes);
}

IoExpected<void> SystemFileCalls::SyncFile(const ScopedFd& fd) const { return Files::SyncFile(fd); }

IoExpected<void> SystemFileCalls::Close(ScopedFd& fd) const {
  // The error number comes from the return value, with 0 for success, and is turned into an
  // IoError here.
  if (const int error = fd.Close(); error != 0) return Logic::Unexpected(IoError::IoErrorFromErrno(error));
  return {};
}

IoExpected<void> SystemFileCalls::RemoveFile(const std::filesystem::path& path) const {
  return Files::RemoveFile(path);
}

}  // namespace Platform::FileCalls
