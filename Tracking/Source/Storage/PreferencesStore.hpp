#pragma once
// PreferencesStore: "preferences.qxdata" in the data folder: the settings
// with a revision, read without a lock, every value checked, saved under the
// exclusive lock of "preferences.lock" with the same revision rule as the
// session archive. Never holds the sessions lock. Blocking; called from the
// tracking worker thread (and the maintenance import), any thread is safe.

#include "Platform/Source/FileLock.hpp"
#include "Tracking/Source/Storage/ImportError.hpp"
#include "Tracking/Source/Storage/PreferenceRecords.hpp"
#include "Tracking/Source/Storage/StoreAccess.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <cstdint>
#include <string_view>

namespace Tracking::PreferencesStore {

using PreferenceRecords::TrackingPreferences;
using StoreFiles::StoreDescriptor;
using StoreFiles::StoreExpected;

struct LoadedPreferences {
  uint64_t Revision = 0;
  TrackingPreferences Preferences;

  friend bool operator==(const LoadedPreferences&, const LoadedPreferences&) = default;
};
using PreferencesReadOutcome = StoreAccess::StoreReadOutcome<LoadedPreferences>;

inline constexpr std::string_view kPreferencesFileName = "preferences.qxdata";
inline constexpr std::string_view kPreferencesLockName = "preferences.lock";

// The defaults used while no file exists: Region "NA", scales and opacity
// 100, HUD enabled at the "default" position, every other flag false.
TrackingPreferences DefaultPreferences();

// The value rules of stored settings; the first failure is returned as
// Validation with its text ("UI scale", "Region", ...).
[[nodiscard]] StoreExpected<void> ValidatePreferences(const TrackingPreferences& preferences);

// Version 1 is Loaded (revision and settings); another version is
// UnsupportedVersion; a file that cannot be used is Unreadable. No lock.
[[nodiscard]] StoreExpected<PreferencesReadOutcome> ReadPreferences(const StoreDescriptor& store);

// Checks, locks, re-reads and writes `proposed` only when the stored
// revision is lower; releases the lock on every path.
[[nodiscard]] StoreExpected<void> SavePreferences(const StoreDescriptor& store, uint64_t proposed,
                                                  const TrackingPreferences& preferences);

// The write itself; `held` proves the caller holds "preferences.lock".
[[nodiscard]] StoreExpected<void> WritePreferencesLocked(const StoreDescriptor& store,
                                                         const Platform::FileLock::FileLock& held,
                                                         uint64_t revision,
                                                         const TrackingPreferences& preferences);

// Creates the file with revision 1, only when none exists.
[[nodiscard]] Logic::Expected<void, ImportError::ImportError> ImportPreferences(
    const StoreDescriptor& store, const TrackingPreferences& preferences);

}  // namespace Tracking::PreferencesStore
