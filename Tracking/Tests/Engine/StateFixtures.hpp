#pragma once
// Small fixtures of tracking states for the state, snapshot, row and
// checkpoint tests: a catalogue with a few trash rules and spots, priced loot
// and buffs. Everything in memory; the stores point at the given folder.

#include "Tracking/Source/Storage/PreferencesStore.hpp"
#include "Tracking/Source/Engine/State.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace Tracking::StateFixtures {

// Items of the fixture catalogue.
inline constexpr uint32_t kTrashByRow = 11;       // Market row "trash": true.
inline constexpr uint32_t kValuable = 12;         // No rule: not trash.
inline constexpr uint32_t kRowSaysNotTrash = 13;  // "trash": false, tooltip kind 17.
inline constexpr uint32_t kTrashByKind = 14;      // No row, tooltip kind 17.
inline constexpr uint32_t kTextTrashFlag = 15;    // "trash": "yes", tooltip kind 17.

inline Json::Value Row(Json::Value trash) {
  Json::Object object;
  object.Set("trash", std::move(trash));
  return Json::Value(std::move(object));
}

inline Catalogue::ReferenceCatalogue FixtureCatalogue() {
  Catalogue::ReferenceCatalogue catalogue;
  catalogue.MarketRows[kTrashByRow] = Row(true);
  catalogue.MarketRows[kRowSaysNotTrash] = Row(false);
  catalogue.MarketRows[kTextTrashFlag] = Row("yes");
  catalogue.Tooltips[kRowSaysNotTrash] = Catalogue::ItemTooltip{17, 0};
  catalogue.Tooltips[kTrashByKind] = Catalogue::ItemTooltip{17, 0};
  catalogue.Tooltips[kTextTrashFlag] = Catalogue::ItemTooltip{17, 0};
  PageRecords::SpotEntry quarry;
  quarry.Id = "quarry";
  quarry.Name = "Quarry";
  quarry.Activity = "grinding";
  quarry.ItemKeys = {"11:0", "14:0"};
  quarry.MonsterDamageType = "human";
  catalogue.Spots.push_back(quarry);
  return catalogue;
}

// A market-priced, market-taxed baseline.
inline Logic::ValuationSnapshots::PriceBaseline MarketBaseline(uint32_t item_id, uint64_t price) {
  Logic::ValuationSnapshots::PriceBaseline baseline;
  baseline.ItemID = item_id;
  baseline.ItemPrice = price;
  baseline.ItemPriceSource = Logic::ValuationSnapshots::ItemPriceSource::Market;
  baseline.ItemTaxTreatment = Logic::ValuationSnapshots::ItemTaxTreatment::TaxableMarket;
  baseline.MarketUnitPrice = price;
  return baseline;
}

// A paused session holding `elapsed` ms; add loot with AddLoot.
inline State::TrackingState FixtureState(const std::filesystem::path& data_folder = {}) {
  State::TrackingState state;
  state.Preferences = PreferencesStore::DefaultPreferences();
  state.Catalogue = FixtureCatalogue();
  state.ItemNames.Status = "Using bundled item names and on-demand icons.";
  state.Session = Session::NewActiveSession(state.Preferences);
  state.Session.Valuation.TaxSettings = Logic::ValuationSnapshots::TaxSettings{0, false, false};
  state.SessionStore = {data_folder, StoreFiles::kSessionStoreLimits};
  state.PreferenceStore = {data_folder, StoreFiles::kPreferencesStoreLimits};
  return state;
}

inline void AddLoot(State::TrackingState& state, uint32_t item_id, uint64_t quantity, uint64_t price) {
  state.Session.Ledger.Loot[item_id] = quantity;
  state.Session.Valuation.ItemBaselines[item_id] = MarketBaseline(item_id, price);
}

inline void SetElapsed(State::TrackingState& state, uint64_t elapsed) {
  state.Session.Ledger.ElapsedMilliseconds = elapsed;
  state.Session.Ledger.Phase = Logic::SessionLedger::TrackingPhase::Paused;
}

inline Logic::BuffCosts::SelectedBuff Buff(std::string id, uint64_t cost, uint64_t duration) {
  Logic::BuffCosts::SelectedBuff buff;
  buff.BuffId = std::move(id);
  buff.CostPerUse = cost;
  buff.DurationMilliseconds = duration;
  buff.ChargeDenominator = 1;
  return buff;
}

}  // namespace Tracking::StateFixtures
