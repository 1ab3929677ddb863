// The Npcap checks: the decision table, the service tool as a real process
// (a script standing in for sc.exe under a temporary SystemRoot), the
// library path and the identity bound.

#include "Desktop/Source/Capture/NpcapChecks.hpp"
#include "Desktop/Tests/Capture/CaptureNetworkHarness.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace Desktop::NpcapChecks {
namespace {

using namespace std::chrono_literals;
using CaptureNetworkHarness::OwnerHarness;

// Lines end in CRLF and keys are indented. TYPE and WIN32_EXIT_CODE carry numbers of their own,
// which must not be taken for the state.
const std::string kRunning =
    "\r\nSERVICE_NAME: npcap\r\n        TYPE               : 1  KERNEL_DRIVER\r\n"
    "        STATE              : 4  RUNNING\r\n        WIN32_EXIT_CODE    : 0  (0x0)\r\n";

TEST(NpcapChecksTests, TheDecisionIsAFunctionOfExitCodeAndOutput) {
  struct Case {
    int ExitCode;
    std::string Output;
    NpcapState Expected;
  };
  // Expected holds installed, then running; an unset value means unknown. Exit code 0 means
  // installed even when no line yields a state, 1060 means not installed even when the output says
  // RUNNING, and other codes leave both unknown whatever was printed. A stray \xff byte spoils its
  // line, so two such lines with a 4 in them still give no running state.
  const std::vector<Case> cases = {
      {0, kRunning, {true, true}},
      {0, "STATE : 4 RUNNING\n", {true, true}},
      {0, "STATE : 1 STOPPED\n", {true, false}},
      {0, "STATE : +4\n", {true, true}},
      {0, "STATE : 04 RUNNING\n", {true, true}},
      {0, " \tSTATE\t :4\n", {true, true}},
      {0, "STATE :\nSTATE : 4\n", {true, true}},       // nothing after the colon: skipped
      {0, "state : 4\nSTATE : 1\n", {true, false}},    // the key is upper case only
      {0, "STATE : RUNNING 4\nSTATE : 4\n", {true, true}},  // a word that is no number is skipped
      {0, "STATE : 4294967296\nSTATE : 1\n", {true, false}},
      {0, "STATE : 1\nSTATE : 4\n", {true, false}},    // the first passing line decides
      {0, "STATE 4\nNAME: STATE\n", {true, std::nullopt}},
      {0, "", {true, std::nullopt}},
      {0, "STATE : \xff 4\nSTATE : 4\xff\n", {true, std::nullopt}},
      {1060, kRunning, {false, false}},
      {1060, "", {false, false}},
      {1, kRunning, {}},
      {5, "", {}},
      {255, kRunning, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideNpcapState(c.ExitCode, c.Output), c.Expected) << c.ExitCode << " " << c.Output;
}

class ServiceToolTest : public testing::Test {
 protected:
  // Writes System32/sc.exe as a shell script with `body` and sets SystemRoot.
  void Tool(const std::string& body) {
    // Existing folders are no error here, so one test can call Tool several times to replace the
    // script.
    std::filesystem::create_directories(root_ / "System32");
    const auto tool = root_ / "System32" / "sc.exe";
    // The script exits with 9 unless its arguments are exactly "query npcap", so a wrong command
    // line shows up as an unknown state.
    Platform::TestFolder::TestFolder::WriteFile(
        tool, "#!/bin/sh\n[ \"$#\" = 2 ] && [ \"$1\" = query ] && [ \"$2\" = npcap ] || exit 9\n" + body + "\n");
    // The script needs the execute permission to be started as a process.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    ::setenv("SystemRoot", root_.Path().c_str(), 1);
  }
  // Queries through the owner and reads back what was published. It expects a single publication
  // in total, so it fits one call per harness, before anything else has published.
  NpcapState Published(OwnerHarness& harness) {
    harness.Run(QueryNpcapService(harness.Owner));
    auto published = harness.Published();
    EXPECT_EQ(published.size(), 1u);
    // EXPECT_EQ does not stop the test, so an empty list has to be handled before back() is
    // called.
    return published.empty() ? NpcapState{} : NpcapState{published.back().NpcapInstalled, published.back().NpcapRunning};
  }
  Platform::TestFolder::TestFolder root_;
};

TEST_F(ServiceToolTest, ARunningServiceIsPublishedAsInstalledAndRunning) {
  OwnerHarness harness;
  // The state line ends in a space and a carriage return, which must not disturb the parse.
  Tool("printf 'SERVICE_NAME: npcap\\r\\n        STATE              : 4  RUNNING \\r\\n'\nexit 0");
  EXPECT_EQ(Published(harness), (NpcapState{true, true}));
}

TEST_F(ServiceToolTest, AStoppedServiceAndOtherExitCodes) {
  OwnerHarness harness;
  // The script ends with the exit code of echo, which is 0.
  Tool("echo 'STATE : 1 STOPPED'");
  // Takes the root as an argument and returns the state directly, so three queries can share one
  // harness without counting publications.
  EXPECT_EQ(harness.Run(QueryServiceTool(harness.Runtime, root_.Path(), 3s)), (NpcapState{true, false}));
  // The exit code outweighs a state line that says RUNNING.
  Tool("echo 'STATE : 4 RUNNING'\nexit 36");
  EXPECT_EQ(harness.Run(QueryServiceTool(harness.Runtime, root_.Path(), 3s)), NpcapState{});
  // The shell kills itself, so the tool ends by a signal and without an exit code of its own.
  Tool("kill -9 $$");
  EXPECT_EQ(harness.Run(QueryServiceTool(harness.Runtime, root_.Path(), 3s)), NpcapState{});
}

TEST_F(ServiceToolTest, AToolThatOutlivesTheLimitGivesNoAnswer) {
  OwnerHarness harness;
  // The state line is already written when the limit passes, yet it must not count. exec lets
  // sleep take over the shell's process, so ending the tool ends the sleep as well.
  Tool("echo 'STATE : 4 RUNNING'\nexec sleep 30");
  EXPECT_EQ(Published(harness), NpcapState{});  // the owner's own 3 s limit
}

TEST_F(ServiceToolTest, AMissingToolOrNoSystemRootGivesNoAnswer) {
  OwnerHarness harness;
  ::setenv("SystemRoot", root_.Path().c_str(), 1);  // no System32/sc.exe in it
  EXPECT_EQ(Published(harness), NpcapState{});
  ::unsetenv("SystemRoot");
  // Called directly because Published expects one publication, and this is the second on the same
  // harness.
  harness.Run(QueryNpcapService(harness.Owner));
  ASSERT_EQ(harness.Published().size(), 2u);
  // The operator tests whether the optionals hold a value, so this demands unknown: a known false
  // would fail too.
  EXPECT_FALSE(harness.Published()[1].NpcapInstalled || harness.Published()[1].NpcapRunning);
}

TEST(NpcapChecksTests, TheLibraryPathJoinsTheSystemRoot) {
  EXPECT_FALSE(NpcapLibraryPath(std::nullopt));
  EXPECT_EQ(NpcapLibraryPath("/win"), std::filesystem::path("/win/System32/Npcap/wpcap.dll"));
  // Paths compare element by element, so a trailing separator on the root makes no difference.
  EXPECT_EQ(NpcapLibraryPath("/win/"), std::filesystem::path("/win/System32/Npcap/wpcap.dll"));
}

TEST(NpcapChecksTests, KeepBoundedIdentityKeepsOneToEightyBytes) {
  EXPECT_EQ(KeepBoundedIdentity(std::string(80, 'a')), std::string(80, 'a'));
  EXPECT_EQ(KeepBoundedIdentity("r"), "r");
  // One byte over the bound drops the whole identity; it is not cut down to 80.
  EXPECT_FALSE(KeepBoundedIdentity(std::string(81, 'a')));
  EXPECT_FALSE(KeepBoundedIdentity(""));
  EXPECT_FALSE(KeepBoundedIdentity(std::nullopt));
}

}  // namespace
}  // namespace Desktop::NpcapChecks
