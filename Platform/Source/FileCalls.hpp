#pragma once
// FileCalls: the file calls of a write check (create the folder, create a new
// file, write, flush, close, delete) behind an interface, so that a test can
// make one of them fail where the real disk would not. SystemFileCalls is the
// real one over Files; FakeFileCalls.hpp has the test's. Any thread.
//
//   const SystemFileCalls files;
//   auto fd = TRY(files.CreateNewForWriting(folder / "probe.tmp"));

#include "Platform/Source/Files.hpp"

#include <filesystem>
#include <string_view>

namespace Platform::FileCalls {

using Files::IoExpected;
using ScopedFd::ScopedFd;

class FileCalls {
 public:
  virtual ~FileCalls() = default;
  // The folder and its missing ancestors; an existing folder is fine.
  virtual IoExpected<void> CreateDirectories(const std::filesystem::path& folder) const = 0;
  // O_CREAT|O_EXCL|O_CLOEXEC: an existing entry is AlreadyExists.
  virtual IoExpected<ScopedFd> CreateNewForWriting(const std::filesystem::path& path) const = 0;
  virtual IoExpected<void> WriteAll(const ScopedFd& fd, std::string_view bytes) const = 0;
  virtual IoExpected<void> SyncFile(const ScopedFd& fd) const = 0;
  // Closes `fd` whatever happens, reporting close()'s error.
  virtual IoExpected<void> Close(ScopedFd& fd) const = 0;
  virtual IoExpected<void> RemoveFile(const std::filesystem::path& path) const = 0;
};

class SystemFileCalls final : public FileCalls {
 public:
  IoExpected<void> CreateDirectories(const std::filesystem::path& folder) const override;
  IoExpected<ScopedFd> CreateNewForWriting(const std::filesystem::path& path) const override;
  IoExpected<void> WriteAll(const ScopedFd& fd, std::string_view bytes) const override;
  IoExpected<void> SyncFile(const ScopedFd& fd) const override;
  IoExpected<void> Close(ScopedFd& fd) const override;
  IoExpected<void> RemoveFile(const std::filesystem::path& path) const override;
};

}  // namespace Platform::FileCalls
