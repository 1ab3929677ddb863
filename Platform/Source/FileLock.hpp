#pragma once
// FileLock: an exclusive, blocking lock on a lock file, held until dropped.
// It is an open-file-description lock, so it excludes other processes and
// other threads of this process alike (each LockExclusive opens its own
// description); the file is opened O_CLOEXEC, so no child process inherits
// it. Thread: one owner; blocks the calling thread until granted.
//
//   auto lock = TRY(FileLock::LockExclusive(folder / "sessions.lock"));
//   ... read, check, write ...
//   // Dropping `lock` closes the file and releases the lock.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/IoError.hpp"
#include "Platform/Source/ScopedFd.hpp"

#include <filesystem>

namespace Platform::FileLock {

class [[nodiscard]] FileLock {
 public:
  // Opens (creating, never truncating) the file read-write and waits for an
  // exclusive lock over its whole range.
  [[nodiscard]] static Logic::Expected<FileLock, IoError::IoError> LockExclusive(
      const std::filesystem::path& path);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(ScopedFd::ScopedFd fd) : fd_(std::move(fd)) {}
  ScopedFd::ScopedFd fd_;
};

}  // namespace Platform::FileLock
