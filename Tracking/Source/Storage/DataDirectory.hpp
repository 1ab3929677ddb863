#pragma once
// DataDirectory: the default data folder, "VenkTracker" under the user's
// application-data folder: $APPDATA when set, else $XDG_DATA_HOME, else
// $HOME/.local/share. The VENKTRACKER_DATA_DIRECTORY override is the
// caller's (the process entry applies it first). Creates nothing; any thread.

#include "Tracking/Source/Storage/StorageError.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Tracking::DataDirectory {

// Reads one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// From the process environment. When none of APPDATA, XDG_DATA_HOME and HOME
// is set: Validation "APPDATA unavailable; provide an explicit directory".
[[nodiscard]] StoreFiles::StoreExpected<std::filesystem::path> DefaultDataDirectory();

// The same rule over a given lookup (tests pass a map).
[[nodiscard]] StoreFiles::StoreExpected<std::filesystem::path> DefaultDataDirectoryFrom(
    const EnvironmentLookup& lookup);

}  // namespace Tracking::DataDirectory
