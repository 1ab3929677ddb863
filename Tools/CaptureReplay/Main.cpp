// Capture.exe, the stand-in capture worker: speaks the capture worker
// protocol on its standard streams and replays a scenario (see README.md).

#include "Tracking/Source/Capture/LootSignatureFile.hpp"
#include "Platform/Source/Heap.hpp"
#include "Tools/CaptureReplay/Scenario.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace Tracking::CaptureProtocol;
using Tools::Scenario::Action;
using Tools::Scenario::ActionKind;
using Tools::Scenario::ReplyMode;
using Clock = std::chrono::steady_clock;

// Plays a capture worker over standard input and output: main loads a scenario or builds the demo,
// and Worker runs it until the process ends. A detached thread queues request lines in InputLines;
// the main thread alone takes them out, answers them and writes output. Worker::Run alternates
// between answering the queued requests, playing the timeline actions that are due, and sleeping
// until a line or the next action. Both sides meet in the current run: a Start request opens it,
// scripted events wait for it, and a Stopped event closes it.
constexpr size_t kMaxSignatureBytes = Tracking::LootSignatureFile::kMaximumBytes;

// Gives nothing for a file that cannot be opened or exceeds kMaxSignatureBytes; an empty file
// gives an empty string. The gcount test keeps the last, short block: of 5000 bytes, the first
// read takes 4096, the second fails yet leaves 904 to append, and the third leaves 0 and ends the
// loop.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(file.gcount()));
    if (bytes.size() > kMaxSignatureBytes) return std::nullopt;
  }
  return bytes;
}

