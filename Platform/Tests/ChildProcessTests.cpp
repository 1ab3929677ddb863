// Child processes for real: pipes, environment, signals, descriptors, reaping.

#include "Platform/Source/ChildProcess.hpp"
#include "Platform/Tests/ChildDescriptors.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <csignal>
#include <sys/wait.h>

namespace Platform::ChildProcess {
namespace {

using namespace std::chrono_literals;
using Runtime::Task;

bool ProcessExists(int pid) {
  std::error_code error;
  return std::filesystem::exists("/proc/" + std::to_string(pid), error);
}

class ChildProcessTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { IgnoreBrokenPipeSignal(); }

  Child SpawnShell(const std::string& script,
                   std::vector<std::pair<std::string, std::string>> environment = {}) {
    auto child = Child::Spawn(runtime_.MakeStrand(),
                              SpawnOptions{"/bin/sh", {"-c", script}, std::move(environment)});
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
  }

  // Everything the child writes to stdout until it closes it.
  static Task<std::string> ReadAll(PipeReader reader) {
    std::string text;
    char buffer[256];
    for (;;) {
      auto count = co_await reader.ReadSome(buffer);
      if (!count || *count == 0) co_return text;
      text.append(buffer, *count);
    }
  }

  Runtime::Runtime runtime_{Runtime::Runtime::Options{.Workers = 2, .BlockingThreads = 1}};
};

TEST_F(ChildProcessTest, PipesRoundTripAndTheExitIsReaped) {
  Child child = SpawnShell("cat");
  auto body = [](Child& child) -> Task<std::string> {
    PipeWriter input = *child.TakeStdin();
    EXPECT_EQ(co_await input.WriteAllFor("hello\n", 1s), WriteOutcome::Written);
    input.Close();
    std::string text = co_await ReadAll(*child.TakeStdout());
    EXPECT_TRUE(co_await child.WaitForExit(5s));
    co_return text;
  };
  EXPECT_EQ(runtime_.BlockOn(body(child)), "hello\n");
  ASSERT_TRUE(child.Status());
  EXPECT_EQ(child.Status()->Code, CLD_EXITED);
  EXPECT_EQ(child.Status()->Status, 0);
}

TEST_F(ChildProcessTest, AMissingProgramFailsWithThePlatformText) {
  auto child = Child::Spawn(runtime_.MakeStrand(), SpawnOptions{"/nonexistent/Capture.exe", {}, {}});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().value(), ENOENT);
  EXPECT_FALSE(child.error().message().empty());
}

TEST_F(ChildProcessTest, TheChildGetsTheAddedEnvironment) {
  Child child = SpawnShell("printf %s \"$DravelRuntimeResources\"", {{"DravelRuntimeResources", "/r/x"}});
  EXPECT_EQ(runtime_.BlockOn(ReadAll(*child.TakeStdout())), "/r/x");
}

// The child holds only its three streams although this program has others
// open; ls itself adds one, the folder it lists.
TEST_F(ChildProcessTest, TheChildInheritsNoDescriptor) {
  Child child = SpawnShell("exec ls /proc/self/fd");
  EXPECT_EQ(runtime_.BlockOn(ReadAll(*child.TakeStdout())), "0\n1\n2\n3\n");
}

