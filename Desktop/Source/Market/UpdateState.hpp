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
#include "Tracking/Source/Catalogue/ResourceDocuments.hpp"
#include "Tracking/Source/Json/Json.hpp"

namespace Desktop::HostedResources {

using Platform::Runtime::Task;

inline constexpr std::string_view kUpdateStateFileName = "HostedResources.json";
inline constexpr std::uint64_t kMaxUpdateStateBytes = 4'194'304;
inline constexpr std::size_t kMaxStoredIndexEntries = 100'000;

// Times are signed Unix seconds; each is in force only within (now, now + 86,400].
struct State {
  std::int64_t NextCheck = 0;           // Earliest next manifest request.
  std::int64_t NextSignatureCheck = 0;  // End of the signature command's cooldown.
  std::int64_t PausedUntil = 0;         // End of the server back-off; 0: none.
  std::uint32_t Failures = 0;           // Consecutive counted failures (a request result keeps it at most 7).
  std::optional<std::string> ETag;          // Of the stored manifest.
  std::optional<std::string> LastModified;  // Of the stored manifest.
  std::optional<Tracking::ResourceDocuments::Manifest> Manifest;
  Tracking::ResourceDocuments::FileMap Index;  // The icons of the last accepted icon index.
  std::optional<std::string> IndexETag;
  std::optional<std::string> IndexLastModified;
  std::int64_t NextIndex = 0;
  std::map<std::string, std::string> Installed;      // "market-data/EU" -> Sha256 of the staged file.
  std::map<std::string, std::int64_t> FailedUntil;   // Hosted Url -> no new download before.

  // In memory only, never written.
  std::optional<Platform::Runtime::SteadyTime> LastRequestStart;  // Start of the last request to the host.
  bool Loaded = false;                                            // LoadUpdateState has run.

  friend bool operator==(const State&, const State&) = default;
};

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

// The file form: compact JSON, keys in the order of State, absent texts and
// manifest as null, maps by key. More than `cap` bytes: nothing.
std::optional<std::string> EncodeUpdateState(const State& state, std::uint64_t cap = kMaxUpdateStateBytes);

// The file form read back (object or positional array; every key optional,
// unknown keys skipped); nothing for anything else. The in-memory fields keep
// their defaults.
std::optional<State> DecodeUpdateState(const Tracking::Json::Value& value);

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
