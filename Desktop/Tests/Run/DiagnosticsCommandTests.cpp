// Diagnostics: the RunDiagnostics command over the set-up services (the real
// tracking worker on a temporary folder, the capture owner with the stand-in
// worker), and over a tracking worker handle whose queue the test serves by
// hand where a queue must be full or a reply dropped.

#include "Desktop/Source/Commands/Diagnostics.hpp"

#include "Desktop/Tests/Run/SetupHarness.hpp"
#include "Platform/Source/FakeFileCalls.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <stdexcept>

namespace Desktop::Diagnostics {
namespace {

namespace M = Tracking::WorkerMessages;
using Logic::Expected;
using Platform::Channels::MakeOneShot;
using Platform::Channels::OneShotSender;
using Tracking::Worker::TrackingWorker;

// The command logs this line before its checks. A run refused for its window label does not log
// even this, and a run that fails partway leaves it as the only new entry, so the tests compare
// against it to tell how far a run got.
constexpr std::string_view kOpening = "Info Checking app files and connection.";

// Works on a snapshot of the log, so entries added later do not show. `from` skips the entries
// written before the step under test; a value at or past the end gives an empty list.
std::vector<std::string> LinesOf(const ActivityLog::ActivityLog& log, size_t from = 0) {
  std::vector<std::string> lines;
  const auto entries = log.SnapshotActivityLog();
  for (size_t i = from; i < entries.size(); ++i) lines.push_back(entries[i].Level + " " + entries[i].Message);
  return lines;
}

// The opening line, then one line per check in report order.
std::vector<std::string> ExpectedLines(const DiagnosticsReport& report) {
  // The level follows from Passed, so a failed check named "WebView2" with the detail "Runtime
  // version unavailable." must appear as "Error WebView2: Runtime version unavailable.".
  std::vector<std::string> lines{std::string(kOpening)};
  for (const auto& check : report.Checks)
    lines.push_back(std::string(check.Passed ? "Info " : "Error ") + check.Name + ": " + check.Detail);
  return lines;
}

// A probe that finds no version, so the first check fails with the same fixed text on any machine
// that runs the tests.
std::optional<std::string> NoWebView() { return std::nullopt; }

using Outcome = Platform::Channels::OneShotReceiver<Expected<DiagnosticsReport>>;

// Starts the command from "main" as a task; its result arrives on the receiver.
Outcome SpawnDiagnostics(Platform::Runtime::Runtime& runtime, DiagnosticsServices services) {
  auto [done, result] = MakeOneShot<Expected<DiagnosticsReport>>();
  // The services and the sender are parameters, not captures: a coroutine keeps its parameters in
  // its own frame, while captures would live in `body`, which is gone once this function returns
  // and the task may still be running.
  auto body = [](DiagnosticsServices s, OneShotSender<Expected<DiagnosticsReport>> reply) -> Platform::Runtime::Task<void> {
    reply.Send(co_await RunDiagnostics(std::move(s), "main"));
  };
  runtime.Spawn(body(std::move(services), std::move(done)));
  // `result` is a structured binding, which a return statement does not move implicitly, so the
  // move is spelled out.
  return std::move(result);
}

class DiagnosticsCommandTest : public ::testing::Test {
 protected:
  DiagnosticsCommandTest() {
    ::unsetenv("SystemRoot");
    // A fatal assertion cannot be used in a constructor, so a failed set-up is only recorded here
    // and the test body still runs.
    EXPECT_TRUE(harness_.Run());
    // The tracker's first publish writes its own status line; let it come first.
    EXPECT_TRUE(Send(Tracking::Requests::Read{}));
  }
  DiagnosticsServices Services() {
    // The services and the data folder exist only after the harness has run, so call this from a
    // test body. Each call builds a new struct over the same shared owners, which lets a test
    // replace a probe without touching another run.
    Services::SharedServices& services = *harness_.Services;
    DiagnosticsServices diagnostics{
        .Runtime = &services.Runtime(),
        .Worker = services.Get<TrackingWorker>(),
        .Network = services.Get<CaptureNetwork::CaptureNetworkOwner>(),
        .DataFolder = services.Get<Setup::DataDirectoryState>()->Path,
        .Log = services.Get<ActivityLog::ActivityLog>(),
        .ApplicationVersion = "0.3.10",
    };
    diagnostics.Probes.WebViewVersion = NoWebView;
    return diagnostics;
  }
  // Blocks the test thread until the command ends. A test that must act while the command is under
  // way uses SpawnDiagnostics instead.
  Expected<DiagnosticsReport> Run(DiagnosticsServices services) {
    return harness_.Services->Runtime().BlockOn(RunDiagnostics(std::move(services), "main"));
  }
  Expected<M::TrackingSnapshot> Send(Tracking::Requests::CommandRequest request) {
    return harness_.Services->Runtime().BlockOn(harness_.Services->Get<TrackingWorker>()->SendTrackingCommand(std::move(request)));
  }
  size_t LineCount() const { return harness_.Lines().size(); }
  std::vector<std::string> LinesFrom(size_t from) const {
    return LinesOf(*harness_.Services->Get<ActivityLog::ActivityLog>(), from);
  }

