// Commands over the set-up services (the real tracking worker on a temporary
// folder) and the fake shell: the inline reads, task commands that run side
// by side, and replies the page's checks take.

#include "Desktop/Source/Commands/Commands.hpp"
#include "Desktop/Source/Commands/Diagnostics.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"

#include "Desktop/Tests/Commands/CommandCalls.hpp"
#include "Desktop/Tests/Market/BuiltInWorldSite.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Desktop/Tests/Market/RefreshHarness.hpp"
#include "Desktop/Tests/Run/SetupHarness.hpp"
#include "Desktop/Source/Windows/WindowCommands.hpp"
#include "Frontend/Source/HostChecks.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <memory>
#include <thread>

namespace Desktop::Commands {
namespace {

using CommandCalls::Answer;
using CommandCalls::Call;
using CommandCalls::Rejected;

// Runs the fake main thread's posts until the answer is there.
std::pair<bool, std::string> Await(SetupHarness::SetupHarness& harness, const std::shared_ptr<Answer>& answer) {
  // A steady clock keeps the 20-second limit unaffected by wall-clock changes. A command that
  // never answers then fails its test instead of hanging the run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    // The harness names its constructing thread as the fake shell's main thread, so posted work
    // runs here and nowhere else while a test waits. A command that hops to the main thread would
    // otherwise never finish. The posts run before the answer is read, so a reply they produce is
    // picked up in the same pass.
    harness.Fake.RunPosted();
    if (auto value = answer->Read()) return *value;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // ADD_FAILURE records the failure without leaving the function, which a function returning a
  // value needs, since the ASSERT macros return void. The caller then gets false with an empty
  // string, so its own comparison fails as well.
  ADD_FAILURE() << "no reply";
  return {};
}

// Once the tracker's first publish has written its own status line: the
// command from another window is refused and logs nothing. The log's length
// before the call.
std::size_t ExpectRefusedOutsideMain(SetupHarness::SetupHarness& harness, std::string_view label, std::string_view command) {
  const auto read = Call(*harness.Services, "main", "tracking_command", R"({"request":{"Action":"Read"}})");
  EXPECT_TRUE(Await(harness, read).first);
  // Taken after the Read has been answered, so the tracker's own line is already counted. Callers
  // also use the number as the index of the first line their next command logs.
  const std::size_t before = harness.Lines().size();
  EXPECT_EQ(Await(harness, Call(*harness.Services, std::string(label), std::string(command), "{}")),
            Rejected(R"({"Code":"CommandRejected","Message":"Capture settings are restricted to the main window."})"))
      << command;
  EXPECT_EQ(harness.Lines().size(), before) << command;
  return before;
}

// Every download goes to `server`; the hosted-resource updater's seams are
// the tests' (no spacing wait, built-in copies, an accepting capture worker).
void UseLocalResourceHost(SetupHarness::SetupHarness& harness, LocalSourceServer::LocalSourceServer& server) {
  // The server is captured by reference and the client is built later, so the server must outlive
  // the harness. The tests here declare the server first, which means it is destroyed last.
  harness.Options.BuildHttpClient = [&server] {
    return Logic::Expected<MarketHttp::MetadataHttpClient>(LocalSourceServer::MakeTestClient(server));
  };
  // Call this before Run, because Run is what hands Options to the setup; seams changed afterwards
  // could come too late for the services it builds.
  harness.Options.Hosted =
      RefreshHarness::TestHostedSeams(std::make_shared<Platform::Runtime::SystemClock>(), harness.Folder / "program");
}

TEST(Commands, WindowActionIdAbsentOrNullIsNoId) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  for (const char* arguments : {R"({"action":"minimize"})", R"({"action":"minimize","id":null})"}) {
    // Reset on both passes; otherwise the window minimized by the first arguments would satisfy
    // the check for the second ones even if that call did nothing.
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
  // The tracker's first publish writes a status line of its own: counted once it is there.
  const auto read = Call(*harness.Services, "main", "tracking_command", R"({"request":{"Action":"Read"}})");
  ASSERT_TRUE(Await(harness, read).first);
  const size_t lines = harness.Lines().size();
  // A decoding failure is answered with a bare JSON string, hence the outer quotes and the escaped
  // inner ones. Refusals from the commands themselves are objects with a Code and a Message.
  EXPECT_EQ(Await(harness, Call(*harness.Services, "main", "SetCaptureExitLag", R"({"enabled":"true"})")),
            Rejected(R"("invalid args `enabled` for command `SetCaptureExitLag`: invalid type: string \"true\", expected a boolean")"));
  EXPECT_EQ(harness.Lines().size(), lines);  // The handler would log its failure.
}

TEST(Commands, InlineReadsAnswerBeforeDispatchReturns) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  Services::SharedServices& services = *harness.Services;
  // The answer is read straight after the call, with no wait and no posted work run in between. If
  // the command moved to a task, the optional could still be empty here and the next assertion
  // would fail.
  const auto log = Call(services, "main", "ReadActivityLog", "{}")->Read();
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->first);
  EXPECT_NE(log->second.find(R"("Message":"Dravel 0.3.10 started.")"), std::string::npos);
  // Comparing the optional itself with the expected pair covers two faults at once: an answer that
  // has not arrived is unequal to it, and so is a wrong one.
  EXPECT_EQ(Call(services, "hud", "ReadActivityLog", "{}")->Read(),
            Rejected(R"({"Code":"CommandRejected","Message":"Capture settings are restricted to the main window."})"));
  // Access is decided per command: the HUD was just refused the activity log but may read the
  // visualizer switch, while the spots window may not.
  EXPECT_EQ(Call(services, "hud", "ReadMusicVisualizer", "{}")->Read(), std::make_pair(true, std::string("false")));
  EXPECT_EQ(Call(services, "spots", "ReadMusicVisualizer", "{}")->Read(),
            Rejected(R"({"Code":"CommandRejected","Message":"Music visualizer access rejected."})"));
  const auto notices = Call(services, "main", "ReadLegalNotices", "{}")->Read();
  ASSERT_TRUE(notices);
  EXPECT_TRUE(notices->first);
  // The notices are checked for their form, a JSON string, and not for their text, so editing the
  // notices does not break this test.
  EXPECT_EQ(notices->second.front(), '"');
}

// The "music-visualizer" payloads the HUD was sent, in order.
std::vector<std::string> VisualizerEvents(const Platform::FakeShell::FakeShell& fake) {
  // Filtering by both label and event name leaves out other events sent to the HUD and the same
  // event sent to another window.
  std::vector<std::string> sent;
  for (const auto& event : fake.Events)
    if (event.Label == "hud" && event.Event == "music-visualizer") sent.push_back(event.Payload);
  return sent;
}

TEST(Commands, TheMusicSwitchIsTheMainWindowsAndTellsTheHud) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  Services::SharedServices& services = *harness.Services;
  // The argument is decoded before the caller is checked.
  EXPECT_EQ(Await(harness, Call(services, "hud", "SetMusicVisualizer", R"({"enabled":"yes"})")),
            Rejected(R"("invalid args `enabled` for command `SetMusicVisualizer`: invalid type: string \"yes\", expected a boolean")"));
  // Even the HUD, which shows the visualizer and may read the switch, cannot change it. The
  // arguments are valid this time, so the caller's label is what gets the call refused.
  for (const char* label : {"hud", "spots", "report", "companion"}) {
    EXPECT_EQ(Await(harness, Call(services, label, "SetMusicVisualizer", R"({"enabled":true})")),
              Rejected(R"({"Code":"CommandRejected","Message":"Music visualizer access rejected."})"))
        << label;
  }
  ASSERT_TRUE(harness.Fake.CreateWindow({.Label = "hud"}));
  // The starting point for the counts below: neither the refused calls nor making the window has
  // sent the HUD a payload.
  EXPECT_TRUE(VisualizerEvents(harness.Fake).empty());
  // The HUD is presented again with the preferences applied last: wider and taller.
  harness.Fake.Monitors = {Platform::Shell::Monitor{.Name = "DP-1", .FullSize = {2560, 1440},
                                                    .WorkSize = {2560, 1400}, .ScaleFactor = 1.0}};
  // The applied preferences are written directly into the shared state, standing in for an earlier
  // presentation with the HUD enabled. Without them the command would have no enabled HUD to
  // present again.
  services.Get<WindowEffects::EffectOwner>()->State.Lock()->Value().Applied =
      Tracking::Config::WindowPreferences{.HudEnabled = true};

  EXPECT_EQ(Await(harness, Call(services, "main", "SetMusicVisualizer", R"({"enabled":true})")),
            std::make_pair(true, std::string("null")));
  // The reply can arrive before the last posted work has run, because Await returns as soon as it
  // sees an answer. One more pass lets the remaining sends and the resize happen before they are
  // checked.
  harness.Fake.RunPosted();
  // One switch reaches the HUD twice, both times with the new value. Comparing the whole list also
  // catches a third send or a stale "false".
  EXPECT_EQ(VisualizerEvents(harness.Fake), (std::vector<std::string>{"true", "true"}));
  EXPECT_EQ(Call(services, "main", "ReadMusicVisualizer", "{}")->Read(), std::make_pair(true, std::string("true")));
  EXPECT_EQ(harness.Fake.Windows["hud"].Size, (Platform::Shell::Size{694, 421}));

  // Cleared so that the next comparison sees just the payloads of switching off, not the two
  // "true" ones before them.
  harness.Fake.Events.clear();
  EXPECT_EQ(Await(harness, Call(services, "main", "SetMusicVisualizer", R"({"enabled":false})")),
            std::make_pair(true, std::string("null")));
  harness.Fake.RunPosted();
  EXPECT_EQ(VisualizerEvents(harness.Fake), (std::vector<std::string>{"false", "false"}));
  // Switching off takes back what switching on added: 694 - 502 = 192 in width and 421 - 361 = 60
  // in height.
  EXPECT_EQ(harness.Fake.Windows["hud"].Size, (Platform::Shell::Size{502, 361}));
  EXPECT_EQ(Call(services, "hud", "ReadMusicVisualizer", "{}")->Read(), std::make_pair(true, std::string("false")));
}

TEST(Commands, TwoTrackingCommandsRunSideBySide) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  // While the capture owner's operation permit is held, a Pause waits for it.
  auto owner = harness.Services->Get<CaptureNetwork::CaptureNetworkOwner>();
  // TryAcquire does not wait, so the test must check that it got the permit. Without it the Pause
  // could finish at once and the test would prove nothing about running side by side.
  std::optional<Platform::Channels::Semaphore::Permit> permit = owner->OperationPermit().TryAcquire();
  ASSERT_TRUE(permit);
  // The Pause is sent first on purpose. If commands ran one after another, the Read would queue
  // behind it and Await would give up after its 20 seconds.
  const auto pause = Call(*harness.Services, "main", "tracking_command", R"({"request":{"Action":"Pause"}})");
  const auto read = Call(*harness.Services, "main", "tracking_command", R"({"request":{"Action":"Read"}})");
  const auto answered = Await(harness, read);
  EXPECT_TRUE(answered.first) << answered.second;
  // The Pause is still unanswered after the Read's reply, which shows that the Read overtook it
  // and that the permit really held it back.
  EXPECT_FALSE(pause->Read());
  // The permit must be released before the Pause is awaited, or the Pause would wait for a permit
  // this same thread holds until Await gives up.
  permit.reset();
  Await(harness, pause);  // Refused or not, the Pause has run.
}

