#pragma once
// LegacyPreferences: the import of the settings earlier versions kept in
// browser storage and exported as one JSON document, into a new
// "preferences.qxdata" (revision 1). Never merges: an existing preferences
// file is refused with DestinationExists and left untouched. Blocking; runs
// on the main thread of the maintenance mode.
//
//   {"dravel.settings.v1": {"region": "EU", "uiScale": 120, ...},
//    "dravel.capture-adapter": "eth0"}
//
// The settings may also be a string holding that object as JSON text, or
// the whole document itself when it has no "dravel.settings.v1" member.
// Every setting without a counterpart keeps its default; the whole document
// is kept as LegacyBrowserEvidence.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Storage/ImportError.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Storage/PreferenceRecords.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <cstdint>
#include <filesystem>

namespace Tracking::LegacyPreferences {

// The largest preferences export read (a larger one: LimitExceeded "Input bytes").
inline constexpr uint64_t kMaxLegacyPreferencesBytes = 262'144;

// Reads the settings of a parsed export onto the defaults. InvalidLegacy
// with the label of the first bad key; a settings string that is not JSON
// is Storage(Json).
[[nodiscard]] Logic::Expected<PreferenceRecords::TrackingPreferences, ImportError::ImportError>
ReadLegacyPreferences(const Json::Value& document);

// Reads the file at `source`, converts it and creates the store's
// preferences file through the preferences store (which validates the
// values first). Nothing is written unless every step succeeds.
[[nodiscard]] Logic::Expected<void, ImportError::ImportError> ImportLegacyPreferences(
    const std::filesystem::path& source, const StoreFiles::StoreDescriptor& store);

}  // namespace Tracking::LegacyPreferences