// Standard input, read line by line on its own thread once started.
class InputLines {
 public:
  // The detached thread keeps using this object, so it must live until the process ends;
  // Worker::Run sees to that by leaving through Exit instead of returning.
  void Start() {
    std::thread([this] {
      std::string line;
      while (std::getline(std::cin, line)) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_one();
      }
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_one();
    }).detach();  // It blocks in getline until input ends; the process exits around it.
  }

  // Waits until a line is there, input has ended, or `until`.
  void WaitUntil(std::optional<Clock::time_point> until) {
    // Both conditions are tested under the lock, so a line queued just before the wait is not
    // missed. Without `until`, only input or its end wakes the caller.
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !lines_.empty() || ended_; };
    if (until) changed_.wait_until(lock, *until, ready);
    else changed_.wait(lock, ready);
  }
  std::optional<std::string> Take() {
    std::lock_guard lock(mutex_);
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  // True only once the queue is drained as well, so requests sent just before the input closed are
  // still answered.
  bool Ended() {
    std::lock_guard lock(mutex_);
    return ended_ && lines_.empty();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

class Worker {
 public:
  // Sorts out the actions that hold from the start; what remains is the timeline, in file order.
  // The delay and request count of an action sorted out here have no effect.
  explicit Worker(std::vector<Action> actions) {
    for (Action& action : actions) {
      if (action.Kind == ActionKind::Answer) answers_.emplace_back(action.Operation, std::move(action.Result));
      else if (action.Kind == ActionKind::IgnoreInput) reads_input_ = false;
      else actions_.push_back(std::move(action));
    }
  }

  int Run() {
    // A worker that ignores its input leaves the request lines in the pipe
    // until it is full, and so holds up whoever writes them.
    if (reads_input_) input_.Start();
    next_at_ = Clock::now() + Current().Delay;
    PlayDue();  // Actions due at once apply before the first request is read.
    for (;;) {
      while (auto line = input_.Take()) Handle(*line);
      // End of input ends the process even if timeline actions are still to come.
      if (input_.Ended()) return Exit(0);
      PlayDue();
      // Output is fully buffered, so without this flush replies and events would stay in the
      // buffer while the worker sleeps.
      std::fflush(stdout);
      input_.WaitUntil(NextWake());
    }
  }

 private:
  // Past the end of the timeline this yields an idle action, so that its Delay of 0 can be read
  // without a check. It is never played, since PlayDue asks HasAction first.
  const Action& Current() const {
    static const Action kIdle{.Kind = ActionKind::Hang};
    return cursor_ < actions_.size() ? actions_[cursor_] : kIdle;
  }
  bool HasAction() const { return cursor_ < actions_.size(); }
  bool Waits(const Action& action) const {
    return (action.Kind == ActionKind::Event && !run_) || requests_read_ < action.AfterRequests;
  }

  // No time is given when only a request can release the next action; Run then sleeps until input
  // arrives.
  std::optional<Clock::time_point> NextWake() const {
    if (!HasAction() || Waits(Current())) return std::nullopt;
    return next_at_;
  }

  // _Exit does not flush the standard streams, so buffered output has to be written out first.
  static int Exit(int code) {
    std::fflush(stdout);
    std::_Exit(code);  // The input thread may sit in a read: do not wait for it.
  }

  static void Write(const CaptureWorkerMessage& message) {
    std::string line;
    WriteCaptureWorkerMessage(message, line);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
  }

  // Needs a current run, whose id goes into the envelope. Close the run only after its last event
  // is written.
  void Emit(CaptureEvent event) { Write(CaptureEnvelope{kProtocolVersion, run_->Id, std::move(event)}); }

  // Plays timeline actions in order until one is not yet due or still waits for a run or for
  // requests. A waiting action holds back all those behind it.
  void PlayDue() {
    while (HasAction() && !Waits(Current()) && Clock::now() >= next_at_) {
      Action& action = actions_[cursor_];
      switch (action.Kind) {
        case ActionKind::Event:
          if (auto* pickup = std::get_if<PickupEvent>(&action.Event)) {
            pickup->Sequence = std::to_string(++run_->LastSequence);
            Emit(*pickup);
            // Leaves the cursor and the due time alone, so the repeats follow at once: Repeat 3
            // writes three pickups with consecutive sequence numbers. No request is handled in
            // between.
            if (--action.Repeat > 0) continue;
          } else {
            const bool stopped = std::holds_alternative<StoppedEvent>(action.Event);
            Emit(action.Event);
            if (stopped) run_.reset();
          }
          break;
        case ActionKind::Raw:
          std::fwrite(action.Line.data(), 1, action.Line.size(), stdout);
          if (action.LineFeed) std::fputc('\n', stdout);
          break;
        case ActionKind::Replies:
          mode_ = action.Mode;
          break;
        case ActionKind::Exit:
          Exit(action.Code);
          break;
        case ActionKind::Answer:  // taken out of the timeline at the start
        case ActionKind::IgnoreInput:
          break;
        case ActionKind::Hang:
          // Control never returns to Run: earlier output is flushed now or not at all, and queued
          // requests and the end of input go unnoticed.
          std::fflush(stdout);
          for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      }
      ++cursor_;
      // The delay counts from the moment the previous action was played. With a delay of 500 ms
      // and AfterRequests 2, the action waits for whichever comes later.
      next_at_ = Clock::now() + Current().Delay;
    }
  }

  // Carries out the command and gives its result. A fixed answer comes first and skips the
  // command's effect: a fixed answer to a Start opens no run. A command matched by no branch is
  // taken as the request to shut down.
  CaptureResult Answer(const CaptureCommand& command, bool& shutdown) {
    for (const auto& [operation, result] : answers_)
      if (operation == OperationName(command)) return result;
    if (const auto* start = std::get_if<StartCommand>(&command)) {
      run_ = ActiveRun{start->RunId, 0};
      started_ = true;
      return AcknowledgedResult{};
    }
    if (const auto* stop = std::get_if<StopCommand>(&command)) {
      // A Stop naming another run is acknowledged too, but leaves the current run going.
      stop_ = run_ && run_->Id == stop->RunId;
      return AcknowledgedResult{};
    }
    if (std::holds_alternative<ListAdaptersCommand>(command))
      return AdaptersResult{{{"{5C1A2E7B-0D4F-4B8E-9A63-71C2F0D8E4A1}", "Dravel Replay Ethernet", true, false},
                             {"{0B7D3F21-8C64-4E0A-B5D9-2F6E1A4C9B38}", "Dravel Replay Loopback", true, true}}};
    if (std::holds_alternative<ProbeAdapterCommand>(command))
      return ProbeResult{"{5C1A2E7B-0D4F-4B8E-9A63-71C2F0D8E4A1}", "0",
                         "Replay worker: Dravel Replay Ethernet carries the game's traffic."};
    if (std::holds_alternative<ReadSignatureCommand>(command)) return ReadSignature();
    shutdown = true;
    return AcknowledgedResult{};
  }

  static CaptureResult ReadSignature() {
    const char* folder = std::getenv("DravelRuntimeResources");
    if (!folder) return FailureResult{"SignatureInvalid", "No runtime resource folder was given.", true};
    auto bytes = ReadSmallFile(std::string(folder) + "/signature.sigx");
    auto version = bytes ? Tracking::LootSignatureFile::InspectLootSignatureFile(*bytes) : std::nullopt;
    if (!version) return FailureResult{"SignatureInvalid", "The loot signature cannot be used.", true};
    return SignatureResult{*version};
  }

  // A result of another outcome than the operation accepts.
  static CaptureResult Mismatched(const CaptureCommand& command) {
    // Adapters is the outcome ListAdapters accepts, so that operation gets a Signature instead.
    if (std::holds_alternative<ListAdaptersCommand>(command)) return SignatureResult{1};
    return AdaptersResult{};
  }

  void Handle(const std::string& line) {
    auto request = DecodeCaptureWorkerRequest(line);
    if (!request) {
      std::fprintf(stderr, "Capture.exe: ignoring an unreadable request line.\n");
      return;
    }
    // Unreadable lines have returned above, so they do not count towards AfterRequests.
    ++requests_read_;
    bool shutdown = false;
    CaptureResult result = Answer(request->Command, shutdown);
    if (mode_ == ReplyMode::Mismatch) result = Mismatched(request->Command);
    if (mode_ == ReplyMode::Fail) {
      result = FailureResult{"ReplayFailure", "The replay worker was told to fail every request.", false};
      // Takes back what Answer has just set up: neither Ready nor Stopped follows a failed
      // request, and a failed Start leaves no run.
      started_ = stop_ = false;
      if (std::holds_alternative<StartCommand>(request->Command)) run_.reset();
    }
    CaptureReply reply{kProtocolVersion, request->RequestId, std::move(result)};
    // Returns before AfterReply, so a shutdown request is neither answered nor obeyed in this
    // mode.
    if (mode_ == ReplyMode::Ignore) return;
    if (mode_ == ReplyMode::Reverse) {
      held_.push_back(std::move(reply));
      // The first reply waits here for the second: requests 1 and 2 are answered as 2, 1, and only
      // then do Ready or Stopped follow.
      if (held_.size() < 2) return;
      for (auto it = held_.rbegin(); it != held_.rend(); ++it) Write(*it);
      held_.clear();
    } else {
      Write(reply);
    }
    AfterReply(shutdown);
  }

  // Runs once the reply is written, so that Ready and Stopped come after the acknowledgement of
  // their request. Ready goes first, as Stopped closes the run both need.
  void AfterReply(bool shutdown) {
    if (started_) {
      started_ = false;
      Emit(ReadyEvent{});
    }
    if (stop_) {
      stop_ = false;
      Emit(StoppedEvent{});
      run_.reset();
    }
    if (shutdown) Exit(0);
  }

  struct ActiveRun {
    std::string Id;
    uint64_t LastSequence = 0;
  };

  InputLines input_;
  std::vector<Action> actions_;
  size_t cursor_ = 0;
  Clock::time_point next_at_;
  std::optional<ActiveRun> run_;
  bool started_ = false;  // A Start was answered: Ready follows the reply.
  bool stop_ = false;     // A Stop of the current run was answered: Stopped follows.
  ReplyMode mode_ = ReplyMode::Normal;
  uint64_t requests_read_ = 0;
  std::vector<CaptureReply> held_;
  std::vector<std::pair<std::string, CaptureResult>> answers_;  // fixed answers by operation name
  bool reads_input_ = true;
};

// Gives the exit code: 0 when the file can be read and has the signature header, otherwise 1.
// Unlike ReadSignature, it does not call InspectLootSignatureFile.
int ValidateSignature(const char* path) {
  auto bytes = ReadSmallFile(path);
  return bytes && Tracking::LootSignatureFile::HasSignatureHeader(*bytes) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  if (argc == 3 && std::string_view(argv[1]) == "--validate-signature") return ValidateSignature(argv[2]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: Capture.exe [--validate-signature FILE]\n");
    return 2;
  }
  std::vector<Action> actions;
  if (const char* path = std::getenv(Tools::Scenario::kScenarioVariable)) {
    auto loaded = Tools::Scenario::LoadScenario(path);
    if (!loaded) {
      std::fprintf(stderr, "Capture.exe: %s\n", loaded.error().Message.c_str());
      return 2;
    }
    actions = std::move(*loaded);
  } else {
    // Seeded from the clock, so the demo varies between starts. Its 100000 pickups are at least a
    // second apart and so last more than 27 hours.
    actions = Tools::Scenario::BuildDemo(
        static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()), 100000);
  }
  // Static because stdout uses the buffer until the process ends; setvbuf has to come before the
  // first write to stdout.
  static char output_buffer[1 << 16];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  return Worker(std::move(actions)).Run();
}
