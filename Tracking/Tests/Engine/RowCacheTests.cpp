// RowCache and SnapshotTextCache: the snapshot built with the rows kept from
// the snapshots before, and written with the row texts kept from them, is,
// byte for byte, the snapshot built and written from nothing, over random sessions
// and random edits of everything a row shows (loot, prices, overrides, item
// names, catalogue, history).

#include "Tracking/Source/Engine/Rows.hpp"

#include "Tracking/Source/Engine/Pickups.hpp"
#include "Tracking/Source/Engine/Snapshot.hpp"
#include "Tracking/Source/Pages/Hud.hpp"
#include "Tracking/Source/Pages/HudRows.hpp"
#include "Tracking/Source/Pages/SnapshotJson.hpp"
#include "Tracking/Tests/Engine/StateFixtures.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace Tracking;
using namespace Tracking::StateFixtures;

// The items the edits draw from: the fixture catalogue's own and others.
uint32_t PickItem(std::mt19937& random) {
  const uint32_t draw = std::uniform_int_distribution<uint32_t>(0, 39)(random);
  return draw < 5 ? kTrashByRow + draw : 100 + draw;
}

std::string Name(std::mt19937& random) {
  static const char* const kNames[] = {"Ore", "Rusty Sword of the Long Forgotten Kings", "Claw", "Scale", "Ash"};
  return kNames[std::uniform_int_distribution<size_t>(0, 4)(random)];
}

std::optional<std::string> SpotOf(std::mt19937& random) {
  switch (std::uniform_int_distribution<int>(0, 2)(random)) {
    case 0: return "quarry";
    case 1: return "missing-spot";
    default: return std::nullopt;
  }
}

SessionArchive::SessionRecord HistoryRecord(std::mt19937& random, int serial) {
  SessionArchive::SessionRecord record = StorageSamples::SampleRecord("saved-" + std::to_string(serial));
  record.Metadata.SpotId = SpotOf(random);
  record.Metadata.Activity = random() % 2 ? ArchiveRecords::ActivityType::Grinding
                                          : ArchiveRecords::ActivityType::Gathering;
  record.Report.ElapsedTime = random() % 10'000'000;
  return record;
}

// The baseline of an item without a known price.
Logic::ValuationSnapshots::PriceBaseline UnknownBaseline(uint32_t item) {
  Logic::ValuationSnapshots::PriceBaseline baseline;
  baseline.ItemID = item;
  return baseline;
}