// SIGPIPE is at its default and no signal is blocked in the child, although
// this program ignores SIGPIPE. The shell execs grep at once, so grep sees
// exactly what the spawn set up.
TEST_F(ChildProcessTest, TheChildInheritsNoSignalState) {
  Child child = SpawnShell("exec grep -E '^Sig(Ign|Blk)' /proc/self/status");
  const std::string text = runtime_.BlockOn(ReadAll(*child.TakeStdout()));
  EXPECT_NE(text.find("SigBlk:\t0000000000000000"), std::string::npos) << text;
  const size_t ignored_at = text.find("SigIgn:\t");
  ASSERT_NE(ignored_at, std::string::npos);
  const unsigned long long ignored = std::stoull(text.substr(ignored_at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << text;
}

// Streams on the null device: no pipes to take, the child reads an empty
// input and writes where nobody waits, and it is judged by its exit code.
TEST_F(ChildProcessTest, NullStreamsGiveNoPipes) {
  SpawnOptions options{"/bin/sh", {"-c", "read line; test -z \"$line\" && ls /proc/self/fd/0 -l | grep -q /dev/null && "
                                        "echo out && echo err >&2 && exit 3"}};
  options.Streams = StandardStreams::NullDevice;
  auto child = Child::Spawn(runtime_.MakeStrand(), options);
  ASSERT_TRUE(child.has_value());
  EXPECT_FALSE(child->TakeStdin().has_value());
  EXPECT_FALSE(child->TakeStdout().has_value());
  EXPECT_FALSE(child->TakeStderr().has_value());
  EXPECT_TRUE(Testing::DescriptorsForChild(child->Pid()).size() == 1u);  // Its pidfd alone.
  runtime_.BlockOn(child->WaitForExit());
  EXPECT_EQ(child->ExitCode(), 3);
}

TEST_F(ChildProcessTest, DroppingTheHandleKillsAndReaps) {
  int pid = -1;
  std::set<std::string> held;
  {
    Child child = SpawnShell("exec sleep 100");
    pid = child.Pid();
    EXPECT_TRUE(ProcessExists(pid));
    held = Testing::DescriptorsForChild(pid);
  }
  EXPECT_FALSE(ProcessExists(pid));  // Neither running nor a zombie.
  EXPECT_EQ(held.size(), 4u);        // Our ends of its three pipes, and its pidfd.
  EXPECT_EQ(Testing::StillOpen(held), std::set<std::string>{});
}

// A wait that gave up leaves the pidfd non-blocking; the drop must still reap.
TEST_F(ChildProcessTest, DroppingAfterAWaitThatGaveUpStillReaps) {
  int pid = -1;
  {
    Child child = SpawnShell("exec sleep 100");
    pid = child.Pid();
    EXPECT_FALSE(runtime_.BlockOn(child.WaitForExit(10ms)));
  }
  EXPECT_FALSE(ProcessExists(pid));  // Neither running nor a zombie.
}

TEST_F(ChildProcessTest, WaitForExitGivesUpAndAKillEndsTheChild) {
  Child child = SpawnShell("exec sleep 100");
  auto body = [](Child& child) -> Task<bool> {
    const bool early = co_await child.WaitForExit(20ms);
    EXPECT_TRUE(child.Kill());
    co_return !early && co_await child.WaitForExit(5s);
  };
  EXPECT_TRUE(runtime_.BlockOn(body(child)));
  ASSERT_TRUE(child.Status());
  EXPECT_EQ(child.Status()->Code, CLD_KILLED);
  EXPECT_EQ(child.Status()->Status, SIGKILL);
}

TEST_F(ChildProcessTest, AWriteToAChildThatClosedItsInputFails) {
  Child child = SpawnShell("exec 0<&-; echo closed; exec sleep 100");
  auto body = [](Child& child) -> Task<WriteOutcome> {
    PipeWriter input = *child.TakeStdin();
    PipeReader output = *child.TakeStdout();
    char buffer[16];
    Logic::IgnoreError(co_await output.ReadSome(buffer), "it only waits for the child to say it closed its input");
    co_return co_await input.WriteAllFor(std::string(1 << 17, 'x'), 2s);
  };
  EXPECT_EQ(runtime_.BlockOn(body(child)), WriteOutcome::Failed);
}

TEST_F(ChildProcessTest, AWriteThatCannotFinishTimesOut) {
  Child child = SpawnShell("exec sleep 100");  // Never reads its input.
  auto body = [](Child& child) -> Task<WriteOutcome> {
    PipeWriter input = *child.TakeStdin();
    co_return co_await input.WriteAllFor(std::string(1 << 20, 'x'), 50ms);
  };
  EXPECT_EQ(runtime_.BlockOn(body(child)), WriteOutcome::TimedOut);
}

// The abort flag, raised from the mark that the write is waiting: a write
// held up by a full pipe is told apart and aborted, long before its limit.
TEST_F(ChildProcessTest, AWriteHeldUpByAFullPipeIsAbortedByItsFlag) {
  Child child = SpawnShell("exec sleep 100");  // Never reads its input.
  auto abort = std::make_shared<std::atomic<bool>>(false);
  int waits = 0;
  auto body = [&]() -> Task<WriteOutcome> {
    PipeWriter input = *child.TakeStdin();
    co_return co_await input.WriteAllFor(std::string(1 << 20, 'x'), 1h, abort, [&] {
      ++waits;
      *abort = true;
    });
  };
  EXPECT_EQ(runtime_.BlockOn(body()), WriteOutcome::Aborted);
  EXPECT_EQ(waits, 1);
}

}  // namespace
}  // namespace Platform::ChildProcess