TEST(Commands, RunDiagnosticsAnswersMainWithTheReportAndLogsEachCheck) {
  ::unsetenv("SystemRoot");
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  const size_t before = ExpectRefusedOutsideMain(harness, "report", "RunDiagnostics");

  const auto reply = Await(harness, Call(*harness.Services, "main", "RunDiagnostics", "{}"));
  ASSERT_TRUE(reply.first) << reply.second;
  // The expected version is read from the machine running the test, so no particular one is
  // written down here; "?" stands in when none can be read.
  const std::string version = Platform::WebViewVersion::ReadWebViewVersion().value_or("?");
  const std::string opening = R"({"ApplicationVersion":"0.3.10","Platform":")" +
                              std::string(Diagnostics::BuildPlatform()) + R"(","WebViewVersion":")" + version +
                              R"(","Checks":[{"Name":"WebView2","Passed":true,"Detail":")" + version +
                              R"("},{"Name":"Application data","Passed":true,"Detail":"Writable."},)";
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" check. The rest of the report is left uncompared.
  EXPECT_EQ(reply.second.rfind(opening, 0), 0u) << reply.second;
  const auto lines = harness.Lines();
  // An ASSERT, because the lines below are indexed from `before` and a shorter log would be read
  // past its end. Offset 0 announces the run and offset 1 is the WebView2 check, the first in the
  // report.
  ASSERT_EQ(lines.size(), before + 11);
  EXPECT_EQ(lines[before].Level + " " + lines[before].Message, "Info Checking app files and connection.");
  EXPECT_EQ(lines[before + 1].Level + " " + lines[before + 1].Message, "Info WebView2: " + version);
  // Without SystemRoot the Npcap row fails, and its line is an error.
  EXPECT_EQ(lines[before + 6].Level + " " + lines[before + 6].Message,
            "Error Npcap runtime file: DLL presence; initialization is shown under adapter status.");
}

