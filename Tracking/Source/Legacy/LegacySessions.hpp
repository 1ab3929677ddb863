#pragma once
// LegacySessions: the import of a sessions export written by earlier
// versions (camelCase JSON, plain or gzip) into a new "sessions.qxdata".
// Strict and all-or-nothing: the first bad value ends the import with one
// ImportError and nothing is written; an existing archive is refused with
// DestinationExists and left untouched. What the archive has no field for
// is kept as evidence: each record's whole legacy object, and the rest of
// the document. Blocking; runs on the main thread of the maintenance mode.
//
//   {"version": 2, "history": [{...}, ...], "active": {...} | null,
//    "metadata": {"42": {"price": 1200}}, "selectedZone": {"zoneName": "..."},
//    "autoSpotEnabled": true, "autoSpotLocked": false}

#include "Logic/Source/BuffCosts.hpp"
#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Storage/ImportError.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Storage/SessionArchive.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Tracking::LegacySessions {

using ImportError::ImportError;
template <class T>
using ImportExpected = Logic::Expected<T, ImportError>;

// What the import report says of a successful import.
struct SessionImportSummary {
  std::vector<std::string> Warnings;  // In the order they arose.
  uint64_t HistoryCount = 0;          // Saved sessions written.
  bool HasActive = false;             // An unfinished session was written.

  friend bool operator==(const SessionImportSummary&, const SessionImportSummary&) = default;
};

// Longest tracked time of one legacy session: one second less than 365 days.
inline constexpr uint64_t kMaxLegacyElapsedSeconds = 31'535'999;
// Selected buffs of one legacy session.
inline constexpr size_t kMaxLegacySelectedBuffs = 64;

// One legacy session record as a stored record, checked with the store's
// record rules. `metadata` is the document's saved price records (the
// active session only) or null. A record whose net total cannot be
// reconstructed in full still converts and adds a warning.
[[nodiscard]] ImportExpected<SessionArchive::SessionRecord> ConvertLegacySessionRecord(
    const Json::Value& record, const Json::Value* metadata, const StoreFiles::StoreLimits& limits,
    std::vector<std::string>& warnings);

// The record's "selectedBuffs" (at most 64), checked as a selection.
[[nodiscard]] ImportExpected<std::vector<Logic::BuffCosts::SelectedBuff>> ReadLegacyBuffs(
    const Json::Value& record);

// The whole parsed document as an archive with revision 1, and its summary.
[[nodiscard]] ImportExpected<SessionArchive::SessionArchive> ReadLegacyArchive(
    const Json::Value& document, const StoreFiles::StoreLimits& limits,
    SessionImportSummary& summary);

// Reads the file (gzip when it starts with 1F 8B) within the store's
// limits, converts it and creates the store's archive file.
[[nodiscard]] ImportExpected<SessionImportSummary> ImportLegacySessions(
    const std::filesystem::path& source, const StoreFiles::StoreDescriptor& store);

}  // namespace Tracking::LegacySessions
