// TrackerHarness: runs the tracking engine headless on a data folder with a
// clock the input sets, for tests and for trying scenarios by hand. A test
// tool; not shipped.
//
//   TrackerHarness DATA_FOLDER [CACHE_FOLDER] < script.jsonl
//
// Each input line is one of:
//   {"Action":"Start"}                 a tracker request (any CommandRequest)
//   {"Message":"Event","Envelope":{…}} a capture worker line, for the admitted run
//   {"OpenRun":{}}                     asks for a capture run as the capture start does
//   {"Gate":"BeginClose"|"CancelClose"|"Invalidate"}
//   {"AdvanceMs":"N"}                  moves the clock, running the turns that time holds
// Each output line is one of {"Reply":snapshot}, {"Error":{"Code","Message"}},
// {"Run":{"RunId","SessionId"}}, {"Acknowledged":true}, {"Published":snapshot},
// {"ActivityLog":entry}, {"CaptureStart":{…}}. The turns are the program's own:
// every request goes through the worker's handle, queue and loop.

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Platform/Source/Heap.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Pages/CommandErrorText.hpp"
#include "Tracking/Source/Pages/SnapshotJson.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

namespace M = Tracking::WorkerMessages;
using Tracking::Json::Writer;

void WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

template <class Body>
void Emit(std::string_view key, Body body) {
  std::string out;
  Writer writer(out);
  writer.StartObject();
  writer.Key(key);
  body(writer);
  writer.EndObject();
  WriteLine(out);
}

void EmitError(const Logic::CommandError& error) {
  Emit("Error", [&](Writer& writer) { Tracking::CommandErrorText::WriteCommandErrorJson(writer, error); });
}

// Writes what the program's windows and log would receive.
class HarnessTarget final : public Tracking::Publisher::PublishTarget {
 public:
  HarnessTarget()
      : log_([](const Desktop::ActivityLog::ActivityEntry& entry) {
          Emit("ActivityLog", [&](Writer& writer) {
            writer.StartObject();
            for (const auto& [key, value] : {std::pair{"Sequence", &entry.Sequence}, {"Timestamp", &entry.Timestamp},
                                             {"Level", &entry.Level}, {"Message", &entry.Message}}) {
              writer.Key(key);
              writer.String(*value);
            }
            writer.EndObject();
          });
        }) {}
  void PublishCompanionScene(const std::string&) override {}
  void LogTrackerStatus(const Tracking::SnapshotRecords::TrackingSnapshot& snapshot) override {
    log_.LogTrackerStatus({snapshot.Phase, snapshot.SessionStorageError, snapshot.PreferenceStorageError,
                           snapshot.CaptureDetail});
  }
  void PostWindowPreferences(const Tracking::Config::WindowPreferences&) override {}
  void EmitTrackingState(std::string_view label, const Tracking::SnapshotRecords::TrackingSnapshot& snapshot) override {
    if (label != "main") return;
    Emit("Published", [&](Writer& writer) { Tracking::SnapshotJson::WriteTrackingSnapshot(writer, snapshot); });
  }
  void EmitHudState(const Tracking::SnapshotRecords::HudSnapshot&) override {}

 private:
  Desktop::ActivityLog::ActivityLog log_;
};

}  // namespace

namespace {

// The engine behind the worker's own handle: requests go into its queue and
// the loop drains it here, on this thread, at the clock the script sets.
class Harness {
 public:
  Harness(std::filesystem::path data, std::optional<std::filesystem::path> cache) {
    auto [sender, receiver] = Platform::Channels::MakeBounded<M::WorkerMessage>(M::kQueueCapacity);
    receiver_.emplace(std::move(receiver));
    Tracking::WorkerLoop::WorkerSetup setup;
    setup.DataFolder = std::move(data);
    setup.CacheFolder = std::move(cache);
    setup.Publisher = std::make_shared<HarnessTarget>();
    setup.Clock = clock_;
    setup.StartCaptureHook = [](Tracking::CaptureRun::CaptureStartRequest request) {
      Emit("CaptureStart", [&](Writer& writer) {
        writer.StartObject();
        writer.Key("RunId");
        writer.String(request.RunId);
        writer.Key("SessionId");
        writer.String(request.SessionId);
        writer.Key("Adapter");
        writer.String(request.Adapter);
        writer.Key("Generation");
        writer.String(Logic::DecimalText::FormatDecimalU64(request.Generation));
        writer.EndObject();
      });
    };
    gate_ = std::make_shared<Tracking::WorkerGate::WorkerGate>();
    worker_.emplace(std::move(sender), gate_);
    loop_.emplace(std::move(setup), gate_);
  }

  // Returns false at the end of the loop (a successful Close).
  bool Handle(const std::string& line) {
    auto value = Tracking::Json::ParseStrictJson(line);
    if (!value) return EmitError({"HarnessInput", Tracking::Json::ErrorText(value.error())}), true;
    if (value->Find("Action")) return Command(*value);
    if (value->Find("Message")) return Envelope(line);
    if (value->Find("OpenRun")) return OpenRun();
    if (const auto* gate = value->Find("Gate"); gate && gate->AsString()) return Gate(*gate->AsString());
    if (const auto* advance = value->Find("AdvanceMs"); advance && advance->AsString()) {
      auto ms = Logic::DecimalText::ParseDecimalU64(*advance->AsString());
      if (!ms) return EmitError(ms.error()), true;
      return Advance(*ms);
    }
    EmitError({"HarnessInput", "Unknown harness line."});
    return true;
  }

