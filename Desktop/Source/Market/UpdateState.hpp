#pragma once
// UpdateState: what the program remembers of its dealings with the resource
// host ("HostedResources.json" in the cache folder): the schedules, the
// server back-off, the validators and last accepted manifest and icon index,
// what the update job installed and the per-file retry cooldowns. One
// `State` per process, inside `UpdateStateLock`; only the holder of its one
// permit reads or changes it, across requests, saves and the signature
// check. Thread: tasks of the run time; the file work runs on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Channels.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Desktop/Source/Market/UpdateStateRecord.hpp"

namespace Desktop::HostedResources {

using Platform::Runtime::Task;

// The one-permit lock around the process's State.
//
//   auto held = co_await lock.Acquire();
//   held->NextCheck = 0;           // Only while `held` lives.
class UpdateStateLock {
 public:
  class Held {
   public:
    State& operator*() const { return *state_; }
    State* operator->() const { return state_.get(); }

   private:
    friend class UpdateStateLock;
    Held(Platform::Channels::Semaphore::Permit permit, std::shared_ptr<State> state)
        : permit_(std::move(permit)), state_(std::move(state)) {}
    Platform::Channels::Semaphore::Permit permit_;
    std::shared_ptr<State> state_;
  };

  // Waits without limit and without watching any cancellation.
  Task<Held> Acquire() const;
  std::optional<Held> TryAcquire() const;

 private:
  Platform::Channels::Semaphore permits_{1};
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The checks of a freshly loaded record: a stored manifest that no longer
// passes the manifest rules is dropped with both its validators; an index of
// more than 100,000 entries, or with one invalid entry, is emptied with both
// of its validators and NextIndex 0.
void CheckLoadedState(State& state);

// Makes the in-memory State reflect the file once per process; never fails:
// a missing, oversized or damaged file leaves the defaults, silently.
Task<void> LoadUpdateState(Platform::Runtime::Runtime& runtime, State& state, std::filesystem::path cache_folder);

// Writes the whole record. "HostedResources": "Update state exceeds its
// limit." (nothing written; exactly 4,194,304 bytes pass), the errors of
// ResourceCache::PublishResourceCache, "Resource cache task stopped.".
Task<Logic::Expected<void>> SaveUpdateState(Platform::Runtime::Runtime& runtime, const State& state,
                                            std::filesystem::path cache_folder);

// The error of a blocking task that could not be run or joined.
Logic::CommandError CacheTaskStopped();

}  // namespace Desktop::HostedResources
