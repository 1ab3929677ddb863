#pragma once
// HostedHarness: the hosted-resource operations against the local HTTPS
// server serving the built-in world as resource host, with a cache folder
// of their own, a fake clock (both calendar and monotonic time), a fixed
// process id, a spacing wait that only records and moves the clock, stand-in
// capture workers (shell scripts) and resource locations without the
// program's own folders. Test code only.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"
#include "Desktop/Tests/Market/BuiltInWorldSite.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/BuiltInWorld.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"

namespace Desktop::HostedHarness {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using HostedResources::CancelReceiver;
using Platform::Runtime::Duration;

// 2027-01-15T08:00:00.25Z: a quarter second past a whole second, so the jitter's nanoseconds show.
inline constexpr std::int64_t kStartSeconds = 1'800'000'000;
inline const Platform::Runtime::WallTime kStartWall =
    Platform::Runtime::WallTime(std::chrono::seconds(kStartSeconds)) + std::chrono::milliseconds(250);
inline constexpr std::uint32_t kProcessId = 4'321;
// (4,321 XOR 250,000,000) mod 901, the jitter at the start.
inline constexpr std::uint32_t kStartJitter = (kProcessId ^ 250'000'000U) % 901;

inline std::string ResourceUrl(std::string_view path) {
  return std::string(Tracking::HostSettings::ResourceHostBase()) + std::string(path);
}

class HostedRig {
 public:
  HostedRig() {
    BuiltInWorldSite::ServeBuiltInWorld(server_);
    fs::create_directories(program_ / "Resources");
    capture_ = StandIn("accept", "exit 0");
  }

  // A stand-in "Capture.exe": a shell script with this body.
  fs::path StandIn(std::string_view name, std::string_view body) {
    const fs::path script = program_ / (std::string(name) + ".sh");
    Platform::TestFolder::TestFolder::WriteFile(script, "#!/bin/sh\n" + std::string(body) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  void UseCaptureWorker(fs::path path) { capture_ = std::move(path); }
  void WithoutBuiltInCopies() { built_in_ = false; }

  HostedResources::HostedSeams Seams() {
    HostedResources::HostedSeams seams;
    seams.Clock = clock_;
    seams.ProcessId = kProcessId;
    seams.Spacing = [record = spacings_, clock = clock_](CancelReceiver cancel, Duration wait)
        -> Platform::Runtime::Task<MarketHttp::RaceOutcome> {
      record->Add(wait);
      if (cancel.Borrow()) co_return MarketHttp::RaceOutcome::Cancelled;
      clock->Advance(wait);
      co_return MarketHttp::RaceOutcome::Elapsed;
    };
    seams.LocateCaptureExecutable = [this]() -> Logic::Expected<fs::path> { return capture_; };
    seams.Locations = [this] {
      Tracking::RuntimeResources::ResourceLocations locations;
      locations.ExecutableFolder = program_.Path();
      if (built_in_) locations.BuiltIn = Tracking::BuiltInWorld::BuiltInWorldFiles();
      return locations;
    };
    return seams;
  }

  // One updater per test: they share the one State.
  HostedResources::HostedResourceUpdater& Updater() {
    if (!updater_)
      updater_ = HostedResources::NewHostedResourceUpdater(runtime_, cache_.Path(),
                                                           LocalSourceServer::MakeTestClient(server_), Seams());
    return *updater_;
  }

  template <class T>
  T Run(Platform::Runtime::Task<T> task) {
    return runtime_.BlockOn(std::move(task));
  }

  // The State, held as the callers hold it; run the operations while it lives.
  HostedResources::UpdateStateLock::Held Hold() {
    auto held = Updater().Lock.TryAcquire();
    if (!held) std::abort();  // A test left it held.
    return std::move(*held);
  }

  // A copy of the State (taken under the lock).
  HostedResources::State StateNow() {
    auto held = Updater().Lock.TryAcquire();
    if (!held) ADD_FAILURE() << "the update state is held";
    return held ? **held : HostedResources::State{};
  }
  void SetState(const HostedResources::State& state) {
    auto held = Updater().Lock.TryAcquire();
    if (!held) ADD_FAILURE() << "the update state is held";
    if (held) **held = state;
  }

  std::vector<Duration> Spacings() const { return spacings_->Copy(); }
  std::int64_t Now() const { return HostedResources::UnixNow(*clock_); }
  const fs::path& Cache() const { return cache_.Path(); }
  fs::path UpdateStateFile() const { return cache_ / "HostedResources.json"; }

  LocalSourceServer::LocalSourceServer& Server() { return server_; }
  std::shared_ptr<Platform::Runtime::FakeClock> Clock() const { return clock_; }
  Platform::Runtime::Runtime& Runtime() { return runtime_; }
  const fs::path& ProgramFolder() const { return program_.Path(); }

 private:
  struct Recorded {
    void Add(Duration wait) {
      std::lock_guard lock(mutex);
      waits.push_back(wait);
    }
    std::vector<Duration> Copy() const {
      std::lock_guard lock(mutex);
      return waits;
    }
    mutable std::mutex mutex;
    std::vector<Duration> waits;  // Guarded by mutex.
  };

  Platform::TestFolder::TestFolder cache_;
  Platform::TestFolder::TestFolder program_;
  fs::path capture_;
  bool built_in_ = true;
  std::shared_ptr<Platform::Runtime::FakeClock> clock_ =
      std::make_shared<Platform::Runtime::FakeClock>(std::chrono::steady_clock::now(), kStartWall);
  std::shared_ptr<Recorded> spacings_ = std::make_shared<Recorded>();
  LocalSourceServer::LocalSourceServer server_;
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  std::optional<HostedResources::HostedResourceUpdater> updater_;
};

}  // namespace Desktop::HostedHarness