// The resource host is the local server serving the built-in world, and the
// program runs on the built-in files, so the published set is already in use.
TEST(Commands, FetchLatestSignatureAnswersMainOnlyAndOnceAMinute) {
  LocalSourceServer::LocalSourceServer server;
  BuiltInWorldSite::ServeBuiltInWorld(server);
  SetupHarness::SetupHarness harness;
  // The local host has to be in place before Run, so that the services are set up with it.
  UseLocalResourceHost(harness, server);
  ASSERT_TRUE(harness.Run());
  const size_t before = ExpectRefusedOutsideMain(harness, "hud", "FetchLatestSignature");

  // A check that finds nothing new still starts the cooldown: the second call, made straight after
  // this success, is refused.
  EXPECT_EQ(Await(harness, Call(*harness.Services, "main", "FetchLatestSignature", "{}")),
            std::make_pair(true, std::string(R"({"RestartRequired":false,"Message":"You are already using the latest signature."})")));
  EXPECT_EQ(Await(harness, Call(*harness.Services, "main", "FetchLatestSignature", "{}")),
            Rejected(R"({"Code":"SignatureCooldown","Message":"Please wait a minute before checking the signature again."})"));
  const auto owner = harness.Services->Get<MarketRefresh::RefreshOwner>();
  // A finished command must no longer be counted, whether it succeeded or was refused. A count
  // left behind would keep the owner from becoming idle at close.
  EXPECT_EQ(owner->ActiveJobs(), 1u);  // The scheduler alone.
  const auto lines = harness.Lines();
  std::vector<std::string> added;
  for (std::size_t line = before; line < lines.size(); ++line) added.push_back(lines[line].Level + " " + lines[line].Message);
  // The refused call logs its opening line too, so the cooldown is found after that line is
  // written. Its error line is the reply's message with "Signature update failed." in front.
  EXPECT_EQ(added, (std::vector<std::string>{
                       "Info Checking for the latest loot signature.",
                       "Info You are already using the latest signature.",
                       "Info Checking for the latest loot signature.",
                       "Error Signature update failed. Please wait a minute before checking the signature again."}));
}

