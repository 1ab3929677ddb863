#pragma once
// FakeFileCalls: the real file calls with one of them made to fail, and a
// record of the files created and deleted, for tests of code that must clean
// up after a failed step. Thread: any (the record has its own lock).
//
//   FakeFileCalls files(FileCall::Write);  // every write fails, the rest are real
//   ... code under test ...
//   EXPECT_EQ(files.Removed(), files.Created());

#include "Platform/Source/FileCalls.hpp"

#include <functional>
#include <mutex>
#include <vector>

namespace Platform::FileCalls {

enum class FileCall { None, CreateDirectories, CreateNew, Write, Sync, Close, Remove };

class FakeFileCalls final : public FileCalls {
 public:
  explicit FakeFileCalls(FileCall failing = FileCall::None) : failing_(failing) {}

  // Runs after every successful creation, with the new path, before the
  // caller gets the file (a test may hold the caller there).
  std::function<void(const std::filesystem::path&)> AfterCreate;

  IoExpected<void> CreateDirectories(const std::filesystem::path& folder) const override {
    if (failing_ == FileCall::CreateDirectories) return Fault();
    return real_.CreateDirectories(folder);
  }
  IoExpected<ScopedFd> CreateNewForWriting(const std::filesystem::path& path) const override {
    if (failing_ == FileCall::CreateNew) return Logic::Unexpected(Fault().error());
    auto fd = real_.CreateNewForWriting(path);
    if (!fd) return fd;
    Record(created_, path);
    if (AfterCreate) AfterCreate(path);
    return fd;
  }
  IoExpected<void> WriteAll(const ScopedFd& fd, std::string_view bytes) const override {
    if (failing_ == FileCall::Write) return Fault();
    return real_.WriteAll(fd, bytes);
  }
  IoExpected<void> SyncFile(const ScopedFd& fd) const override {
    if (failing_ == FileCall::Sync) return Fault();
    return real_.SyncFile(fd);
  }
  IoExpected<void> Close(ScopedFd& fd) const override {
    auto closed = real_.Close(fd);
    if (failing_ == FileCall::Close) return Fault();
    return closed;
  }
  // A failing delete leaves the file where it is.
  IoExpected<void> RemoveFile(const std::filesystem::path& path) const override {
    if (failing_ == FileCall::Remove) return Fault();
    auto removed = real_.RemoveFile(path);
    if (removed) Record(removed_, path);
    return removed;
  }

  std::vector<std::filesystem::path> Created() const {
    std::lock_guard lock(mutex_);
    return created_;
  }
  std::vector<std::filesystem::path> Removed() const {
    std::lock_guard lock(mutex_);
    return removed_;
  }

 private:
  static IoExpected<void> Fault() {
    return Logic::Unexpected(IoError::MakeIoError(IoError::IoErrorKind::Other, "injected fault"));
  }
  void Record(std::vector<std::filesystem::path>& list, const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    list.push_back(path);
  }

  const FileCall failing_;
  const SystemFileCalls real_;
  mutable std::mutex mutex_;
  mutable std::vector<std::filesystem::path> created_;  // Guarded by mutex_.
  mutable std::vector<std::filesystem::path> removed_;  // Guarded by mutex_.
};

}  // namespace Platform::FileCalls
