// WorkerQueries: saved reports, catalogue reply, icon list and price updates.

#include "Tracking/Source/Worker/WorkerQueries.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Tracking/Source/Catalogue/BuffPrices.hpp"
#include "Tracking/Source/Engine/EngineErrors.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Engine/Rows.hpp"
#include "Tracking/Source/Engine/Snapshot.hpp"

#include <algorithm>

namespace Tracking::WorkerQueries {

// Answers the worker's read-only questions from a const TrackingState and takes cached market
// prices into a mutable one. A saved report comes from loading its record into a scratch state and
// building a snapshot there, so the running session is never touched. The catalogue, icon and
// consumable answers read the live state directly. Both price updates validate the region, do
// nothing for a region other than the preferred one, change the catalogue in place and finish with
// CatalogueChanged once the new data is in.
Logic::Expected<WorkerMessages::SavedSessionReport> BuildSavedReport(const State::TrackingState& state,
                                                                     std::string_view session_id) {
  const auto& history = state.Archive.History;
  const auto record = std::find_if(history.begin(), history.end(),
                                   [&](const SessionArchive::SessionRecord& r) { return r.Metadata.Id == session_id; });
  if (record == history.end()) return Logic::Fail(ErrorCodes::kUnknownSession, "Unknown saved session.");
  auto session = Session::SessionFromRecord(*record, Spot::SpotSelection{});
  if (!session) return Logic::Unexpected(EngineErrors::FromLedgerError(session.error()));
  // Holds just what the snapshot is given to work with. Preferences, names and catalogue are the
  // current ones, not those in force when the session was saved, so a report can look different
  // after a catalogue or region change.
  State::TrackingState scratch;
  scratch.Session = std::move(*session);
  scratch.Preferences = state.Preferences;
  scratch.ItemNames = state.ItemNames;
  scratch.Catalogue = state.Catalogue;
  scratch.SessionStore.Limits = state.SessionStore.Limits;
  scratch.PreferenceStore.Limits = state.PreferenceStore.Limits;
  // The elapsed time comes from the record, so the report does not grow with the clock.
  SnapshotRecords::TrackingSnapshot snapshot =
      TRY(Snapshot::BuildTrackingSnapshot(scratch, record->Report.ElapsedTime));
  const auto& metadata = record->Metadata;
  // Copied before the move below: members are initialised in order, so Session empties the
  // snapshot before Buffs is reached.
  std::vector<PageRecords::BuffSummary> buffs = snapshot.SelectedBuffs;
  return WorkerMessages::SavedSessionReport{
      .Session = std::move(snapshot),
      .ProfileName = metadata.Profile.Name,
      .ClassName = metadata.Profile.ClassName,
      .Level = metadata.Profile.Level,
      .Specialization = metadata.Profile.Specialization,
      .DateLabel = metadata.DateLabel,
      .Buffs = std::move(buffs),
      .SilverPerHourGraph = metadata.SilverPerHourGraph,
  };
}

WorkerMessages::CatalogueReply BuildCatalogueReply(const State::TrackingState& state) {
  BuffPrices::CatalogueView view = BuffPrices::DescribeBuffPrice(state.Catalogue, state.Preferences.Region);
  WorkerMessages::CatalogueReply reply{std::move(view.Spots), std::move(view.Buffs), std::move(view.Status)};
  // Works on reply.Spots because view.Spots has already been moved from. The previews need names
  // and the region's prices, which DescribeBuffPrice is not given in full.
  for (PageRecords::SpotEntry& spot : reply.Spots)
    spot.LootPreview =
        Rows::BuildSpotPreviewRows(spot.ItemKeys, state.Catalogue, state.ItemNames, state.Preferences.Region);
  return reply;
}

std::vector<std::string> ListIconRequests(const State::TrackingState& state) {
  std::vector<std::string> requests(state.Catalogue.IconPaths.begin(), state.Catalogue.IconPaths.end());
  for (const auto& [item, quantity] : state.Session.Ledger.Loot) requests.push_back(Catalogue::FormatItemId(item));
  return requests;
}

WorkerMessages::BuffCatalogueEntries ListBuffCatalogue(const State::TrackingState& state) {
  return BuffPrices::ReadBuffPriceRule(state.Catalogue);
}

Logic::Expected<bool> ReloadRegionalPrices(State::TrackingState& state, std::string_view region,
                                           const MarketData::SavedRegionalCache* saved) {
  TRY_VOID(MarketData::ValidateMarketRegion(region));
  // False is a successful answer meaning nothing was changed; a malformed region has already
  // returned an error above.
  if (region != state.Preferences.Region) return false;
  const auto& folder = state.ItemNames.CacheFolder;
  if (!folder) return Logic::Unexpected(EngineErrors::OperationFailed("Asset directory unavailable."));
  const std::shared_ptr<const MarketData::MarketCandidate> snapshot =
      TRY(MarketData::TakeRegionalCache(*folder, region, saved));
  // In place rather than on a copy: ParseMarketRows changes nothing when it
  // fails, and nothing after it can fail. A snapshot saved with the check's
  // proof is not checked a second time.
  if (const MarketData::CheckedRegionalSnapshot* checked = MarketData::CheckedTakenSnapshot(saved, snapshot)) {
    Catalogue::ParseMarketRows(state.Catalogue, *checked);
  } else {
    TRY_VOID(Catalogue::ParseMarketRows(state.Catalogue, *snapshot));
  }
  // Runs after the market rows are in. ReapplyBuffPrices makes this same call alone when only the
  // consumable quotes changed.
  Catalogue::ApplyBuffMarketCache(state.Catalogue, folder, region, state.ReloadedNames.BuffCache);
  // The names take the same snapshot rather than reading the file again.
  // The old table is replaced below, so its items may be taken. The folder
  // is copied first: it lives in the table whose items move.
  const std::filesystem::path cache_folder = *folder;
  Catalogue::ItemNameTable names = ItemNames::LoadItemCatalogue(cache_folder, region, *snapshot, state.ReloadedNames,
                                                                std::move(state.ItemNames));
  // The spot is refreshed on a copy, against the catalogue just updated, and the finished session
  // then replaces the old one.
  Session::ActiveSession session = state.Session;
  Session::RefreshAutoSpot(session, state.Catalogue);
  state.Session = std::move(session);
  state.ItemNames = std::move(names);
  // Comes last, so whatever reacts to the change finds the catalogue, session and names already in
  // step.
  State::CatalogueChanged(state);
  return true;
}

Logic::Expected<bool> ReapplyBuffPrices(State::TrackingState& state, std::string_view region) {
  TRY_VOID(MarketData::ValidateMarketRegion(region));
  if (region != state.Preferences.Region) return false;
  Catalogue::ApplyBuffMarketCache(state.Catalogue, state.ItemNames.CacheFolder, region, state.ReloadedNames.BuffCache);
  State::CatalogueChanged(state);
  return true;
}

}  // namespace Tracking::WorkerQueries
