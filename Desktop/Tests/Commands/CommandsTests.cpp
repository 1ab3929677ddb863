// Commands: the command table's names, state lookups and argument failures,
// which reach the page as JSON strings before any handler runs; the inline
// reads; and task commands that run side by side. Over the set-up services
// (the real tracking worker on a temporary folder) and the fake shell.

#include "Desktop/Source/Commands/Commands.hpp"

#include "Desktop/Source/Commands/Diagnostics.hpp"
#include "Desktop/Tests/Run/SetupHarness.hpp"
#include "Frontend/Source/HostChecks.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace Desktop::Commands {
namespace {

// One call's answer, written by whichever thread replies.
struct Answer {
  std::mutex Mutex;
  std::optional<std::pair<bool, std::string>> Value;  // Guarded by Mutex.
  std::optional<std::pair<bool, std::string>> Read() {
    std::lock_guard lock(Mutex);
    return Value;
  }
};

std::shared_ptr<Answer> Call(Services::SharedServices& services, std::string label, std::string name,
                             std::string arguments, bool expect_handled = true) {
  auto answer = std::make_shared<Answer>();
  Platform::Shell::CommandCall call{std::move(label), std::move(name), std::move(arguments),
                                    Platform::Shell::CommandReply([answer](bool ok, std::string json) {
                                      std::lock_guard lock(answer->Mutex);
                                      answer->Value = {ok, std::move(json)};
                                    })};
  EXPECT_EQ(DispatchCommand(services, std::move(call)), expect_handled);
  return answer;
}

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

std::pair<bool, std::string> Rejected(std::string json) { return {false, std::move(json)}; }

TEST(Commands, ArgumentFailuresAreJsonStrings) {
  struct Case {
    const char* Name;
    const char* Arguments;
    const char* Reply;
  };
  const Case cases[] = {
      {"window_action", "{}", R"("command window_action missing required key action")"},
      {"window_action", R"({"action":7})",
       R"("invalid args `action` for command `window_action`: invalid type: integer `7`, expected a string")"},
      {"window_action", R"({"action":"drag","id":5})",
       R"("invalid args `id` for command `window_action`: invalid type: integer `5`, expected a string")"},
      {"PrepareWindow", R"({"documentUrl":null})",
       R"("invalid args `documentUrl` for command `PrepareWindow`: invalid type: null, expected a string")"},
      {"RevealWindow", "[]",
       R"("command RevealWindow expected a value for key documentUrl but the IPC call used a bytes payload")"},
  };
  Services::SharedServices no_services;  // Never reached: the arguments fail first.
  for (const Case& c : cases) {
    EXPECT_EQ(Call(no_services, "main", c.Name, c.Arguments)->Read(), Rejected(c.Reply)) << c.Name << c.Arguments;
  }
}

TEST(Commands, NamesAreMatchedExactly) {
  Services::SharedServices services;
  for (const char* name : {"Read_hud", "tracking_Command", "readActivityLog", "Window_action", "ReadUIAssets",
                           "no_such_command", "tracking_command "}) {
    Call(services, "main", name, "{}", false);
    EXPECT_FALSE(IsKnownCommand(name)) << name;
  }
  for (const char* name : {"read_hud", "tracking_command", "ReadActivityLog", "window_action", "ReadUiAssets",
                           "RunDiagnostics"})
    EXPECT_TRUE(IsKnownCommand(name)) << name;
}

TEST(Commands, AMissingServiceRejectsTheCallNamingItsKey) {
  struct Case {
    const char* Name;
    const char* Key;
  };
  Services::SharedServices services;
  for (const Case c : {Case{"read_hud", "worker"}, Case{"read_catalogue", "worker"}, Case{"read_saved_report", "worker"},
                       Case{"ReadActivityLog", "log"}, Case{"SetCaptureExitLag", "owner"},
                       Case{"ReadMusicVisualizer", "owner"}, Case{"ReadUiAssets", "owner"},
                       Case{"RunDiagnostics", "worker"}}) {
    const std::string text = "\"state not managed for field `" + std::string(c.Key) + "` on command `" + c.Name +
                             "`. You must call `.manage()` before using this command\"";
    EXPECT_EQ(Call(services, "main", c.Name, R"({"enabled":"true"})")->Read(), Rejected(text)) << c.Name;
  }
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
