#pragma once
// HostedIcons: the resource host's mirror of item icons. `FetchHostedIcon`
// refreshes the stored icon index at most once a day, looks the key up and
// downloads and verifies the mirrored file, all under the update-state lock
// and through the server back-off. Its failures are never shown: the caller
// then fetches the icon from its outside source. Thread: tasks of the run
// time; byte checks on the blocking pool.

#include <cstdint>
#include <optional>
#include <string>

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"

namespace Desktop::HostedResources {

inline constexpr std::uint64_t kMaxIndexBodyBytes = 3'932'160;
inline constexpr std::uint64_t kMaxIndexParseBytes = 4'194'304;
inline constexpr std::int64_t kIndexInterval = 86'400;
inline constexpr std::size_t kMaxIndexEntries = 100'000;

// The mirrored icon's verified bytes, in the format of the key's extension;
// nothing when the mirror does not hold it or any step failed; only a
// "Cancelled" error comes back as an error.
Task<Logic::Expected<std::optional<std::string>>> FetchHostedIcon(const HostedResourceUpdater& provider,
                                                                  std::string key, CancelReceiver cancel);

// The steps of FetchHostedIcon with every error kept, for the tests that
// tell its failures apart. "HostedResources": "Invalid hosted icon key.",
// "Invalid hosted icon index.", "Unsupported hosted icon index.", "Invalid
// hosted icon descriptor.", "Resource cache task stopped.", the errors of
// the manifest check, the requests, the saves and the byte check.
Task<Logic::Expected<std::optional<std::string>>> FetchHostedIconSteps(const HostedResourceUpdater& provider,
                                                                       std::string key, CancelReceiver cancel);

}  // namespace Desktop::HostedResources
