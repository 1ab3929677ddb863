#pragma once
// Rows: the display rows built from the tracking state for the pages: loot
// rows, a spot's expected-loot preview, companion pickup entries, history
// rows and consumable summaries. Each builder
// only reads its inputs and never fails: what is missing stays absent or
// takes its fallback. Thread: worker.

#include "Logic/Source/BuffCosts.hpp"
#include "Logic/Source/LootValues.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"
#include "Tracking/Source/Storage/SessionArchive.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Tracking::Rows {

// The spot preview examines at most this many item keys of a spot.
inline constexpr size_t kMaxPreviewKeys = 128;

// The derived icon keys (a SHA-256 each) of items the item-name table does not
// know, computed once per item instead of once per row and snapshot. Holds at
// most kMaxEntries keys; a full cache starts over.
class IconKeyCache {
 public:
  static constexpr size_t kMaxEntries = 8'192;
  const std::string& KeyFor(uint32_t item_id);

 private:
  std::map<uint32_t, std::string> keys_;
};

// The sum of the quantities of the lines whose item is trash
// (Catalogue::IsTrashItem).
unsigned __int128 SumTrashQuantity(std::span<const Logic::LootValues::ValuedLootLine> lines,
                                   const Catalogue::ReferenceCatalogue& catalogue);

// One row per valued line, in the lines' order; an item without an icon key
// in the name table gets its derived key from `derived_keys`.
std::vector<PageRecords::LootRow> BuildLootRows(
    std::span<const Logic::LootValues::ValuedLootLine> lines,
    const Catalogue::ReferenceCatalogue& catalogue, const Catalogue::ItemNameTable& names,
    const Logic::ValuationSnapshots::BaselineMap& baselines, IconKeyCache& derived_keys);


// The loot and history rows of the last snapshot, each beside what it was
// built from, so the next snapshot rebuilds only the rows whose inputs
// changed: a loot row its valued line, price baseline or item name, a history
// row its stored session. The catalogue is not compared: whoever changes it
// calls Clear. The rows come out exactly as BuildLootRows and BuildHistoryRows
// write them.
//
// The rows are lent to the snapshot, not copied: once the snapshot has been
// published its rows come back through TakeBack, stamped with the revision
// of the snapshot that took them (Lent). Rows that never come back, as those
// of a command's reply, are built again next time. Thread: worker.
class RowCache {
 public:
  void Clear();
  // Drops the history rows alone (their icons follow the item names).
  void ClearHistory();

  std::vector<PageRecords::LootRow> LootRows(std::span<const Logic::LootValues::ValuedLootLine> lines,
                                             const Catalogue::ReferenceCatalogue& catalogue,
                                             const Catalogue::ItemNameTable& names,
                                             const Logic::ValuationSnapshots::BaselineMap& baselines,
                                             IconKeyCache& derived_keys);
  std::vector<PageRecords::HistoryRow> HistoryRows(std::span<const SessionArchive::SessionRecord> sessions,
                                                   const Catalogue::ReferenceCatalogue& catalogue,
                                                   const Catalogue::ItemNameTable& names);
  // The rows built since the last call went into the snapshot of `revision`.
  void Lent(uint64_t revision);
  // The rows of the snapshot of `revision`, unchanged; ignored unless they
  // are the rows lent last.
  void TakeBack(uint64_t revision, std::vector<PageRecords::LootRow> loot,
                std::vector<PageRecords::HistoryRow> history);

 private:
  // What a row was built from; its row sits at the same position in the
  // rows, while they are here.
  struct LootEntry {
    bool Built = false;  // The row shows the inputs below.
    Logic::LootValues::ValuedLootLine Line;
    std::optional<uint64_t> MarketPrice;  // The baseline's, when there is one.
    std::optional<uint64_t> VendorPrice;
    bool HasBaseline = false;
    std::optional<Catalogue::ItemNameEntry> Name;  // The name table's entry.
  };
  struct HistoryEntry {
    bool Built = false;
    std::string Id;
    std::string DateLabel;
    std::string ZoneName;
    uint64_t ElapsedTime = 0;
    std::optional<std::string> MonsterDamageType;
    std::optional<std::string> SpotId;
    ArchiveRecords::ActivityType Activity = ArchiveRecords::ActivityType::Grinding;
  };
  // Puts the entries in the order of `lines` (item-id order), keeping those
  // of items still there.
  void AlignLoot(std::span<const Logic::LootValues::ValuedLootLine> lines);

  std::vector<LootEntry> loot_;        // In the lines' order.
  std::vector<HistoryEntry> history_;  // By position in the history.
  // The rows themselves, lent and taken back whole; empty while lent.
  std::vector<PageRecords::LootRow> loot_rows_;
  std::vector<PageRecords::HistoryRow> history_rows_;
  std::optional<uint64_t> lent_to_;    // The snapshot holding the rows lent last.
};

// One row of one unit at the region's current prices per usable key
// ("<id>:0") among the spot's first 128 keys.
std::vector<PageRecords::LootRow> BuildSpotPreviewRows(std::span<const std::string> item_keys,
                                                       const Catalogue::ReferenceCatalogue& catalogue,
                                                       const Catalogue::ItemNameTable& names,
                                                       std::string_view region);

// One companion entry per pickup entry, in order, priced with the session's
// valuation (override first, else baseline).
std::vector<PageRecords::LootPreviewItem> BuildPickupPreviewItems(
    std::span<const CaptureProtocol::PickupEntry> entries, const Catalogue::ReferenceCatalogue& catalogue,
    const Catalogue::ItemNameTable& names, const Logic::ValuationSnapshots::ValuationSnapshot& valuation);

// One history row per stored session, in order.
std::vector<PageRecords::HistoryRow> BuildHistoryRows(std::span<const SessionArchive::SessionRecord> sessions,
                                                      const Catalogue::ReferenceCatalogue& catalogue,
                                                      const Catalogue::ItemNameTable& names);

// One summary per selected consumable, in selection order: the catalogue's
// summary (or the id alone) with the selection's cost fields written over it.
std::vector<PageRecords::BuffSummary> BuildBuffSummaries(
    std::span<const Logic::BuffCosts::SelectedBuff> selected, const Catalogue::ReferenceCatalogue& catalogue);

// The selected consumables' ids, in order.
std::vector<std::string> CollectSelectedBuffIds(std::span<const Logic::BuffCosts::SelectedBuff> selected);

}  // namespace Tracking::Rows
