#pragma once
// CaptureNetworkHarness: a capture network owner over a fake tracker and the
// stand-in worker (build/bin/Capture.exe, a real child process) playing a
// scenario written for the test; records every published status. The owner
// is closed before the run time goes. Test code only.

#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Tests/Capture/FakeCaptureTracker.hpp"
#include "Platform/Source/ChildProcess.hpp"
#include "Platform/Tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Desktop::CaptureNetworkHarness {

using CaptureNetwork::CaptureNetworkSnapshot;
using FakeCaptureTracker::FakeCaptureTracker;

inline const std::string kEthernet = "{5C1A2E7B-0D4F-4B8E-9A63-71C2F0D8E4A1}";
inline const std::string kLoopback = "{0B7D3F21-8C64-4E0A-B5D9-2F6E1A4C9B38}";

// A scenario line fixing the stand-in's answer to every request of `operation`.
inline std::string Answer(const std::string& operation, const std::string& result) {
  return R"({"Action":"Answer","Operation":")" + operation + R"(","Result":)" + result + "}";
}
inline std::string FailureResult(const std::string& code, const std::string& detail, bool permanent) {
  return R"({"Outcome":"Failure","Code":")" + code + R"(","Detail":")" + detail + R"(","Permanent":)" +
         (permanent ? "true" : "false") + "}";
}

// Polls `done` until it holds or `limit` passes (for real processes only).
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct HarnessOptions {
  std::vector<std::string> Scenario;  // the stand-in's scenario lines
  CaptureNetwork::CaptureNetworkOptions Owner;
};

class OwnerHarness {
 public:
  explicit OwnerHarness(HarnessOptions options = {}) {
    Platform::ChildProcess::IgnoreBrokenPipeSignal();
    ::unsetenv("SystemRoot");
    std::string lines;
    for (const auto& line : options.Scenario) lines += line + "\n";
    Platform::TestFolder::TestFolder::WriteFile(folder_ / "scenario.jsonl", lines);
    options.Owner.Launch.ExtraEnvironment.emplace_back("CAPTURE_REPLAY_SCENARIO",
                                                       (folder_ / "scenario.jsonl").string());
    Tracker = std::make_shared<FakeCaptureTracker>();
    Owner = CaptureNetwork::CreateCaptureNetworkOwner(
        Runtime, Tracker,
        [this](const CaptureNetworkSnapshot& snapshot) {
          std::lock_guard lock(mutex_);
          published_.push_back(snapshot);
        },
        options.Owner);
  }
  ~OwnerHarness() { Runtime.BlockOn(CaptureNetwork::CloseCaptureNetwork(Owner)); }

  template <class T>
  T Run(Platform::Runtime::Task<T> task) {
    return Runtime.BlockOn(std::move(task));
  }
  std::vector<CaptureNetworkSnapshot> Published() {
    std::lock_guard lock(mutex_);
    return published_;
  }
  std::shared_ptr<CaptureWorkerClient::CaptureWorkerClient> SlotClient() {
    return Run([](CaptureNetwork::OwnerHandle owner) -> Platform::Runtime::Task<std::shared_ptr<CaptureWorkerClient::CaptureWorkerClient>> {
      auto lock = co_await owner->ClientSlot().Lock.Acquire();
      co_return owner->ClientSlot().Client;
    }(Owner));
  }
  void SetPhase(Tracking::SnapshotRecords::TrackingPhase phase) {
    Tracker->With([&](Desktop::FakeCaptureTracker::TrackerState& s) { s.Phase = phase; });
  }
  void SetAdapter(std::optional<std::string> adapter) {
    Tracker->With([&](Desktop::FakeCaptureTracker::TrackerState& s) { s.Adapter = adapter; });
  }

  std::shared_ptr<FakeCaptureTracker> Tracker;
  CaptureNetwork::OwnerHandle Owner;

 private:
  Platform::TestFolder::TestFolder folder_;
  std::mutex mutex_;
  std::vector<CaptureNetworkSnapshot> published_;  // Guarded by mutex_.

 public:
  // Last: its pools run dry (watchers, sessions) before the fields above go.
  Platform::Runtime::Runtime Runtime{Platform::Runtime::Runtime::Options{}};
};

}  // namespace Desktop::CaptureNetworkHarness
