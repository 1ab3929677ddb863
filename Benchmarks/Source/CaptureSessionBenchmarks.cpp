// Capture link throughput: 100,000 pickup events from the stand-in worker
// through the session to a fake tracking worker that acknowledges at once,
// against a baseline in the same run that reads, splits, decodes and checks
// the same lines and does one cross-thread one-shot round trip per line.

#include "Desktop/Source/Capture/CaptureWorkerClient.hpp"
#include "Platform/Source/ChildProcess.hpp"
#include "Platform/Source/Heap.hpp"
#include "Tracking/Source/Capture/CaptureMessageReader.hpp"
#include "Tracking/Source/Worker/FakeTrackingWorker.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace Tracking::CaptureProtocol;
using Platform::Channels::MakeBounded;
using Platform::Channels::MakeOneShot;
using Platform::Channels::OneShotSender;

// The scenario text in SessionThroughput spells this number by hand as its Repeat, so the two must
// change together: with fewer events sent, the wait there would run into its 120-second limit.
constexpr uint64_t kEvents = 100000;
const std::string kRun = "5b0c9a7e-3f21-4d8a-9e64-2c1b7f0d3a95";

// Each benchmark overwrites its rate in every iteration, so main sees the last one. Zero means
// that the benchmark recorded no rate, for instance because a filter left it out.
double session_rate = 0;
double baseline_rate = 0;

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

void SessionThroughput(benchmark::State& state) {
  const auto scenario = std::filesystem::temp_directory_path() / "dravel-benchmark-scenario.jsonl";
  // The temporary stream closes at the end of this statement, so the whole scenario is on file
  // before a worker is launched with its path.
  std::ofstream(scenario) << R"({"Action":"Pickup","Entries":[{"ItemId":7,"Quantity":"1"}],"Repeat":100000})"
                          << "\n";
  Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
  for (auto _ : state) {
    auto fake = std::make_shared<Tracking::FakeTrackingWorker::FakeTrackingWorker>();
    Desktop::CaptureWorkerClient::CaptureWorkerLaunch launch;
    launch.ExtraEnvironment = {{"CAPTURE_REPLAY_SCENARIO", scenario.string()}};
    auto client = Desktop::CaptureWorkerClient::StartCaptureWorker(runtime, fake, nullptr, launch);
    if (!client) {
      state.SkipWithError(client.error().Message.c_str());
      return;
    }
    // The run is admitted before the clock starts, under the same id that StartCommand carries.
    fake->Admit(kRun);
    const auto start = std::chrono::steady_clock::now();
    const auto started =
        runtime.BlockOn(Desktop::CaptureWorkerClient::SubmitCaptureRequest(*client, StartCommand{kRun, "eth0", false}));
    // SkipWithError does not leave the loop body, so after a failed start the else keeps the code
    // from waiting for events, and the client is still stopped below.
    if (!started) state.SkipWithError(started.error().Message.c_str());
    else if (!fake->WaitForDelivered(kEvents + 1, std::chrono::seconds(120))) state.SkipWithError("events missing");
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    // With UseManualTime this is the time reported: it covers the start request and the
    // deliveries, but not launching or stopping the worker.
    state.SetIterationTime(seconds);
    session_rate = kEvents / seconds;
    runtime.BlockOn(Desktop::CaptureWorkerClient::StopCaptureWorkerClient(*client));
  }
  std::filesystem::remove(scenario);
  state.counters["events_per_second"] = session_rate;
}

void BaselineThroughput(benchmark::State& state) {
  std::string output;
  // All lines are encoded once, ahead of the timed loop, so the baseline pays for reading them and
  // not for writing them.
  for (uint64_t sequence = 1; sequence <= kEvents; ++sequence) {
    WriteCaptureWorkerMessage(
        CaptureEnvelope{4, kRun, PickupEvent{std::to_string(sequence), PickupBoundary::VerifiedInstance, {{7, "1"}}}},
        output);
    output.push_back('\n');
  }
  struct Delivery {
    CaptureEnvelope Envelope;
    OneShotSender<bool> Acknowledge;
  };
  for (auto _ : state) {
    // The reader waits for each reply before it sends the next line, so at most one delivery is
    // queued and the 64 places never fill.
    auto [queue, inbox] = MakeBounded<Delivery>(64);
    std::thread applier([inbox = std::move(inbox)]() mutable {
      while (auto delivery = inbox.BlockingReceive()) delivery->Acknowledge.Send(true);
    });
    const auto start = std::chrono::steady_clock::now();
    Tracking::CaptureMessageReader::CaptureMessageReader reader;
    uint64_t handled = 0;
    // Chunks ignore line ends: a line that begins at byte 8,100 and runs past 8,192 is completed
    // by the next Feed. substr shortens the last chunk.
    for (size_t offset = 0; offset < output.size(); offset += 8192) {
      auto messages = reader.Feed(std::string_view(output).substr(offset, 8192));
      if (!messages) {
        state.SkipWithError(messages.error().Message.c_str());
        // This leaves only the chunk loop. The applier must still be joined below, since
        // destroying a joinable std::thread ends the program.
        break;
      }
      for (auto& message : *messages) {
        auto [acknowledge, acknowledged] = MakeOneShot<bool>();
        Delivery delivery{std::move(std::get<CaptureEnvelope>(message)), std::move(acknowledge)};
        (void)queue.TrySend(std::move(delivery));
        // A true reply adds one; a false or missing reply adds nothing and shows up in the
        // comparison with kEvents.
        handled += acknowledged.BlockingReceive().value_or(false);
      }
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    // Dropping the sender ends the applier's receive loop. Without it, join would wait forever.
    queue.Reset();
    applier.join();
    if (handled != kEvents) state.SkipWithError("events missing");
    state.SetIterationTime(seconds);
    baseline_rate = kEvents / seconds;
  }
  state.counters["events_per_second"] = baseline_rate;
}

BENCHMARK(BaselineThroughput)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SessionThroughput)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  Platform::ChildProcess::IgnoreBrokenPipeSignal();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both rates are needed, which also keeps the division from zero. For example, 400,000 baseline
  // events/s against 250,000 for the session prints 1.60, within the target.
  if (session_rate > 0 && baseline_rate > 0)
    std::printf("session %.0f events/s, baseline %.0f events/s: the baseline is %.2f times faster (target: at most 2)\n",
                session_rate, baseline_rate, baseline_rate / session_rate);
  return 0;
}