// The command counts among the refresh owner's active jobs while it runs, so
// the close waits for it; the close's cancellation ends it, and a closing
// owner refuses the next one.
TEST(Commands, FetchLatestSignatureHoldsTheCloseUntilItEnds) {
  LocalSourceServer::LocalSourceServer server;
  BuiltInWorldSite::ServeBuiltInWorld(server);
  // Holding back the head of the manifest's response stops the command partway through its
  // download, so the test can look at the owner while the command is certainly still running.
  server.Script(std::string(Tracking::HostSettings::ResourceHostBase()) + "/Dravel/Manifest.json", {.HoldHead = true});
  SetupHarness::SetupHarness harness;
  UseLocalResourceHost(harness, server);
  ASSERT_TRUE(harness.Run());
  const auto owner = harness.Services->Get<MarketRefresh::RefreshOwner>();
  const auto running = Call(*harness.Services, "main", "FetchLatestSignature", "{}");
  // The jobs are counted once the server has the request in hand; counting right after the call
  // could come before the command had registered.
  ASSERT_TRUE(server.WaitForHeld(1));
  EXPECT_EQ(owner->ActiveJobs(), 2u);  // The scheduler and the command.
  // Closing comes before cancelling, so that no new job can slip in after the cancellation has
  // gone round.
  owner->BeginClosing();
  owner->CancelRegionJobs();
  // The server is still holding the response at this point, so it is the cancellation that ends
  // the command, not a late answer.
  const auto cancelled = Await(harness, running);
  EXPECT_FALSE(cancelled.first) << cancelled.second;
  EXPECT_NE(cancelled.second.find(R"("Code":"Cancelled")"), std::string::npos) << cancelled.second;
  // The reply can come before the job is counted out, and the scheduler has to end as well, so
  // idleness is polled for up to 20 seconds instead of being checked once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!owner->IsIdle() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(owner->IsIdle());
  // The code is MarketData and not Cancelled: this call is turned away because the owner is
  // closing, whereas the earlier one was stopped while running.
  EXPECT_EQ(Await(harness, Call(*harness.Services, "main", "FetchLatestSignature", "{}")),
            Rejected(R"({"Code":"MarketData","Message":"Application is closing."})"));
  // Lets go of the held response before the harness and then the server are destroyed.
  server.Release();
}

