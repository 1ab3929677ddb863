// Commands over the set-up services (the real tracking worker on a temporary
// folder) and the fake shell: the inline reads, task commands that run side
// by side, and replies the page's checks take.

#include "Desktop/Source/Commands/Commands.hpp"
#include "Desktop/Source/Commands/Diagnostics.hpp"

#include "Desktop/Tests/Commands/CommandCalls.hpp"
#include "Desktop/Tests/Run/SetupHarness.hpp"
#include "Frontend/Source/HostChecks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace Desktop::Commands {
namespace {

using CommandCalls::Answer;
using CommandCalls::Call;
using CommandCalls::Rejected;

// Runs the fake main thread's posts until the answer is there.
std::pair<bool, std::string> Await(SetupHarness::SetupHarness& harness, const std::shared_ptr<Answer>& answer) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    harness.Fake.RunPosted();
    if (auto value = answer->Read()) return *value;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "no reply";
  return {};
}

TEST(Commands, WindowActionIdAbsentOrNullIsNoId) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  for (const char* arguments : {R"({"action":"minimize"})", R"({"action":"minimize","id":null})"}) {
    harness.Fake.Windows["main"].Minimized = false;
    EXPECT_EQ(Await(harness, Call(*harness.Services, "main", "window_action", arguments)),
              std::make_pair(true, std::string("null")))
        << arguments;
    EXPECT_TRUE(harness.Fake.Windows["main"].Minimized) << arguments;
  }
}

TEST(Commands, AStringForAFlagIsRejectedBeforeTheHandler) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  const size_t lines = harness.Lines().size();
  EXPECT_EQ(Await(harness, Call(*harness.Services, "main", "SetCaptureExitLag", R"({"enabled":"true"})")),
            Rejected(R"("invalid args `enabled` for command `SetCaptureExitLag`: invalid type: string \"true\", expected a boolean")"));
  EXPECT_EQ(harness.Lines().size(), lines);  // The handler would log its failure.
}

TEST(Commands, InlineReadsAnswerBeforeDispatchReturns) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  Services::SharedServices& services = *harness.Services;
  const auto log = Call(services, "main", "ReadActivityLog", "{}")->Read();
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->first);
  EXPECT_NE(log->second.find(R"("Message":"Dravel 0.3.10 started.")"), std::string::npos);
  EXPECT_EQ(Call(services, "hud", "ReadActivityLog", "{}")->Read(),
            Rejected(R"({"Code":"CommandRejected","Message":"Capture settings are restricted to the main window."})"));
  EXPECT_EQ(Call(services, "hud", "ReadMusicVisualizer", "{}")->Read(), std::make_pair(true, std::string("false")));
  EXPECT_EQ(Call(services, "spots", "ReadMusicVisualizer", "{}")->Read(),
            Rejected(R"({"Code":"CommandRejected","Message":"Music visualizer access rejected."})"));
  const auto notices = Call(services, "main", "ReadLegalNotices", "{}")->Read();
  ASSERT_TRUE(notices);
  EXPECT_TRUE(notices->first);
  EXPECT_EQ(notices->second.front(), '"');
}

TEST(Commands, TwoTrackingCommandsRunSideBySide) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  // While the capture owner's operation permit is held, a Pause waits for it.
  auto owner = harness.Services->Get<CaptureNetwork::CaptureNetworkOwner>();
  std::optional<Platform::Channels::Semaphore::Permit> permit = owner->OperationPermit().TryAcquire();
  ASSERT_TRUE(permit);
  const auto pause = Call(*harness.Services, "main", "tracking_command", R"({"request":{"Action":"Pause"}})");
  const auto read = Call(*harness.Services, "main", "tracking_command", R"({"request":{"Action":"Read"}})");
  const auto answered = Await(harness, read);
  EXPECT_TRUE(answered.first) << answered.second;
  EXPECT_FALSE(pause->Read());
  permit.reset();
  Await(harness, pause);  // Refused or not, the Pause has run.
}

