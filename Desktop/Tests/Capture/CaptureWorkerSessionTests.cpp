// The capture worker client and session against the stand-in worker
// (build/bin/Capture.exe) as a real child process, with a fake tracking worker.

#include "Desktop/Source/Capture/CaptureWorkerClient.hpp"
#include "Platform/Source/ChildProcess.hpp"
#include "Platform/Source/ScopedFd.hpp"
#include "Platform/Tests/ChildDescriptors.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Worker/FakeTrackingWorker.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>

// GCC 12 takes the moves of a capture event held in a variant for reads of
// uninitialised memory once EventLine's are inlined here (a false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Desktop::CaptureWorkerClient {
namespace {

using namespace Tracking::CaptureProtocol;
using Logic::CommandError;
using Logic::NewCommandError;
using Platform::Runtime::Task;
using Tracking::FakeTrackingWorker::Acknowledging;
using Tracking::FakeTrackingWorker::FakeTrackingWorker;
using Tracking::FakeTrackingWorker::Revocation;

const std::string kRun = "5b0c9a7e-3f21-4d8a-9e64-2c1b7f0d3a95";

std::set<int> ChildPids() {
  std::set<int> pids;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    for (int pid; children >> pid;) pids.insert(pid);
  }
  return pids;
}

bool ProcessExists(int pid) {
  std::error_code error;
  return std::filesystem::exists("/proc/" + std::to_string(pid), error);
}

std::string EventLine(const std::string& run, CaptureEvent event) {
  std::string line;
  WriteCaptureWorkerMessage(CaptureEnvelope{4, run, std::move(event)}, line);
  return line;
}

// A JSON string literal of `text` for a scenario line.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

class CaptureWorkerSessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { Platform::ChildProcess::IgnoreBrokenPipeSignal(); }

  std::shared_ptr<CaptureWorkerClient> Start(const std::vector<std::string>& scenario,
                                             Acknowledging mode = Acknowledging::AtOnce) {
    std::ofstream file(scenario_);
    for (const auto& line : scenario) file << line << "\n";
    file.close();
    fake_ = std::make_shared<FakeTrackingWorker>(mode);
    launch_.ExtraEnvironment = {{"CAPTURE_REPLAY_SCENARIO", scenario_.string()}};
    const std::set<int> before = ChildPids();
    auto client = StartCaptureWorker(runtime_, fake_, [this](const CommandError& error) {
      std::lock_guard lock(mutex_);
      ended_.push_back(error);
      if (ended_.size() == 1) ended_signal_.set_value();
    }, launch_);
    EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().Message);
    for (int pid : ChildPids())
      if (!before.count(pid)) worker_pid_ = pid;
    return client ? *client : nullptr;
  }

  CaptureAnswer Submit(const std::shared_ptr<CaptureWorkerClient>& client, CaptureCommand command) {
    return runtime_.BlockOn(SubmitCaptureRequest(client, std::move(command)));
  }
  void Stop(const std::shared_ptr<CaptureWorkerClient>& client) {
    runtime_.BlockOn(StopCaptureWorkerClient(client));
  }
  // The session's end error as given to the end callback.
  CommandError WaitForEnd() {
    EXPECT_EQ(ended_future_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::lock_guard lock(mutex_);
    return ended_.empty() ? CommandError{} : ended_.front();
  }
  std::vector<CommandError> Ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // Waits (bounded) until the worker process is gone: killed or exited, and reaped.
  bool WorkerGone() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ProcessExists(worker_pid_)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{.Workers = 4, .BlockingThreads = 1}};
  Platform::TestFolder::TestFolder folder_;  // A folder of this process's own: the scenario's name is its alone.
  std::filesystem::path scenario_ = folder_ / "scenario.jsonl";
  CaptureWorkerLaunch launch_;
  std::shared_ptr<FakeTrackingWorker> fake_;
  int worker_pid_ = -1;
  std::mutex mutex_;
  std::vector<CommandError> ended_;
  std::promise<void> ended_signal_;
  std::future<void> ended_future_ = ended_signal_.get_future();
};