// What the real commands answer is what the page's checks take.
TEST(Commands, TheirRepliesPassThePagesChecks) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  namespace Checks = Frontend::HostChecks;
  const auto snapshot = Await(harness, Call(*harness.Services, "main", "tracking_command", R"({"request":{"Action":"Read"}})"));
  ASSERT_TRUE(snapshot.first) << snapshot.second;
  // The reply text goes to the page's check unchanged, so a field renamed or retyped on one side
  // alone shows up here.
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
  // Refusals have to be readable too: the page's reader must recover the same code and message the
  // command sent.
  EXPECT_EQ(Checks::ReadHostError(refused.second), (Logic::CommandError{"CommandRejected", "HUD access rejected."}));
  const auto capture = Await(harness, Call(*harness.Services, "main", "ReadCaptureNetwork", "{}"));
  // Whether the capture network can be read may depend on the machine, so both outcomes are
  // accepted, provided the page can take the snapshot or the error.
  if (capture.first) {
    const auto capture_checked = Checks::CheckCaptureNetworkSnapshot(capture.second);
    EXPECT_TRUE(capture_checked) << (capture_checked ? "" : capture_checked.error().Message);
  } else {
    EXPECT_TRUE(Checks::ReadHostError(capture.second)) << capture.second;
  }
}

// The saved sessions the report tests open: 16, 17 and 100 loot rows without
// buffs or rate points, and 16 rows with both.
void SaveReportSessions(const std::filesystem::path& data) {
  Tracking::StorageSamples::SessionArchive archive = Tracking::StorageSamples::ArchiveForRevision(1, 0, 1);
  for (const auto& [id, rows, extras] : {std::tuple{"rows-16", 16u, false}, std::tuple{"rows-17", 17u, false},
                                         std::tuple{"rows-100", 100u, false}, std::tuple{"rows-16-full", 16u, true}}) {
    auto record = Tracking::StorageSamples::SampleRecord(id, rows);
    // The sample records come with buffs and rate points, so the plain sessions have them removed;
    // "rows-16" and "rows-16-full" then differ in these extras alone.
    if (!extras) {
      record.Report.SelectedBuffs.clear();
      record.Metadata.SilverPerHourGraph.clear();
    }
    archive.History.push_back(std::move(record));
  }
  // A failed ASSERT leaves this helper but not the test that called it; the test would go on and
  // then fail on sessions it cannot find.
  ASSERT_TRUE(Tracking::SessionStore::SaveSessionArchive({data, Tracking::StoreFiles::kSessionStoreLimits}, archive));
}

