#pragma once
// SessionArchive: the tracker's durable record in memory (saved sessions,
// the running session's checkpoint, the spot selection), its conversion to
// and from the stored records, and every rule an archive must satisfy. A
// stored archive is converted and fully checked on every read; an archive is
// checked with the same rules before every save. One bad field makes the
// whole archive unusable; nothing is repaired. Pure functions; any thread.

#include "Logic/Source/SessionLedger.hpp"
#include "Tracking/Source/Storage/ArchiveRecords.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Storage/StorageError.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tracking::SessionArchive {

using ArchiveRecords::ActivityType;
using ArchiveRecords::SessionMetadata;
using Logic::SessionLedger::ValuationReport;
using PreferenceRecords::ProfileSnapshot;
using StoreFiles::StoreExpected;
using StoreFiles::StoreLimits;

// One session: its metadata (decimal texts kept as texts) and its report
// (loot, valuation, consumables and elapsed time as numbers).
struct SessionRecord {
  SessionMetadata Metadata;
  ValuationReport Report;

  friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

struct SessionArchive {
  uint64_t Revision = 0;  // Rises with every successful save.
  std::vector<SessionRecord> History;  // Newest first, at most HistoryRecords.
  std::optional<SessionRecord> Active;
  std::optional<std::string> SelectedSpotId;
  std::optional<ActivityType> SelectedActivity;
  std::optional<std::string> SelectedZone;
  std::optional<std::string> SelectedMonsterDamageType;
  bool AutoSpotEnabled = false;
  bool AutoSpotLocked = false;
  std::optional<Json::Value> LegacyArchiveEvidence;  // Kept, never interpreted.

  friend bool operator==(const SessionArchive&, const SessionArchive&) = default;
};

// Stored decimal text: 1 to 20 digits, no leading zero, within 64 bits;
// anything else is InvalidDecimal.
[[nodiscard]] StoreExpected<uint64_t> ParseStoredDecimal(std::string_view text);

// At most `max_bytes` bytes and no NUL, else Validation "String length or NUL".
[[nodiscard]] StoreExpected<void> CheckTextLimit(std::string_view text, size_t max_bytes);

// Name 240, ClassName 160, Specialization 80 bytes; Level 1 to 999; the
// specialization empty, "Awakening" or "Heritage" (a "Seraph" also "Ardent"
// or "Solemn").
[[nodiscard]] StoreExpected<void> ValidateProfileSnapshot(const ProfileSnapshot& profile);

[[nodiscard]] StoreExpected<SessionArchive> ArchiveFromWire(const ArchiveRecords::WireArchive& wire,
                                                            const StoreLimits& limits);
ArchiveRecords::WireArchive ArchiveToWire(const SessionArchive& archive);
[[nodiscard]] StoreExpected<SessionRecord> RecordFromWire(const ArchiveRecords::WireRecord& wire,
                                                          const StoreLimits& limits);
ArchiveRecords::WireRecord RecordToWire(const SessionRecord& record);

// The archive's fields in stored form, all but the history (left empty).
ArchiveRecords::WireArchive ArchiveToWireBesideHistory(const SessionArchive& archive);

// `passed` may name (one flag per history record) the records that are the
// very records an earlier validation under the same limits passed; only
// the others and the rest of the archive are checked again.
[[nodiscard]] StoreExpected<void> ValidateSessionArchive(const SessionArchive& archive,
                                                         const StoreLimits& limits,
                                                         const std::vector<bool>& passed = {});
[[nodiscard]] StoreExpected<void> ValidateSessionRecord(const SessionRecord& record,
                                                        const StoreLimits& limits);

}  // namespace Tracking::SessionArchive