 private:
  // Runs one turn per queued message; false when the loop ended.
  bool Drain() {
    while (auto message = receiver_->TryReceive())
      if (loop_->RunTurn(loop_->Now(), std::move(message), false) == Tracking::WorkerLoop::TurnEnd::Stop) return false;
    return true;
  }

  bool Command(const Tracking::Json::Value& value) {
    auto request = Tracking::Requests::ReadCommandRequest(value);
    if (!request) return EmitError({"HarnessInput", request.error().Message}), true;
    auto reply = worker_->QueueTrackingCommand(std::move(*request));
    if (!reply) return EmitError(reply.error()), true;
    const bool running = Drain();
    auto answer = reply->TryReceive();
    if (!answer) EmitError({"WorkerStopped", "The backend stopped before replying."});
    else if (!*answer) EmitError(answer->error());
    else Emit("Reply", [&](Writer& writer) { Tracking::SnapshotJson::WriteTrackingSnapshot(writer, **answer); });
    return running;
  }

  bool Envelope(const std::string& line) {
    auto message = Tracking::CaptureProtocol::DecodeCaptureWorkerMessage(line);
    auto* envelope = message ? std::get_if<Tracking::CaptureProtocol::CaptureEnvelope>(&*message) : nullptr;
    if (envelope == nullptr) return EmitError({"HarnessInput", "Not a capture event line."}), true;
    auto ack = worker_->ForwardCaptureEvent(std::move(*envelope));
    if (!ack) return EmitError(ack.error()), true;
    const bool running = Drain();
    auto answer = ack->TryReceive();
    if (answer && *answer) Emit("Acknowledged", [](Writer& writer) { writer.Bool(true); });
    else EmitError(answer ? answer->error() : Logic::CommandError{"WorkerStopped", "Capture owner has stopped."});
    return running;
  }

  bool OpenRun() {
    auto reply = worker_->RequestFlaggedCaptureRun();
    if (!reply) return EmitError(reply.error()), true;
    const bool running = Drain();
    auto answer = reply->TryReceive();
    if (!answer) EmitError({"CaptureBusy", "Capture owner is unavailable."});
    else if (!*answer) EmitError(answer->error());
    else
      Emit("Run", [&](Writer& writer) {
        writer.StartObject();
        writer.Key("RunId");
        writer.String((*answer)->RunId);
        writer.Key("SessionId");
        writer.String((*answer)->SessionId);
        writer.EndObject();
      });
    return running;
  }

  bool Gate(const std::string& operation) {
    if (operation == "BeginClose") {
      worker_->BeginApplicationClose();
    } else if (operation == "CancelClose") {
      worker_->CancelApplicationClose();
    } else if (operation == "Invalidate") {
      auto barrier = worker_->InvalidateCaptureStartup();
      if (!barrier) return EmitError(barrier.error()), true;
    } else {
      EmitError({"HarnessInput", "Unknown gate operation."});
      return true;
    }
    if (!Drain()) return false;
    return loop_->RunTurn(loop_->Now(), std::nullopt, false) == Tracking::WorkerLoop::TurnEnd::Continue;
  }

  // Idle turns as the thread would run them: one per wait.
  bool Advance(uint64_t ms) {
    const uint64_t until = clock_ms_ + ms;
    while (clock_ms_ < until) {
      const auto wait = static_cast<uint64_t>(std::max<int64_t>(loop_->NextWait().count(), 1));
      clock_ms_ = std::min(until, clock_ms_ + wait);
      clock_->SetNow(Platform::Runtime::SteadyTime(std::chrono::milliseconds(clock_ms_)));
      if (loop_->RunTurn(loop_->Now(), std::nullopt, false) == Tracking::WorkerLoop::TurnEnd::Stop) return false;
    }
    return true;
  }

  uint64_t clock_ms_ = 0;  // The harness's time; the loop reads it through clock_.
  std::shared_ptr<Platform::Runtime::FakeClock> clock_ =
      std::make_shared<Platform::Runtime::FakeClock>(Platform::Runtime::SteadyTime());
  std::optional<Platform::Channels::BoundedReceiver<M::WorkerMessage>> receiver_;
  std::shared_ptr<Tracking::WorkerGate::WorkerGate> gate_;
  std::optional<Tracking::Worker::TrackingWorker> worker_;
  std::optional<Tracking::WorkerLoop::TrackingWorkerLoop> loop_;
};

}  // namespace

int main(int argc, char** argv) {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  if (argc < 2 || argc > 3) {
    std::fputs("usage: TrackerHarness DATA_FOLDER [CACHE_FOLDER] < script.jsonl\n", stderr);
    return 2;
  }
  std::optional<std::filesystem::path> cache;
  if (argc == 3) cache = argv[2];
  Harness harness(argv[1], cache);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    if (!harness.Handle(line)) break;
  }
  return 0;
}