  SetupHarness::SetupHarness harness_;
};

TEST_F(DiagnosticsCommandTest, FromMainEachCheckIsLoggedInReportOrder) {
  // Set-up has already written lines, so the comparison starts at this count and not at zero.
  const size_t before = LineCount();
  const auto report = Run(Services());
  ASSERT_TRUE(report) << report.error().Message;
  // The count is asserted because the fixed indexes below, up to 9, would otherwise read past the
  // end.
  ASSERT_EQ(report->Checks.size(), kCheckCount);
  EXPECT_EQ(LinesFrom(before), ExpectedLines(*report));
  EXPECT_EQ(LinesFrom(before)[1], "Error WebView2: Runtime version unavailable.");
  EXPECT_EQ(report->Checks[1], (DiagnosticCheck{"Application data", true, "Writable."}));
  EXPECT_EQ(report->Checks[9], (DiagnosticCheck{"Capture status", true, "Capture phase: Idle; session phase: Idle."}));
}

TEST_F(DiagnosticsCommandTest, OtherWindowsAreRefusedAndNothingIsLogged) {
  const size_t before = LineCount();
  // "Main" differs from the accepted label only in case, which shows that the comparison is exact.
  for (const char* label : {"report", "hud", "Main"}) {
    const auto refused = harness_.Services->Runtime().BlockOn(RunDiagnostics(Services(), label));
    ASSERT_FALSE(refused) << label;
    EXPECT_EQ(refused.error(), Logic::NewCommandError("CommandRejected", "Capture settings are restricted to the main window."));
  }
  EXPECT_EQ(LineCount(), before);
}

TEST_F(DiagnosticsCommandTest, ARunDuringACloseIsStillAnswered) {
  auto worker = harness_.Services->Get<TrackingWorker>();
  // The close is begun before the run and cancelled after it, so the whole run falls inside it.
  // The cancel comes before the assertions, since a failed one returns early and would leave the
  // worker closing during teardown.
  worker->BeginApplicationClose();
  const auto report = Run(Services());
  worker->CancelApplicationClose();
  ASSERT_TRUE(report) << report.error().Message;
  EXPECT_EQ(report->Checks.size(), kCheckCount);
}

TEST_F(DiagnosticsCommandTest, ACaptureErrorOfTheEngineFailsTheLastRowWhileRunning) {
  namespace R = Tracking::Requests;
  ASSERT_TRUE(Send(R::Start{}));
  auto worker = harness_.Services->Get<TrackingWorker>();
  auto run_reply = worker->RequestCaptureRun(true);
  ASSERT_TRUE(run_reply);
  // There are two layers to check: whether a reply arrived at all, and whether that reply holds a
  // run. The run's id is needed to revoke exactly this run.
  const auto run = run_reply->BlockingReceive();
  ASSERT_TRUE(run && *run);
  worker->RevokeCaptureRun((*run)->RunId, Logic::NewCommandError("CaptureAdapter", "The adapter went away."), true);
  ASSERT_TRUE(Send(R::Read{}));  // The worker takes the revocation at its next turn.
  const auto restarted = Send(R::Start{});
  ASSERT_TRUE(restarted);
  // The error row is expected of a running session, so the phase is made certain first. An idle
  // session without an error passes the same check with its two phases as the detail.
  ASSERT_EQ(restarted->Phase, Tracking::SnapshotRecords::TrackingPhase::Running);

  const auto report = Run(Services());
  ASSERT_TRUE(report) << report.error().Message;
  EXPECT_EQ(report->Checks[9], (DiagnosticCheck{"Capture status", false, "The adapter went away."}));
}

TEST_F(DiagnosticsCommandTest, AThrowingCheckTaskEndsTheCommandAfterTheOpeningLine) {
  const size_t before = LineCount();
  DiagnosticsServices services = Services();
  // The exception must come back as the command's error and not escape through BlockOn. No check
  // row is logged, not even for checks that could have finished.
  services.Probes.WebViewVersion = []() -> std::optional<std::string> { throw std::runtime_error("gone"); };
  const auto report = Run(std::move(services));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), Logic::NewCommandError("DiagnosticsUnavailable", "Runtime checks could not complete."));
  EXPECT_EQ(LinesFrom(before), std::vector<std::string>{std::string(kOpening)});
}