TEST(Commands, TheReportWindowIsAsTallAsTheSavedSessionTheWorkerHolds) {
  SetupHarness::SetupHarness harness;
  // Saved before Run and into the folder the harness names as the data directory, so the worker
  // finds the sessions when it starts.
  SaveReportSessions(harness.Folder / "data");
  harness.Fake.Monitors = {{.Name = "DP-1", .FullSize = {2560, 1440}, .WorkSize = {2560, 1400}}};
  ASSERT_TRUE(harness.Run());
  const auto placement = harness.Services->Get<WindowCommands::ReportPlacement>();
  const auto height = [&] { return placement->Height.Lock()->Value(); };
  // The plain heights fit 60 more for each further group of 16 rows: 16 rows make one group (535),
  // 17 make two (595) and 100 make seven (535 + 6 * 60 = 895). Buffs and rate points add 355 to
  // the 16-row report, giving 890.
  for (const auto& [id, expected] : {std::pair{"rows-16", 535.0}, std::pair{"rows-17", 595.0},
                                     std::pair{"rows-100", 895.0}, std::pair{"rows-16-full", 890.0}}) {
    const std::string arguments = std::string(R"({"action":"report","id":")") + id + "\"}";
    EXPECT_EQ(Await(harness, Call(*harness.Services, "main", "window_action", arguments)),
              std::make_pair(true, std::string("null")))
        << id;
    EXPECT_EQ(height(), expected) << id;
    // Settings keeps the values the window was created with, so it stays at 535 + 8 = 543 while
    // later reports reuse the window and change only the placement's height.
    EXPECT_EQ(harness.Fake.Windows.at("report").Settings.Height, 535.0 + 8) << "the window was made for the first";
  }
  EXPECT_EQ(Await(harness, Call(*harness.Services, "main", "window_action", R"({"action":"report","id":"gone"})")),
            Rejected(R"({"Code":"UnknownSession","Message":"Unknown saved session."})"));
  // A refused report must leave the previous one in place: the height and the address below still
  // belong to "rows-16-full".
  EXPECT_EQ(height(), 890.0);
  // Four reports were opened, the first making the window and three more reusing it, which fits
  // the 3 here. The unknown session did not raise the number.
  EXPECT_EQ(harness.Fake.Windows.at("report").Url, "index.html?role=report&id=rows-16-full&presentation=3");
}

TEST(Commands, AnImportedFontIsStoredAndAnnouncedToEveryWindow) {
  SetupHarness::SetupHarness harness;
  ASSERT_TRUE(harness.Run());
  const std::string font = R"({"name":"Imported.ttf","bytes":[0,1,0,0,9,9,9,9,9,9,9,9]})";
  // The reply is the stored font's name as a JSON string, and the next check looks for a file of
  // that name in the data folder.
  EXPECT_EQ(Await(harness, Call(*harness.Services, "main", "ImportUiFont", font)),
            std::make_pair(true, std::string(R"("Imported.ttf")")));
  EXPECT_TRUE(std::filesystem::exists(harness.Folder / "data" / "Assets" / "Fonts" / "Imported.ttf"));
  const auto& events = harness.Fake.Events;
  // The empty label marks an event sent to all windows rather than to one. It is searched for
  // among the events, so others emitted during setup do not matter.
  EXPECT_NE(std::find(events.begin(), events.end(), Platform::FakeShell::EmittedEvent{"", "ui-assets-changed", "null"}),
            events.end());
  // The same valid font is sent again, so the calling window is the one thing that can get it
  // refused.
  EXPECT_EQ(Await(harness, Call(*harness.Services, "spots", "ImportUiFont", font)),
            Rejected(R"({"Code":"UiAssetsUnavailable","Message":"Font import rejected."})"));
  // The arguments are read before the caller is.
  EXPECT_EQ(Await(harness, Call(*harness.Services, "spots", "ImportUiFont", R"({"name":"A.ttf","bytes":"AAEAAA"})")),
            Rejected(R"("invalid args `bytes` for command `ImportUiFont`: invalid type: string \"AAEAAA\", expected a sequence")"));
}

}  // namespace
}  // namespace Desktop::Commands
