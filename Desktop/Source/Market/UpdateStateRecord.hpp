#pragma once
// UpdateStateRecord: the update state's record and its file form
// ("HostedResources.json": compact JSON, keys in the order below), apart
// from the lock and the file work so that the decoder can be fuzzed on its
// own. Value types and pure functions; any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Tracking/Source/Catalogue/ResourceCache.hpp"
#include "Tracking/Source/Catalogue/ResourceDocuments.hpp"
#include "Tracking/Source/Json/Json.hpp"

namespace Desktop::HostedResources {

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
  std::optional<std::chrono::steady_clock::time_point> LastRequestStart;  // Start of the last request to the host.
  bool Loaded = false;                                            // LoadUpdateState has run.
  // Reference bundles already parsed whole by a set proof, by digest: the
  // proof of an unchanged selected set still reads and hashes both files but
  // does not parse the same bundle again.
  Tracking::ResourceCache::ProvenBundles ProvenBundles;

  friend bool operator==(const State&, const State&) = default;
};

// The file form: compact JSON, keys in the order of State, absent texts and
// manifest as null, maps by key. More than `cap` bytes: nothing.
std::optional<std::string> EncodeUpdateState(const State& state, std::uint64_t cap = kMaxUpdateStateBytes);

// The file form read back (object or positional array; every key optional,
// unknown keys skipped); nothing for anything else. The in-memory fields keep
// their defaults.
std::optional<State> DecodeUpdateState(const Tracking::Json::Value& value);

}  // namespace Desktop::HostedResources
