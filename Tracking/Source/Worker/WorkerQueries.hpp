#pragma once
// WorkerQueries: the tracking worker's read-only answers (a saved session
// rendered for the report window, the catalogue reply, the icon request
// list, the consumables to price) and the price updates of the market
// refresh, which follow only the preferred region. Thread: worker.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Engine/State.hpp"
#include "Tracking/Source/Worker/WorkerMessages.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace Tracking::WorkerQueries {

Logic::Expected<WorkerMessages::SavedSessionReport> BuildSavedReport(const State::TrackingState& state,
                                                                     std::string_view session_id);
WorkerMessages::CatalogueReply BuildCatalogueReply(const State::TrackingState& state);
// Every reference icon path once, in byte order, then the loot's item ids.
std::vector<std::string> ListIconRequests(const State::TrackingState& state);
WorkerMessages::BuffCatalogueEntries ListBuffCatalogue(const State::TrackingState& state);

// True when the preferred region's cached market data was taken in, false
// for another region; errors leave the catalogue and names as they were.
// `saved`, when it is the cache file read here, stands in for reading it.
Logic::Expected<bool> ReloadRegionalPrices(State::TrackingState& state, std::string_view region,
                                           const MarketData::SavedRegionalCache* saved = nullptr);
// True when the preferred region's cached consumable quotes were applied.
Logic::Expected<bool> ReapplyBuffPrices(State::TrackingState& state, std::string_view region);

}  // namespace Tracking::WorkerQueries