void Pickup(State::TrackingState& state, std::mt19937& random) {
  const uint32_t item = PickItem(random);
  state.Session.Ledger.Loot[item] += 1 + random() % 50;
  if (!state.Session.Valuation.ItemBaselines.contains(item))
    state.Session.Valuation.ItemBaselines[item] =
        random() % 4 == 0 ? UnknownBaseline(item) : MarketBaseline(item, 1 + random() % 100'000);
}

void EditPrice(State::TrackingState& state, std::mt19937& random) {
  const uint32_t item = PickItem(random);
  auto& valuation = state.Session.Valuation;
  switch (random() % 4) {
    case 0: {
      auto baseline = MarketBaseline(item, 1 + random() % 1'000'000'000'000ull);
      if (random() % 2) baseline.VendorUnitPrice = random() % 5'000;
      valuation.ItemBaselines[item] = baseline;
      break;
    }
    case 1:
      Logic::IgnoreError(Logic::ValuationSnapshots::SetPriceOverride(valuation, item, random() % 90'000),
                         "an item without a baseline takes no override; the cache sees either");
      break;
    case 2:
      Logic::IgnoreError(Logic::ValuationSnapshots::ClearPriceOverride(valuation, item), "absent or cleared");
      break;
    default:
      valuation.ItemBaselines[item] = UnknownBaseline(item);
      valuation.PriceOverrides.erase(item);
  }
}

void EditNames(State::TrackingState& state, std::mt19937& random) {
  const uint32_t item = PickItem(random);
  if (random() % 2) {
    Pickups::StoreItemName(state, item, Name(random));
    return;
  }
  // A new table, as a region change or a refreshed cache brings.
  Catalogue::ItemNameEntry entry{Name(random), std::nullopt};
  if (random() % 2) entry.IconKey = "icon-" + std::to_string(random() % 7);
  state.ItemNames.Names[item] = entry;
  if (random() % 3 == 0) state.ItemNames.Names.erase(PickItem(random));
  State::CatalogueChanged(state);
}

void EditCatalogue(State::TrackingState& state, std::mt19937& random) {
  const uint32_t item = PickItem(random);
  auto& catalogue = state.Catalogue;
  switch (random() % 3) {
    case 0: catalogue.MarketRows[item] = Row(random() % 2 == 0); break;
    case 1: catalogue.Tooltips[item] = Catalogue::ItemTooltip{static_cast<uint8_t>(random() % 20), 0}; break;
    default:
      catalogue.Spots.front().ItemKeys.push_back(std::to_string(item) + ":0");
      catalogue.Spots.front().Activity = random() % 2 ? "grinding" : "gathering";
  }
  State::CatalogueChanged(state);
}

void EditHistory(State::TrackingState& state, std::mt19937& random, int& serial) {
  auto& history = state.Archive.History;
  const size_t at = history.empty() ? 0 : random() % history.size();
  switch (history.empty() ? 0 : random() % 4) {
    case 0: history.insert(history.begin() + static_cast<ptrdiff_t>(at), HistoryRecord(random, serial++)); break;
    case 1: history.erase(history.begin() + static_cast<ptrdiff_t>(at)); break;
    case 2: history[at].Metadata.ZoneName = Name(random); break;
    default: history[at] = HistoryRecord(random, serial++);
  }
}

int Edit(State::TrackingState& state, std::mt19937& random, int& serial) {
  const int kind = static_cast<int>(random() % 10);
  switch (kind) {
    case 0: EditPrice(state, random); break;
    case 1: EditNames(state, random); break;
    case 2: EditCatalogue(state, random); break;
    case 3: EditHistory(state, random, serial); break;
    case 4:
      Logic::IgnoreError(Pickups::SetOrRemoveLootItem(state.Session, PickItem(random), std::nullopt),
                         "an item not in the loot stays absent");
      break;
    case 5: state.Session.Ledger.ElapsedMilliseconds += random() % 100'000; break;
    default: Pickup(state, random);
  }
  return kind;
}

// The tracker and HUD texts of the state's next snapshot, written in full or
// through `texts`, as the publisher writes them; the rows then go back to
// the state when `give_back` says so, as after a publish.
std::pair<std::string, std::string> Texts(State::TrackingState& state,
                                          SnapshotJson::SnapshotTextCache* texts = nullptr, bool give_back = true) {
  auto snapshot = Snapshot::BuildTrackingSnapshot(state, 0);
  EXPECT_TRUE(snapshot.has_value()) << (snapshot ? "" : snapshot.error().Message);
  if (!snapshot) return {"not built: " + snapshot.error().Message, ""};
  const auto hud = Hud::BuildHudSnapshot(*snapshot);
  // The HUD ranks by the snapshot's numbers; its texts must give the same choice.
  EXPECT_EQ(hud.Loot, HudRows::ChooseHudLootRows(snapshot->Loot, snapshot->Activity));
  std::pair<std::string, std::string> written;
  if (texts == nullptr) {
    written = {SnapshotJson::RecordJson(*snapshot), SnapshotJson::RecordJson(hud)};
  } else {
    // Three tracker windows take the same snapshot before the HUD.
    written.first = texts->RecordJson(*snapshot);
    EXPECT_EQ(texts->RecordJson(*snapshot), written.first);
    written.second = texts->RecordJson(hud);
  }
  if (give_back) Snapshot::ReturnRows(state, std::move(*snapshot));
  return written;
}

TEST(RowCache, CachedSnapshotsAreTheFullBuildsByteForByte) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    SnapshotJson::SnapshotTextCache texts;
    State::TrackingState state = FixtureState();
    SetElapsed(state, 3'600'000);
    int serial = 0;
    for (int i = 0; i < 30; ++i) Pickup(state, random);
    for (int i = 0; i < 5; ++i) state.Archive.History.push_back(HistoryRecord(random, serial++));
    for (int edit = 0; edit < 150; ++edit) {
      const int kind = Edit(state, random, serial);
      // The same state once more with nothing kept: what a full build writes.
      State::TrackingState fresh = state;
      fresh.SnapshotRows.Clear();
      const auto expected = Texts(fresh, nullptr, false);
      // Some snapshots keep their rows, as a command's reply does.
      const auto cached = Texts(state, &texts, random() % 4 != 0);
      ASSERT_EQ(cached.first, expected.first) << "seed " << seed << ", edit " << edit << " of kind " << kind;
      ASSERT_EQ(cached.second, expected.second) << "seed " << seed << ", edit " << edit << " of kind " << kind;
    }
  }
}

