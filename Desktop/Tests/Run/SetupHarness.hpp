#pragma once
// SetupHarness: the desktop's shared services set up for real over a temporary
// data folder and a shell (the fake one by default): the real tracking worker,
// the capture network owner with the stand-in worker, the activity log. Its
// end closes the capture owner and the tracking worker and ends the services'
// threads (the worker's among them). Test-only.

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Run/Setup.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Platform/Source/ChildProcess.hpp"
#include "Platform/Source/FakeShell.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Worker/Worker.hpp"
#include "Tracking/Tests/Worker/WorkerStop.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace Desktop::SetupHarness {

// An environment of the given variables only.
inline Setup::EnvironmentLookup Environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto it = variables.find(std::string(name));
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

using Tracking::WorkerStop::CloseTrackingWorker;

// Which shell the services get: the fake one (with a main window, whose main
// thread is the constructing one), or the test's own, attached later.
enum class ShellKind { Fake, Attached };

class SetupHarness {
 public:
  explicit SetupHarness(ShellKind kind = ShellKind::Fake) {
    Platform::ChildProcess::IgnoreBrokenPipeSignal();
    Platform::TestFolder::TestFolder::WriteFile(Folder / "scenario.jsonl", "");
    Options.Environment = Environment({{"VENKTRACKER_DATA_DIRECTORY", (Folder / "data").string()}});
    Options.CaptureNetwork.Launch.ExtraEnvironment.emplace_back("CAPTURE_REPLAY_SCENARIO",
                                                                (Folder / "scenario.jsonl").string());
    Services->SetShortcuts(Shortcuts);
    if (kind == ShellKind::Attached) return;
    Fake.MainThread = std::this_thread::get_id();
    Logic::IgnoreError(Fake.CreateWindow({.Label = "main", .Url = "dravel://localhost/index.html"}),
                       "a new fake shell has no window yet");
    Services->SetShell(Fake);
  }
  ~SetupHarness() { Stop(); }

  Logic::Expected<void, Setup::SetupError> Run() { return Setup::SetupApplication(Services, Inputs, Options); }

  // Closes what the setup started and ends the services' threads, as the
  // program does after its close; safe to call twice.
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    if (auto owner = Services->Find<CaptureNetwork::CaptureNetworkOwner>())
      Services->Runtime().BlockOn(CaptureNetwork::CloseCaptureNetwork(owner));
    if (auto worker = Services->Find<Tracking::Worker::TrackingWorker>())
      CloseTrackingWorker(Services->Runtime(), *worker);
    // The audio thread posts to the shell, so it ends while the shell still runs.
    if (auto music = Services->Find<MusicCapture::MusicOwner>())
      Logic::IgnoreError(MusicCapture::SetMusicCapture(*music, false), "the harness stops whatever capture says");
    Services->EndThreads();
    Fake.RunPosted();
  }

  std::vector<ActivityLog::ActivityEntry> Lines() const {
    auto log = Services->Find<ActivityLog::ActivityLog>();
    return log ? log->SnapshotActivityLog() : std::vector<ActivityLog::ActivityEntry>{};
  }

  Platform::TestFolder::TestFolder Folder;
  Platform::FakeShell::FakeShell Fake;
  Platform::GlobalShortcuts::FakeGlobalShortcuts Shortcuts;
  Services::ServicesHandle Services = std::make_shared<Services::SharedServices>();
  Setup::SetupInputs Inputs{.SeedingFailure = std::nullopt, .Latch = std::make_shared<CloseLatch::CloseLatch>()};
  Setup::SetupOptions Options;

 private:
  bool stopped_ = false;
};

}  // namespace Desktop::SetupHarness
