// Crash safety, for real: a helper process saves large archives in a loop
// and is killed with SIGKILL at random moments; after every kill the store
// holds exactly the last archive saved or the one before, never a damaged
// one, and the next process saves on from there.

#include "Tracking/Source/Storage/SessionStore.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Tracking;
using Platform::TestFolder::TestFolder;

constexpr uint32_t kRecords = 30;
constexpr uint32_t kItems = 40;
constexpr int kKills = 200;

std::filesystem::path SaverPath() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "DravelStoreSaver";
}

struct Saver {
  pid_t Pid = -1;
  int Output = -1;  // Read end of its standard output.
};

Saver StartSaver(const std::filesystem::path& folder) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    const std::string path = SaverPath().string();
    const std::string records = std::to_string(kRecords);
    const std::string items = std::to_string(kItems);
    ::execl(path.c_str(), path.c_str(), folder.c_str(), records.c_str(), items.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  return {pid, pipe_fds[0]};
}

TEST(StoreCrash, KilledSaverLeavesTheOldOrTheNewArchive) {
  ASSERT_TRUE(std::filesystem::exists(SaverPath())) << SaverPath();
  TestFolder folder;
  const StoreFiles::StoreDescriptor store{folder.Path(), StoreFiles::kSessionStoreLimits};
  std::mt19937 random(20261218);
  uint64_t last_revision = 0;
  int killed_mid_save = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const Saver saver = StartSaver(folder.Path());
    ASSERT_GT(saver.Pid, 0);
    // Let it finish 0 to 2 saves, then kill it somewhere in the next one.
    const int saves = static_cast<int>(random() % 3);
    int reported = 0;
    for (char byte; reported < saves && ::read(saver.Output, &byte, 1) == 1;) ++reported;
    ::usleep(random() % 30'000);
    ::kill(saver.Pid, SIGKILL);
    int status = 0;
    ::waitpid(saver.Pid, &status, 0);
    for (char byte; ::read(saver.Output, &byte, 1) == 1;) ++reported;
    ::close(saver.Output);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver stopped by itself: " << status;

    const auto read = SessionStore::ReadSessionArchive(store);
    ASSERT_TRUE(read) << StorageError::StorageErrorText(read.error());
    if (std::holds_alternative<StoreAccess::Missing>(*read)) {
      ASSERT_EQ(last_revision, 0u) << "the archive disappeared";
      continue;
    }
    const auto* loaded = std::get_if<StoreAccess::Loaded<SessionArchive::SessionArchive>>(&*read);
    ASSERT_NE(loaded, nullptr) << "kill " << kill << " left an unusable archive";
    const uint64_t revision = loaded->Value.Revision;
    // Every reported save is on disk; at most the one in flight more.
    ASSERT_GE(revision, last_revision + reported);
    ASSERT_LE(revision, last_revision + reported + 1);
    killed_mid_save += revision == last_revision + reported ? 1 : 0;
    ASSERT_EQ(loaded->Value, StorageSamples::ArchiveForRevision(revision, kRecords, kItems));
    last_revision = revision;
  }
  EXPECT_GT(last_revision, 0u);
  EXPECT_GT(killed_mid_save, 0);
  // Only the store's own files and stray temporary files are left.
  for (const std::string& name : folder.Names()) {
    EXPECT_TRUE(name == "sessions.qxdata" || name == "sessions.lock" ||
                std::regex_match(name, std::regex(R"(\.dravel-[A-Za-z0-9]{6}\.tmp)")))
        << name;
  }
}

}  // namespace