TEST_F(DiagnosticsCommandTest, TwoOverlappingRunsUseTheirOwnProbes) {
  DiagnosticsServices services = Services();
  auto files = std::make_shared<Platform::FileCalls::FakeFileCalls>();
  // Neither run gets past its probe's creation until both have created one.
  std::latch both_created(2);
  // Each creation blocks its thread until the other has happened, so both probe files exist at
  // once. This needs the two runs on different threads: on a single one the first wait would never
  // end.
  files->AfterCreate = [&both_created](const std::filesystem::path&) { both_created.arrive_and_wait(); };
  services.Probes.Files = files;
  Platform::Runtime::Runtime& runtime = harness_.Services->Runtime();
  // The services are copied into each run, but the copies share the one fake, which therefore
  // records the files of both.
  Outcome first = SpawnDiagnostics(runtime, services);
  Outcome second = SpawnDiagnostics(runtime, services);
  // Both results are received before any assertion can return, because the callback refers to the
  // latch on this stack frame.
  const auto first_report = first.BlockingReceive();
  const auto second_report = second.BlockingReceive();
  for (const auto& report : {first_report, second_report}) {
    ASSERT_TRUE(report && *report);
    EXPECT_EQ((**report).Checks[1], (DiagnosticCheck{"Application data", true, "Writable."}));
  }
  const auto created = files->Created();
  const auto removed = files->Removed();
  ASSERT_EQ(created.size(), 2u);
  // With a shared name one run could remove the file the other was still using. The sets then show
  // that each created file was removed, in whatever order.
  EXPECT_NE(created[0], created[1]);
  EXPECT_EQ(std::set(created.begin(), created.end()), std::set(removed.begin(), removed.end()));
}

// ---- A hand-served worker queue ----

// A tracking worker handle over a queue that the test thread serves, and a
// second sender to fill it.
class HandServedWorker {
 public:
  explicit HandServedWorker(size_t capacity) {
    auto [sender, receiver] = Platform::Channels::MakeBounded<M::WorkerMessage>(capacity);
    // The sender is copied before it is moved into the worker below; the other order would leave
    // the filler with a moved-from sender.
    filler_.emplace(sender);
    Worker = std::make_shared<TrackingWorker>(std::move(sender), std::make_shared<Tracking::WorkerGate::WorkerGate>());
    inbox_.emplace(std::move(receiver));
  }
  void FillQueue() {
    // One message is added, so the queue is full afterwards only if a single slot was free, as in
    // an empty queue of capacity 1. The barrier's receiver is dropped at once, as nobody waits for
    // it.
    M::WorkerMessage barrier = M::WorkerBarrier{MakeOneShot<bool>().first};
    ASSERT_EQ(filler_->TrySend(std::move(barrier)), Platform::Channels::SendStatus::Sent);
  }
  // Blocks until the command has queued a message. The filler's sender keeps the channel open
  // meanwhile.
  M::WorkerMessage Next() { return *inbox_->BlockingReceive(); }

