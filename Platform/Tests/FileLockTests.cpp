// FileLock: exclusion across threads and processes, for real on disk.

#include "Platform/Source/FileLock.hpp"
#include "Platform/Tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::FileLock::FileLock;
using Platform::TestFolder::TestFolder;

// True when another open file description holds a conflicting lock.
bool LockedElsewhere(const std::filesystem::path& path) {
  // A fresh open gives an open file description of its own, so a lock taken through another
  // descriptor conflicts even within this same process.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  // F_OFD_GETLK places no lock: it sets l_type to F_UNLCK when the asked write lock would fit, and
  // otherwise describes the lock in its way. The zeroed l_start and l_len make the question cover
  // the whole file, and l_pid has to be zero for this command.
  const bool locked = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
  if (fd >= 0) ::close(fd);
  return locked;
}

// One locked read-increment-write of a decimal counter in `counter`.
void IncrementLocked(const std::filesystem::path& lock, const std::filesystem::path& counter) {
  // Held until the function returns, so the read and the write below form one step for every other
  // locker.
  auto held = FileLock::LockExclusive(lock);
  ASSERT_TRUE(held);
  const std::string text = TestFolder::ReadFile(counter);
  const long value = text.empty() ? 0 : std::stol(text);
  TestFolder::WriteFile(counter, std::to_string(value + 1));
}

TEST(FileLock, HeldLockIsSeenByAnotherDescriptionAndReleasedByDropping) {
  TestFolder folder;
  const auto path = folder / "sessions.lock";
  {
    auto lock = FileLock::LockExclusive(path);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(LockedElsewhere(path));
    const pid_t child = ::fork();
    // The child inherits the locked descriptor, yet its own open in LockedElsewhere is a new
    // description and must still meet the lock. It answers by exit code, 0 for locked, and _exit
    // keeps it from running the parent's destructors and the remaining tests.
    if (child == 0) ::_exit(LockedElsewhere(path) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child saw no lock";
  }
  EXPECT_FALSE(LockedElsewhere(path));
  EXPECT_EQ(TestFolder::ReadFile(path), "");  // Never truncated, never written.
}

TEST(FileLock, SecondLockerWaitsForTheFirst) {
  TestFolder folder;
  const auto path = folder / "a.lock";
  const auto log = folder / "log";
  std::optional<FileLock> first(*FileLock::LockExclusive(path));
  std::thread second([&] {
    auto lock = FileLock::LockExclusive(path);
    ASSERT_TRUE(lock);
    TestFolder::WriteFile(log, TestFolder::ReadFile(log) + "B");
  });
  // Written while the first lock is still held. A second locker that did not wait could read the
  // log before "A" is there, and the result would not be "AB".
  TestFolder::WriteFile(log, "A");
  first.reset();
  second.join();
  EXPECT_EQ(TestFolder::ReadFile(log), "AB");
}

TEST(FileLock, ThreadsAndProcessesNeverLoseAnUpdate) {
  TestFolder folder;
  const auto lock = folder / "counter.lock";
  const auto counter = folder / "counter";
  constexpr int kRounds = 200;
  constexpr int kProcesses = 3;
  constexpr int kThreads = 3;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The children are forked before this test starts its threads, since a fork copies the calling
    // thread alone and could leave a mutex held by another one locked for good in the child.
    const pid_t child = ::fork();
    if (child == 0) {
      for (int i = 0; i < kRounds; ++i) IncrementLocked(lock, counter);
      ::_exit(0);
    }
    children.push_back(child);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) IncrementLocked(lock, counter);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 200 rounds by 3 processes and 3 threads make 1200; two overlapping increments would write the
  // same number and leave the total short.
  EXPECT_EQ(TestFolder::ReadFile(counter), std::to_string(kRounds * (kProcesses + kThreads)));
}

TEST(FileLock, LockFileIsNotInheritedAcrossExec) {
  TestFolder folder;
  const auto path = folder / "b.lock";
  auto lock = FileLock::LockExclusive(path);
  ASSERT_TRUE(lock);
  // Every descriptor this process has open on the lock file is close-on-exec.
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (error || target != path) continue;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    ++found;
  }
  // Exactly one match also proves that the loop met the lock's descriptor; with none, the flag
  // check above would pass without testing anything.
  EXPECT_EQ(found, 1);
}

}  // namespace