TEST(Commands, RunDiagnosticsAnswersMainWithTheReportAndLogsEachCheck) {
  ::unsetenv("SystemRoot");
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  // The tracker's first publish writes its own status line; let it come first.
  const auto read = Call(*harness.Services, "main", "tracking_command", R"({"request":{"Action":"Read"}})");
  ASSERT_TRUE(Await(harness, read).first);
  const size_t before = harness.Lines().size();
  EXPECT_EQ(Await(harness, Call(*harness.Services, "report", "RunDiagnostics", "{}")),
            Rejected(R"({"Code":"CommandRejected","Message":"Capture settings are restricted to the main window."})"));
  EXPECT_EQ(harness.Lines().size(), before);

  const auto reply = Await(harness, Call(*harness.Services, "main", "RunDiagnostics", "{}"));
  ASSERT_TRUE(reply.first) << reply.second;
  const std::string version = Platform::WebViewVersion::ReadWebViewVersion().value_or("?");
  const std::string opening = R"({"ApplicationVersion":"0.3.10","Platform":")" +
                              std::string(Diagnostics::BuildPlatform()) + R"(","WebViewVersion":")" + version +
                              R"(","Checks":[{"Name":"WebView2","Passed":true,"Detail":")" + version +
                              R"("},{"Name":"Application data","Passed":true,"Detail":"Writable."},)";
  EXPECT_EQ(reply.second.rfind(opening, 0), 0u) << reply.second;
  const auto lines = harness.Lines();
  ASSERT_EQ(lines.size(), before + 11);
  EXPECT_EQ(lines[before].Level + " " + lines[before].Message, "Info Checking app files and connection.");
  EXPECT_EQ(lines[before + 1].Level + " " + lines[before + 1].Message, "Info WebView2: " + version);
  // Without SystemRoot the Npcap row fails, and its line is an error.
  EXPECT_EQ(lines[before + 6].Level + " " + lines[before + 6].Message,
            "Error Npcap runtime file: DLL presence; initialization is shown under adapter status.");
}

// What the real commands answer is what the page's checks take.
TEST(Commands, TheirRepliesPassThePagesChecks) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  namespace Checks = Frontend::HostChecks;
  const auto snapshot = Await(harness, Call(*harness.Services, "main", "tracking_command", R"({"request":{"Action":"Read"}})"));
  ASSERT_TRUE(snapshot.first) << snapshot.second;
  const auto checked = Checks::CheckTrackingSnapshot(snapshot.second);
  EXPECT_TRUE(checked) << (checked ? "" : checked.error().Message);
  const auto hud = Await(harness, Call(*harness.Services, "hud", "read_hud", "{}"));
  ASSERT_TRUE(hud.first) << hud.second;
  const auto hud_checked = Checks::CheckHudSnapshot(hud.second);
  EXPECT_TRUE(hud_checked) << (hud_checked ? "" : hud_checked.error().Message);
  const auto catalogue = Await(harness, Call(*harness.Services, "main", "read_catalogue", "{}"));
  ASSERT_TRUE(catalogue.first) << catalogue.second;
  const auto catalogue_checked = Checks::CheckCatalogueReply(catalogue.second);
  EXPECT_TRUE(catalogue_checked) << (catalogue_checked ? "" : catalogue_checked.error().Message);
  const auto refused = Await(harness, Call(*harness.Services, "main", "read_hud", "{}"));
  EXPECT_FALSE(refused.first);
  EXPECT_EQ(Checks::ReadHostError(refused.second), (Logic::CommandError{"CommandRejected", "HUD access rejected."}));
  const auto capture = Await(harness, Call(*harness.Services, "main", "ReadCaptureNetwork", "{}"));
  if (capture.first) {
    const auto capture_checked = Checks::CheckCaptureNetworkSnapshot(capture.second);
    EXPECT_TRUE(capture_checked) << (capture_checked ? "" : capture_checked.error().Message);
  } else {
    EXPECT_TRUE(Checks::ReadHostError(capture.second)) << capture.second;
  }
}

}  // namespace
}  // namespace Desktop::Commands