  std::shared_ptr<TrackingWorker> Worker;

 private:
  std::optional<Platform::Channels::BoundedSender<M::WorkerMessage>> filler_;
  std::optional<Platform::Channels::BoundedReceiver<M::WorkerMessage>> inbox_;
};

class HandServedDiagnosticsTest : public ::testing::Test {
 protected:
  Outcome Start(HandServedWorker& worker) {
    return SpawnDiagnostics(runtime_, DiagnosticsServices{.Runtime = &runtime_,
                                                          .Worker = worker.Worker,
                                                          .Network = owner_,
                                                          .DataFolder = folder_ / "data",
                                                          .Log = log_,
                                                          .ApplicationVersion = "0.3.10"});
  }
  static void AnswerRead(M::WorkerMessage message) {
    auto* command = std::get_if<M::FrontEndCommand>(&message);
    // The command's first message must be the tracker read; anything else fails here. The empty
    // snapshot is enough to let it go on to the capture status.
    ASSERT_NE(command, nullptr);
    command->Reply.Send(M::TrackingSnapshot{});
  }
  void ExpectFailure(Outcome& result, const Logic::CommandError& error) {
    const auto report = result.BlockingReceive();
    // The outer layer says that the task sent a result, the inner one that this result is an
    // error. The log belongs to this test alone, so it is compared from its first entry.
    ASSERT_TRUE(report);
    ASSERT_FALSE(*report);
    EXPECT_EQ(report->error(), error);
    EXPECT_EQ(LinesOf(*log_), std::vector<std::string>{std::string(kOpening)});
  }

  Platform::TestFolder::TestFolder folder_;
  std::shared_ptr<ActivityLog::ActivityLog> log_ =
      std::make_shared<ActivityLog::ActivityLog>([](const ActivityLog::ActivityEntry&) {});
  // It waits for the command's task before the fields above go.
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  // The command fails before it reads the capture status, so no operation
  // ever asks this owner for its tracker.
  CaptureNetwork::OwnerHandle owner_ = CaptureNetwork::CreateCaptureNetworkOwner(runtime_, nullptr, nullptr);
};

TEST_F(HandServedDiagnosticsTest, AFullTrackerQueueIsBusy) {
  HandServedWorker worker(1);
  // The queue is filled before the command starts and is never served, so its very first send
  // finds no slot.
  worker.FillQueue();
  auto result = Start(worker);
  ExpectFailure(result, Logic::NewCommandError("Busy", "The backend is busy. Try again shortly."));
}

TEST_F(HandServedDiagnosticsTest, AStatusQueryThatCannotBeQueuedIsCaptureBusy) {
  HandServedWorker worker(1);
  auto result = Start(worker);
  // Taking the read out frees the only slot, while the command still waits for its answer. The
  // filler can thus claim the slot before AnswerRead lets the command send its status query.
  M::WorkerMessage read = worker.Next();
  worker.FillQueue();  // Full again before the command asks for the capture status.
  AnswerRead(std::move(read));
  ExpectFailure(result, Logic::NewCommandError("CaptureBusy", "Capture owner is unavailable."));
}

TEST_F(HandServedDiagnosticsTest, ADroppedStatusQueryIsDiagnosticsUnavailable) {
  HandServedWorker worker(2);
  auto result = Start(worker);
  AnswerRead(worker.Next());
  {
    // Here the query was queued, and its reply sender is destroyed with it at the end of the
    // scope. The command reports this differently from a query that found no room, which is
    // CaptureBusy.
    M::WorkerMessage query = worker.Next();
    ASSERT_TRUE(std::holds_alternative<M::CaptureStatusQuery>(query));
  }  // Dropped unanswered.
  ExpectFailure(result, Logic::NewCommandError("DiagnosticsUnavailable", "Capture status could not be read."));
}

}  // namespace
}  // namespace Desktop::Diagnostics
