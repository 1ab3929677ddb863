// Session: creation, restoration and reports of the tracking session.

#include "Tracking/Source/Engine/Session.hpp"

#include "Platform/Source/Uuid.hpp"
#include "Tracking/Source/Engine/EngineErrors.hpp"
#include "Tracking/Source/Engine/Rows.hpp"

#include <map>

namespace Tracking::Session {

using Logic::SessionLedger::LootLedgerError;

PreferenceRecords::ProfileSnapshot ProfileFromPreferences(const PreferenceRecords::TrackingPreferences& preferences) {
  return preferences.Profile;
}

ActiveSession NewActiveSession(const PreferenceRecords::TrackingPreferences& preferences) {
  ActiveSession session;
  session.Metadata.Id = Platform::Uuid::NewRandomUuidText();
  session.Metadata.Profile = ProfileFromPreferences(preferences);
  session.Metadata.MonsterCountSource = std::string(kNoMonsterDetection);
  session.Metadata.Activity = ArchiveRecords::ActivityType::Grinding;
  return session;
}

Logic::Expected<ActiveSession, LootLedgerError> SessionFromRecord(
    const SessionArchive::SessionRecord& record, const Spot::SpotSelection& selection) {
  auto ledger = Logic::SessionLedger::PrepareValuationReport(record.Report);
  if (!ledger) return Logic::Unexpected(ledger.error());
  ActiveSession session;
  session.Ledger = std::move(*ledger);
  session.SelectedBuffs = record.Report.SelectedBuffs;
  session.Metadata = record.Metadata;
  session.Selection = selection;
  session.Valuation = record.Report.Valuation;
  return session;
}

Logic::Expected<Logic::SessionLedger::ValuationReport> ReportAt(const ActiveSession& session, uint64_t now) {
  auto report = Logic::SessionLedger::SnapshotSessionValuation(session.Ledger, now,
                                                              session.Valuation, session.SelectedBuffs);
  if (!report) return Logic::Unexpected(EngineErrors::FromLedgerError(report.error()));
  return std::move(*report);
}

Logic::Expected<SessionArchive::SessionRecord> BuildSessionReport(const ActiveSession& session,
                                                           uint64_t now) {
  return SessionArchive::SessionRecord{session.Metadata, TRY(ReportAt(session, now))};
}

Spot::SpotSelection SelectionFromArchive(const SessionArchive::SessionArchive& archive) {
  return Spot::SpotSelection{
      .AutoSpotStatus = std::string(Spot::kManualStatus),
      .SelectedZone = archive.SelectedZone.value_or(""),
      .SelectedMonsterDamageType = archive.SelectedMonsterDamageType,
      .AutoSpotEnabled = archive.AutoSpotEnabled,
      .AutoSpotLocked = archive.AutoSpotLocked,
  };
}

void RefreshAutoSpot(ActiveSession& session, const Catalogue::ReferenceCatalogue& catalogue) {
  std::map<uint32_t, uint64_t> recognized;
  for (const auto& [item_id, quantity] : session.Ledger.Loot) {
    if (Catalogue::IsTrashItem(catalogue, item_id)) recognized.emplace_hint(recognized.end(), item_id, quantity);
  }
  const bool gathering = session.Metadata.Activity == ArchiveRecords::ActivityType::Gathering;
  const PageRecords::SpotEntry* spot =
      Spot::DetectSpot(session.Selection, catalogue.Spots, recognized, gathering);
  if (spot == nullptr) return;
  session.Metadata.SpotId = spot->Id;
  session.Metadata.ZoneName = spot->Name;
  session.Metadata.MonsterDamageType = spot->MonsterDamageType;
  session.Metadata.Activity = ArchiveRecords::ActivityType::Grinding;
  session.Dirty = true;
}

}  // namespace Tracking::Session