TEST_F(CaptureWorkerSessionTest, LocatesTheWorkerBesideTheExecutable) {
  auto path = LocateCaptureExecutable();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "Capture.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST_F(CaptureWorkerSessionTest, AnswersRequestsAndIgnoresARepliedIdThatIsNotPending) {
  auto client = Start({R"({"Action":"Raw","Line":"{\"Message\":\"Reply\",\"Reply\":{\"Version\":4,\"RequestId\":\"99\",\"Result\":{\"Outcome\":\"Acknowledged\"}}}"})"});
  auto adapters = Submit(client, ListAdaptersCommand{});
  ASSERT_TRUE(adapters) << adapters.error().Message;
  ASSERT_TRUE(std::holds_alternative<AdaptersResult>(*adapters));
  EXPECT_EQ(std::get<AdaptersResult>(*adapters).Adapters.size(), 2u);
  auto signature = Submit(client, ReadSignatureCommand{});
  ASSERT_TRUE(signature) << signature.error().Message;
  ASSERT_TRUE(std::holds_alternative<SignatureResult>(*signature));
  EXPECT_GE(std::get<SignatureResult>(*signature).Version, 1u);
  auto probe = Submit(client, ProbeAdapterCommand{false});
  ASSERT_TRUE(probe && std::holds_alternative<ProbeResult>(*probe));
  Stop(client);
  EXPECT_TRUE(Ended().empty());  // A stop calls no end callback.
  EXPECT_TRUE(WorkerGone());
  EXPECT_EQ(Submit(client, ListAdaptersCommand{}).error(),
            NewCommandError("CaptureStopped", "Capture worker has stopped."));
}

TEST_F(CaptureWorkerSessionTest, MatchesRepliesInAnyOrder) {
  auto client = Start({R"({"Action":"Replies","Mode":"Reverse"})"});
  auto first = std::async(std::launch::async, [&] { return Submit(client, ListAdaptersCommand{}); });
  auto second = std::async(std::launch::async, [&] { return Submit(client, ReadSignatureCommand{}); });
  auto adapters = first.get();
  auto signature = second.get();
  ASSERT_TRUE(adapters && signature);
  EXPECT_TRUE(std::holds_alternative<AdaptersResult>(*adapters));
  EXPECT_TRUE(std::holds_alternative<SignatureResult>(*signature));
  Stop(client);
}

TEST_F(CaptureWorkerSessionTest, AReplyOfTheWrongOutcomeEndsTheSession) {
  auto client = Start({R"({"Action":"Replies","Mode":"Mismatch"})"});
  const CommandError mismatch = NewCommandError("CaptureReply", "Capture reply does not match its request.");
  EXPECT_EQ(Submit(client, ReadSignatureCommand{}).error(), mismatch);
  EXPECT_EQ(WaitForEnd(), mismatch);
  EXPECT_TRUE(WorkerGone());
  EXPECT_TRUE(client->IsStopped());
}

TEST_F(CaptureWorkerSessionTest, EventsOfTheAdmittedRunReachTheTrackerOneAtATime) {
  auto client = Start({
      R"({"Action":"Pickup","Entries":[{"ItemId":101,"Quantity":"2"}]})",
      R"({"Action":"Raw","Line":)" + Quoted(EventLine("another-run", ReadyEvent{})) + "}",
      R"({"Action":"Pickup","Entries":[{"ItemId":102,"Quantity":"1"}],"Repeat":2})",
  });
  fake_->Admit(kRun);
  auto started = Submit(client, StartCommand{kRun, "eth0", false});
  ASSERT_TRUE(started && std::holds_alternative<AcknowledgedResult>(*started));
  ASSERT_TRUE(fake_->WaitForDelivered(4, std::chrono::seconds(10)));  // Ready and three pickups.
  EXPECT_EQ(fake_->AppliedSequences(), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(fake_->MaxInFlight(), 1u);
  for (const auto& envelope : fake_->Applied()) EXPECT_EQ(envelope.RunId, kRun);
  auto stopped = Submit(client, StopCommand{kRun});
  ASSERT_TRUE(stopped && std::holds_alternative<AcknowledgedResult>(*stopped));
  Stop(client);
  EXPECT_TRUE(fake_->Revocations().empty());  // A stop revokes nothing.
  EXPECT_TRUE(Ended().empty());
}

struct EndCase {
  const char* Name;
  std::vector<std::string> Scenario;  // after the run has started
  CommandError Error;
  bool Permanent;
};

TEST_F(CaptureWorkerSessionTest, ALinkFailureRevokesTheStartedRun) {
  const std::vector<EndCase> cases = {
      {"exit", {R"({"Action":"Exit","Code":0})"},
       NewCommandError("CaptureExited", "Capture worker exited. Check the Npcap runtime and worker installation."), false},
      {"garbage", {R"({"Action":"Raw","Line":"garbage"})"}, NewCommandError("CaptureMessage", "Invalid capture message."), true},
      {"cut off", {R"({"Action":"Raw","Line":"{\"Message\"","LineFeed":false})", R"({"Action":"Exit","Code":0})"},
       NewCommandError("CaptureTruncated", "Capture output ended with an incomplete or invalid message."), true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    ended_.clear();
    ended_signal_ = std::promise<void>();
    ended_future_ = ended_signal_.get_future();
    std::vector<std::string> scenario = {R"({"Action":"Pickup","Entries":[{"ItemId":1,"Quantity":"1"}]})"};
    scenario.insert(scenario.end(), row.Scenario.begin(), row.Scenario.end());
    auto client = Start(scenario);
    fake_->Admit(kRun);
    Logic::IgnoreError(Submit(client, StartCommand{kRun, "eth0", false}),
                       "the reply may share a chunk with the fault and then never arrive");
    EXPECT_EQ(WaitForEnd(), row.Error);
    EXPECT_EQ(fake_->Revocations(), (std::vector<Revocation>{{kRun, row.Error, row.Permanent}}));
    EXPECT_TRUE(WorkerGone());
  }
}

TEST_F(CaptureWorkerSessionTest, TheFirstRequestOfAWorkerIsNumberedOne) {
  auto client = Start({R"({"Action":"Replies","Mode":"Ignore"})",
                       R"({"Action":"Raw","AfterRequests":1,"Line":"{\"Message\":\"Reply\",\"Reply\":{\"Version\":4,\"RequestId\":\"1\",\"Result\":{\"Outcome\":\"Adapters\",\"Adapters\":[]}}}"})"});
  auto answer = Submit(client, ListAdaptersCommand{});
  ASSERT_TRUE(answer) << answer.error().Message;
  EXPECT_EQ(*answer, CaptureResult(AdaptersResult{}));
  Stop(client);
}

// Which run a later link failure revokes, after the replies to Start and Stop.
TEST_F(CaptureWorkerSessionTest, StartAndStopRepliesDecideTheRunALaterFailureRevokes) {
  struct Case {
    const char* Name;
    std::vector<std::string> Scenario;
    std::vector<CaptureCommand> Requests;
    bool Revoked;
  };
  const std::string garbage = R"({"Action":"Raw","Line":"garbage","AfterRequests":)";
  const std::vector<Case> cases = {
      {"a failed start", {R"({"Action":"Replies","Mode":"Fail"})", garbage + "2}"},
       {StartCommand{kRun, "eth0", false}}, false},
      {"a stop of the run", {garbage + "3}"}, {StartCommand{kRun, "eth0", false}, StopCommand{kRun}}, false},
      {"a stop of another run", {garbage + "3}"}, {StartCommand{kRun, "eth0", false}, StopCommand{"other"}}, true},
      {"an acknowledged start", {garbage + "2}"}, {StartCommand{kRun, "eth0", false}}, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    ended_.clear();
    ended_signal_ = std::promise<void>();
    ended_future_ = ended_signal_.get_future();
    auto client = Start(row.Scenario);
    fake_->Admit(kRun);
    for (const auto& request : row.Requests) EXPECT_TRUE(Submit(client, request));
    Logic::IgnoreError(Submit(client, ListAdaptersCommand{}), "its reply may be lost with the garbage");
    EXPECT_EQ(WaitForEnd(), NewCommandError("CaptureMessage", "Invalid capture message."));
    EXPECT_EQ(fake_->Revocations().size(), row.Revoked ? 1u : 0u);
  }
}

TEST_F(CaptureWorkerSessionTest, NoReplyWithinTheLimitTimesOut) {
  auto clock = std::make_shared<Platform::Runtime::FakeClock>();
  launch_.DeadlineClock = clock;
  auto client = Start({R"({"Action":"Replies","Mode":"Ignore"})"});
  auto answer = std::async(std::launch::async, [&] { return Submit(client, ListAdaptersCommand{}); });
  while (answer.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready) clock->Advance(std::chrono::seconds(1));
  const CommandError timeout = NewCommandError("CaptureTimeout", "Capture command timed out. Restart capture.");
  EXPECT_EQ(answer.get().error(), timeout);
  EXPECT_EQ(WaitForEnd(), timeout);
}

// The worker ignores the shutdown line and the end of its input: it is
// killed after the exit wait and reaped; nothing of it stays behind.
TEST_F(CaptureWorkerSessionTest, AWorkerThatIgnoresTheShutdownIsKilled) {
  auto client = Start({R"({"Action":"Hang"})"});
  const int pid = worker_pid_;
  ASSERT_GT(pid, 0);
  const auto held = Platform::Testing::DescriptorsForChild(pid);
  Stop(client);
  EXPECT_FALSE(ProcessExists(pid));
  EXPECT_EQ(held.size(), 4u);  // Our ends of its three pipes, and its pidfd.
  EXPECT_EQ(Platform::Testing::StillOpen(held), std::set<std::string>{});
}

// Fills the worker's standard input pipe up to its last byte, through the
// worker's own end of it (the pipe opened again by its /proc name).
void FillInputPipe(int pid) {
  const Platform::ScopedFd::ScopedFd pipe(
      ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(pipe.Get(), 0);
  const std::string filler(4096, ' ');
  for (;;) {
    const ssize_t written = ::write(pipe.Get(), filler.data(), filler.size());
    if (written > 0) continue;
    ASSERT_TRUE(written < 0 && errno == EAGAIN) << errno;
    break;
  }
  // Pages may still have room for less than the filler: fill them byte by byte.
  while (::write(pipe.Get(), " ", 1) == 1) {
  }
}

// A worker that never reads its input, with the pipe full, holds up the line
// of a new request; the stop that arrives meanwhile ends the session as a
// failed pipe (the run revoked, the end callback called), and the worker,
// which sees neither the shutdown nor the end of input, is killed and
// reaped with every pipe closed.
TEST_F(CaptureWorkerSessionTest, AStopWhileARequestLineIsWrittenFailsThePipe) {
  std::promise<void> blocked;
  std::future<void> write_blocked = blocked.get_future();
  std::atomic<int> waits{0};
  launch_.RequestLineWaiting = [&] {
    if (waits.fetch_add(1) == 0) blocked.set_value();
  };
  auto client = Start({R"({"Action":"IgnoreInput"})"});
  const int pid = worker_pid_;
  ASSERT_GT(pid, 0);
  const auto held = Platform::Testing::DescriptorsForChild(pid);
  EXPECT_EQ(held.size(), 4u);  // Our ends of its three pipes, and its pidfd.
  fake_->Admit(kRun);
  FillInputPipe(pid);
  if (HasFatalFailure()) return Stop(client);

  auto started = std::async(std::launch::async, [&] { return Submit(client, StartCommand{kRun, "eth0", false}); });
  // The Start is registered and its line's write is held up by the full pipe.
  EXPECT_EQ(write_blocked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  Stop(client);

  const CommandError pipe = NewCommandError("CapturePipe", "Capture command pipe failed or timed out.");
  EXPECT_EQ(started.get().error(), pipe);
  EXPECT_EQ(WaitForEnd(), pipe);
  EXPECT_EQ(Ended().size(), 1u);
  EXPECT_EQ(fake_->Revocations(), (std::vector<Revocation>{{kRun, pipe, false}}));
  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(ProcessExists(pid));
  EXPECT_EQ(Platform::Testing::StillOpen(held), std::set<std::string>{});
}

TEST_F(CaptureWorkerSessionTest, ASessionStuckOnAnAcknowledgementIsCancelled) {
  auto client = Start({R"({"Action":"Pickup","Entries":[{"ItemId":1,"Quantity":"1"}]})"}, Acknowledging::Never);
  const int pid = worker_pid_;
  ASSERT_GT(pid, 0);
  const auto held = Platform::Testing::DescriptorsForChild(pid);
  EXPECT_EQ(held.size(), 4u);  // Our ends of its three pipes, and its pidfd.
  fake_->Admit(kRun);
  ASSERT_TRUE(Submit(client, StartCommand{kRun, "eth0", false}));
  ASSERT_TRUE(fake_->WaitForDelivered(1, std::chrono::seconds(10)));
  auto waiting = std::async(std::launch::async, [&] { return Submit(client, ListAdaptersCommand{}); });
  Stop(client);  // Waits 3 s, then cancels the session.
  EXPECT_EQ(waiting.get().error(), NewCommandError("CaptureStopped", "Capture worker has stopped."));
  EXPECT_FALSE(ProcessExists(pid));
  EXPECT_TRUE(Ended().empty());
  EXPECT_TRUE(fake_->Revocations().empty());
  // The stop has ended the pipe readers too: no pipe of the killed worker is left.
  EXPECT_EQ(Platform::Testing::StillOpen(held), std::set<std::string>{});
}

TEST_F(CaptureWorkerSessionTest, ANinthOutstandingRequestIsRefusedAtOnce) {
  auto client = Start({R"({"Action":"Replies","Mode":"Ignore"})"});
  std::vector<Platform::Runtime::TaskHandle> waiting;
  for (int i = 0; i < 8; ++i)
    waiting.push_back(runtime_.Spawn([](std::shared_ptr<CaptureWorkerClient> client) -> Task<void> {
      Logic::IgnoreError(co_await SubmitCaptureRequest(client, ListAdaptersCommand{}),
                         "these requests only hold the places; no reply comes");
    }(client)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (client->OutstandingRequests() < 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(Submit(client, ListAdaptersCommand{}).error(),
            NewCommandError("CaptureBusy", "Too many pending capture requests."));
  // Two stops at once: the second waits for the first and finds nothing left to do.
  auto first = std::async(std::launch::async, [&] { Stop(client); });
  Stop(client);
  first.get();
  for (auto& task : waiting) task.BlockingJoin();
  EXPECT_EQ(client->OutstandingRequests(), 0u);
}

TEST_F(CaptureWorkerSessionTest, TheSlotKeepsOneLiveClientAndRefusesWhileClosing) {
  CaptureClientSlot slot;
  fake_ = std::make_shared<FakeTrackingWorker>();
  auto ensure = [&] { return runtime_.BlockOn(EnsureCaptureWorkerClient(runtime_, slot, fake_, nullptr)); };
  auto first = ensure();
  ASSERT_TRUE(first);
  auto again = ensure();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  Stop(*first);
  auto replaced = ensure();
  ASSERT_TRUE(replaced);
  EXPECT_NE(*replaced, *first);
  slot.Closing = true;
  EXPECT_EQ(ensure().error(), NewCommandError("CaptureStopped", "Application is closing."));
  Stop(*replaced);
}

// Requests, output and ticks all at once: every request is answered once and
// every pickup applied once, in order.
TEST_F(CaptureWorkerSessionTest, AFloodAnswersEveryRequestAndHandlesEveryMessageOnce) {
  constexpr uint64_t kPickups = 20000;
  // The replies wait behind the flood in the worker's output; on a loaded
  // machine that takes longer than the reply deadline, which has its own test.
  // Here the session's clock stands still, so no request can time out.
  launch_.DeadlineClock = std::make_shared<Platform::Runtime::FakeClock>();
  auto client = Start({R"({"Action":"Pickup","Entries":[{"ItemId":7,"Quantity":"1"}],"Repeat":20000})"});
  fake_->Admit(kRun);
  ASSERT_TRUE(Submit(client, StartCommand{kRun, "eth0", false}));
  // How many of a caller's requests were answered, and the first refusal.
  struct Answered {
    int Count = 0;
    std::string FirstRefusal;
  };
  std::vector<std::future<Answered>> callers;
  for (int caller = 0; caller < 6; ++caller)
    callers.push_back(std::async(std::launch::async, [&] {
      Answered answered;
      for (int i = 0; i < 150; ++i) {
        auto answer = Submit(client, i % 2 ? CaptureCommand(ListAdaptersCommand{}) : CaptureCommand(ReadSignatureCommand{}));
        if (answer && !std::holds_alternative<FailureResult>(*answer)) ++answered.Count;
        else if (answered.FirstRefusal.empty())
          answered.FirstRefusal = answer ? std::get<FailureResult>(*answer).Detail : answer.error().Message;
      }
      return answered;
    }));
  for (auto& caller : callers) {
    const Answered answered = caller.get();
    EXPECT_EQ(answered.Count, 150) << answered.FirstRefusal;
  }
  ASSERT_TRUE(fake_->WaitForDelivered(kPickups + 1, std::chrono::seconds(60)));
  const auto sequences = fake_->AppliedSequences();
  ASSERT_EQ(sequences.size(), kPickups);
  for (uint64_t i = 0; i < kPickups; ++i) ASSERT_EQ(sequences[i], i + 1);
  EXPECT_EQ(fake_->MaxInFlight(), 1u);  // Each acknowledgement awaited before the next event.
  Stop(client);
}

}  // namespace
}  // namespace Desktop::CaptureWorkerClient
