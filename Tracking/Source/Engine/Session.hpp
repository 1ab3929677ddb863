#pragma once
// Session: the current hunting session of the tracking state (loot ledger and
// clock, selected buffs, metadata, spot selection, valuation), its creation,
// its restoration from a stored record and its frozen report. Values owned by
// the tracking state. Thread: worker.

#include "Logic/Source/BuffCosts.hpp"
#include "Logic/Source/Expected.hpp"
#include "Logic/Source/SessionLedger.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Storage/PreferenceRecords.hpp"
#include "Tracking/Source/Storage/SessionArchive.hpp"
#include "Tracking/Source/Engine/Spot.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace Tracking::Session {

inline constexpr std::string_view kNoMonsterDetection = "Monster detection unavailable";

struct ActiveSession {
  Logic::SessionLedger::LootLedger Ledger;
  std::vector<Logic::BuffCosts::SelectedBuff> SelectedBuffs;
  ArchiveRecords::SessionMetadata Metadata;
  Spot::SpotSelection Selection;
  Logic::ValuationSnapshots::ValuationSnapshot Valuation;
  bool Dirty = false;  // Changes not yet filed into the history.

  friend bool operator==(const ActiveSession&, const ActiveSession&) = default;
};

// A copy of the preferences' profile.
PreferenceRecords::ProfileSnapshot ProfileFromPreferences(const PreferenceRecords::TrackingPreferences& preferences);

// A fresh Idle session with a new random id, the preferences' profile and
// nothing else: no loot, no buffs, no spot, manual selection, not dirty.
ActiveSession NewActiveSession(const PreferenceRecords::TrackingPreferences& preferences);

// A Paused session rebuilt from a stored record (its loot, elapsed time,
// metadata, buffs and valuation) with the given selection; the record's
// report is checked first and its ledger error returned as it is.
Logic::Expected<ActiveSession, Logic::SessionLedger::LootLedgerError> SessionFromRecord(
    const SessionArchive::SessionRecord& record, const Spot::SpotSelection& selection);

// The session's valuation report at `now`: loot in item-id order, buffs,
// valuation and the clock reading; a clock or report error is an
// OperationFailed naming it. Changes nothing.
Logic::Expected<Logic::SessionLedger::ValuationReport> ReportAt(const ActiveSession& session, uint64_t now);

// The session as a stored record at `now`: its metadata and its report
// (loot in item-id order, buffs, valuation, elapsed time). A clock error is
// an OperationFailed naming it. Changes nothing.
Logic::Expected<SessionArchive::SessionRecord> BuildSessionReport(const ActiveSession& session,
                                                           uint64_t now);

// The archive's selection with the manual status text.
Spot::SpotSelection SelectionFromArchive(const SessionArchive::SessionArchive& archive);

// Runs the detection over the session's trash loot and, when it settles on a
// spot, writes that spot into the metadata (activity grinding) and marks the
// session dirty.
void RefreshAutoSpot(ActiveSession& session, const Catalogue::ReferenceCatalogue& catalogue);

}  // namespace Tracking::Session