// A row is shown as its inputs are now even when only one of them changed
// between two snapshots.
TEST(RowCache, EachInputOfALootRowReachesIt) {
  State::TrackingState state = FixtureState();
  SetElapsed(state, 60'000);
  AddLoot(state, kValuable, 2, 100);
  (void)Texts(state);
  struct Case {
    const char* What;
    void (*Change)(State::TrackingState&);
  };
  const Case cases[] = {
      {"quantity", [](State::TrackingState& s) { s.Session.Ledger.Loot[kValuable] = 3; }},
      {"market price",
       [](State::TrackingState& s) { s.Session.Valuation.ItemBaselines[kValuable] = MarketBaseline(kValuable, 7); }},
      {"vendor price",
       [](State::TrackingState& s) { s.Session.Valuation.ItemBaselines[kValuable].VendorUnitPrice = 9; }},
      {"learned name", [](State::TrackingState& s) { Pickups::StoreItemName(s, kValuable, "Gem"); }},
      {"renamed", [](State::TrackingState& s) { s.ItemNames.Names[kValuable].Name = "Jewel"; }},
      {"table icon", [](State::TrackingState& s) { s.ItemNames.Names[kValuable].IconKey = "gem"; }},
  };
  for (const Case& change : cases) {
    change.Change(state);
    State::TrackingState fresh = state;
    fresh.SnapshotRows.Clear();
    EXPECT_EQ(Texts(state), Texts(fresh)) << change.What;
  }
}

}  // namespace

namespace {

// Rows given back after a publish go into the next snapshot as they are, not
// built again: the same text buffers come back (an icon key is too long to
// live inside its string).
TEST(RowCache, RowsGivenBackGoIntoTheNextSnapshot) {
  State::TrackingState state = FixtureState();
  SetElapsed(state, 60'000);
  AddLoot(state, kValuable, 2, 100);
  AddLoot(state, kTrashByRow, 5, 3);
  state.Archive.History.push_back(StorageSamples::SampleRecord("kept"));
  auto first = Snapshot::BuildTrackingSnapshot(state, 0);
  ASSERT_TRUE(first.has_value());
  // The rows come in item-id order: the trash item's first.
  ASSERT_GT(first->Loot.at(1).IconKey.value().size(), 15u);
  const char* const icon = first->Loot[1].IconKey->data();
  const char* const id = first->History.at(0).Id.data();
  state.Session.Ledger.Loot[kTrashByRow] = 6;  // The other row changes.
  Snapshot::ReturnRows(state, std::move(*first));
  const auto second = Snapshot::BuildTrackingSnapshot(state, 0);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Loot.at(1).IconKey->data(), icon);
  EXPECT_EQ(second->Loot.at(0).Quantity, "6");
  EXPECT_EQ(second->History.at(0).Id.data(), id);
}

}  // namespace
