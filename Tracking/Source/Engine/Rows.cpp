// Rows: display rows of the loot, spots, pickups, history and consumables.

#include "Tracking/Source/Engine/Rows.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"
#include "Tracking/Source/Engine/Spot.hpp"

#include <algorithm>
#include <utility>

namespace Tracking::Rows {
namespace {

using Logic::DecimalText::FormatDecimalU128;
using Logic::DecimalText::FormatDecimalU64;

// Turns valued loot, catalogue entries, pickups, archived sessions and selected buffs into page
// rows, with amounts as decimal text and absent values left empty. The Build functions make their
// rows afresh. RowCache keeps, beside each loot and history row, the inputs it was built from, and
// rebuilds a row only when they differ. It hands its row vectors out instead of copying them: the
// caller builds both lists, records the loan with Lent, and returns the rows through TakeBack
// under the same revision. Building again or clearing the cache ends an open loan, and rows that
// never return are rebuilt.
std::optional<std::string> DecimalOf(const std::optional<uint64_t>& value) {
  if (!value) return std::nullopt;
  return FormatDecimalU64(*value);
}

std::optional<std::string> DecimalOf(const std::optional<unsigned __int128>& value) {
  if (!value) return std::nullopt;
  return FormatDecimalU128(*value);
}

// A boolean member of the item's market row, when it has one.
std::optional<bool> RowFlag(const Catalogue::ReferenceCatalogue& catalogue, uint32_t item_id,
                            std::string_view member) {
  const auto row = catalogue.MarketRows.find(item_id);
  if (row == catalogue.MarketRows.end()) return std::nullopt;
  const Json::Value* value = row->second.Find(member);
  // A missing member and one that is not a boolean give the same empty answer, so the caller
  // chooses the default.
  if (value == nullptr || value->AsBool() == nullptr) return std::nullopt;
  return *value->AsBool();
}

// The pointer leads into the table itself, so it must not be kept across a rebuild of the names.
const Catalogue::ItemNameEntry* FindItemName(const Catalogue::ItemNameTable& names, uint32_t item_id) {
  const auto found = names.Names.find(item_id);
  return found == names.Names.end() ? nullptr : &found->second;
}

// Derives the key when the item has no entry or its entry has no icon, so there is a key for
// unnamed items too.
std::string IconKeyOrDerived(const Catalogue::ItemNameTable& names, uint32_t item_id) {
  const Catalogue::ItemNameEntry* entry = FindItemName(names, item_id);
  if (entry != nullptr && entry->IconKey) return *entry->IconKey;
  return IconKeys::DeriveItemIconKey(item_id);
}

// A gathering session shows its spot's own icon; other sessions show the first trash item of a
// grinding spot that has an icon. The result is empty when the spot is unset, no longer in the
// catalogue, or of another activity than the session.
std::optional<std::string> HistoryIconKey(const SessionArchive::SessionRecord& session,
                                          const Catalogue::ReferenceCatalogue& catalogue,
                                          const Catalogue::ItemNameTable& names) {
  if (!session.Metadata.SpotId) return std::nullopt;
  const auto spot = std::find_if(catalogue.Spots.begin(), catalogue.Spots.end(),
                                 [&](const PageRecords::SpotEntry& s) { return s.Id == *session.Metadata.SpotId; });
  if (spot == catalogue.Spots.end()) return std::nullopt;
  if (session.Metadata.Activity == ArchiveRecords::ActivityType::Gathering)
    return spot->Activity == "gathering" ? spot->IconKey : std::nullopt;
  if (spot->Activity != "grinding") return std::nullopt;
  for (const std::string& key : spot->ItemKeys) {
    const std::optional<uint32_t> item_id = Spot::ParseItemKeyId(key);
    if (!item_id || !Catalogue::IsTrashItem(catalogue, *item_id)) continue;
    const Catalogue::ItemNameEntry* entry = FindItemName(names, *item_id);
    // A trash item without an icon of its own is passed over for the next key; no derived key is
    // used here.
    if (entry != nullptr && entry->IconKey) return entry->IconKey;
  }
  return std::nullopt;
}

}  // namespace

// The returned reference lasts only until a later call empties the full cache, so callers should
// copy the key.
const std::string& IconKeyCache::KeyFor(uint32_t item_id) {
  const auto found = keys_.find(item_id);
  if (found != keys_.end()) return found->second;
  // The whole cache is dropped when full. Nothing is lost, because a key depends on the item id
  // alone and can be derived again.
  if (keys_.size() >= kMaxEntries) keys_.clear();
  return keys_.emplace(item_id, IconKeys::DeriveItemIconKey(item_id)).first->second;
}

// Quantities are 64 bits wide and summed in 128, so even two lines at the 64-bit maximum add up
// without wrapping.
unsigned __int128 SumTrashQuantity(std::span<const Logic::LootValues::ValuedLootLine> lines,
                                   const Catalogue::ReferenceCatalogue& catalogue) {
  unsigned __int128 sum = 0;
  for (const auto& line : lines) {
    if (Catalogue::IsTrashItem(catalogue, line.ItemId)) sum += line.Quantity;
  }
  return sum;
}

namespace {

// The row of one valued line, its item's name entry and price baseline (null
// when the tables have none).
PageRecords::LootRow MakeLootRow(const Logic::LootValues::ValuedLootLine& line,
                                 const Catalogue::ItemNameEntry* name,
                                 const Logic::ValuationSnapshots::PriceBaseline* baseline,
                                 const Catalogue::ReferenceCatalogue& catalogue, IconKeyCache& derived_keys) {
  PageRecords::LootRow row;
  row.Category = Catalogue::ItemCategoryName(catalogue, line.ItemId);
  row.Trash = Catalogue::IsTrashItem(catalogue, line.ItemId);
  row.Tier = Catalogue::LookupItemGrade(catalogue, line.ItemId);
  row.ItemId = line.ItemId;
  if (name != nullptr) row.Name = name->Name;
  row.IconKey = name != nullptr && name->IconKey ? *name->IconKey : derived_keys.KeyFor(line.ItemId);
  row.Quantity = FormatDecimalU64(line.Quantity);
  row.UnitPrice = DecimalOf(line.UnitPrice);
  row.DefaultUnitPrice = DecimalOf(line.DefaultUnitPrice);
  row.HasPriceOverride = line.HasPriceOverride;
  // Without a baseline the market and vendor prices stay empty, while the unit prices above still
  // come from the valued line.
  if (baseline != nullptr) {
    row.MarketPrice = DecimalOf(baseline->MarketUnitPrice);
    row.VendorPrice = DecimalOf(baseline->VendorUnitPrice);
  }
  row.Gross = DecimalOf(line.Gross);
  row.Net = DecimalOf(line.Net);
  return row;
}

// The first entry of `map` at or above `id`, from `at`, whose entries before
// it are all below `id`. Walking ids in rising order, the entry at hand or the
// next one is usually it, and an id the map lacks costs no search at all.
template <class Map>
typename Map::const_iterator SeekFrom(const Map& map, typename Map::const_iterator at, uint32_t id) {
  // With keys 10, 20 and 50 and `at` on 10: id 5 stays on 10, id 15 or 20 steps once to 20, and id
  // 45 steps to 20, is still short, and searches to 50.
  if (at == map.end() || at->first >= id) return at;
  if (++at == map.end() || at->first >= id) return at;
  return map.lower_bound(id);
}

// Walks the lines (in item-id order, like the maps) beside the name table
// and the baselines, searching a map only where the lines skip some of its
// items, and hands each line with its entries to `take`.
template <class Take>
void WalkLootLines(std::span<const Logic::LootValues::ValuedLootLine> lines, const Catalogue::ItemNameTable& names,
                   const Logic::ValuationSnapshots::BaselineMap& baselines, Take take) {
  // Both iterators only move forward, so the lines must rise by item id. A line out of order could
  // find them already past its entry and come out without name or baseline.
  auto name = names.Names.begin();
  auto baseline = baselines.begin();
  for (size_t i = 0; i < lines.size(); ++i) {
    const Logic::LootValues::ValuedLootLine& line = lines[i];
    name = SeekFrom(names.Names, name, line.ItemId);
    baseline = SeekFrom(baselines, baseline, line.ItemId);
    // SeekFrom may stop on a higher id when the map lacks this one, so the key itself has to be
    // compared.
    const bool named = name != names.Names.end() && name->first == line.ItemId;
    const bool priced = baseline != baselines.end() && baseline->first == line.ItemId;
    take(i, line, named ? &name->second : nullptr, priced ? &baseline->second : nullptr);
    // Stepping past a used entry keeps SeekFrom's condition for the next, higher id. It also means
    // an item id may occur only once in the lines.
    if (named) ++name;
    if (priced) ++baseline;
  }
}

// Session fields read here, or in HistoryIconKey, must also be stored and compared in
// RowCache::HistoryRows, or a cached row would miss their changes.
PageRecords::HistoryRow MakeHistoryRow(const SessionArchive::SessionRecord& session,
                                       const Catalogue::ReferenceCatalogue& catalogue,
                                       const Catalogue::ItemNameTable& names) {
  return PageRecords::HistoryRow{
      .Id = session.Metadata.Id,
      .DateLabel = session.Metadata.DateLabel,
      .ZoneName = session.Metadata.ZoneName,
      .ElapsedMilliseconds = FormatDecimalU64(session.Report.ElapsedTime),
      .MonsterDamageType = session.Metadata.MonsterDamageType,
      .IconKey = HistoryIconKey(session, catalogue, names),
  };
}

}  // namespace

std::vector<PageRecords::LootRow> BuildLootRows(
    std::span<const Logic::LootValues::ValuedLootLine> lines,
    const Catalogue::ReferenceCatalogue& catalogue, const Catalogue::ItemNameTable& names,
    const Logic::ValuationSnapshots::BaselineMap& baselines, IconKeyCache& derived_keys) {
  // Sized in advance because the walk reports each line by its index.
  std::vector<PageRecords::LootRow> rows(lines.size());
  WalkLootLines(lines, names, baselines,
                [&](size_t i, const auto& line, const Catalogue::ItemNameEntry* name, const auto* baseline) {
                  rows[i] = MakeLootRow(line, name, baseline, catalogue, derived_keys);
                });
  return rows;
}

// Ends the loan as well, so rows built from the old tables cannot come back into the emptied
// cache.
void RowCache::Clear() {
  loot_.clear();
  loot_rows_.clear();
  ClearHistory();
  lent_to_.reset();
}

// Leaves the loan open: lent loot rows can still return, while lent history rows no longer match
// the empty entry list and are dropped by TakeBack's size check.
void RowCache::ClearHistory() {
  history_.clear();
  history_rows_.clear();
}

namespace {

// Rows that were lent and never came back leave their entries without rows:
// each is built again.
template <class Entry, class Row>
void ForgetLentRows(std::vector<Entry>& entries, std::vector<Row>& rows) {
  // Handing rows out empties the row vector but keeps the entries, so a size difference means they
  // are still away. Three entries with no rows are all marked for rebuilding; three with three
  // returned rows are kept.
  if (rows.size() == entries.size()) return;
  rows.clear();
  for (Entry& entry : entries) entry.Built = false;
}

}  // namespace

// Brings entries and rows into the order of the new lines, so index i means the same item in all
// three, and carries over what was cached for items that remain.
void RowCache::AlignLoot(std::span<const Logic::LootValues::ValuedLootLine> lines) {
  ForgetLentRows(loot_, loot_rows_);
  // False when the rows did not come back; the old row vector is then empty and must not be
  // indexed in the merge below.
  const bool held = !loot_rows_.empty();
  const bool aligned = loot_.size() == lines.size() &&
                       std::equal(lines.begin(), lines.end(), loot_.begin(), [](const auto& line, const LootEntry& entry) {
                         return line.ItemId == entry.Line.ItemId;
                       });
  if (aligned) {
    // Changes nothing when the rows are present, and makes room for the rebuilt ones when they
    // were forgotten.
    loot_rows_.resize(lines.size());
    return;
  }
  std::vector<LootEntry> entries(lines.size());
  std::vector<PageRecords::LootRow> rows(lines.size());
  size_t kept = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    while (kept < loot_.size() && loot_[kept].Line.ItemId < lines[i].ItemId) ++kept;
    if (kept < loot_.size() && loot_[kept].Line.ItemId == lines[i].ItemId) {
      entries[i] = std::move(loot_[kept]);
      if (held) rows[i] = std::move(loot_rows_[kept]);
      ++kept;
    }
    // Fresh entries need the id at once, since the next alignment compares and merges by it.
    entries[i].Line.ItemId = lines[i].ItemId;
  }
  loot_ = std::move(entries);
  loot_rows_ = std::move(rows);
}

// Aligns the cache with the lines, rebuilds the rows whose inputs changed and hands out the whole
// vector. The caller should then call Lent, and later TakeBack, for the unchanged rows to be
// reused.
std::vector<PageRecords::LootRow> RowCache::LootRows(std::span<const Logic::LootValues::ValuedLootLine> lines,
                                                     const Catalogue::ReferenceCatalogue& catalogue,
                                                     const Catalogue::ItemNameTable& names,
                                                     const Logic::ValuationSnapshots::BaselineMap& baselines,
                                                     IconKeyCache& derived_keys) {
  // The entries change now: rows lent before can no longer come back.
  lent_to_.reset();
  AlignLoot(lines);
  WalkLootLines(lines, names, baselines,
                [&](size_t i, const Logic::LootValues::ValuedLootLine& line, const Catalogue::ItemNameEntry* name,
                    const Logic::ValuationSnapshots::PriceBaseline* baseline) {
                  LootEntry& cached = loot_[i];
                  // Compares the line, baseline prices and name entry, but not the catalogue,
                  // which supplies category, trash flag and grade. After a catalogue change the
                  // cache has to be cleared for those to show.
                  const bool same =
                      cached.Built && cached.Line == line && cached.HasBaseline == (baseline != nullptr) &&
                      (baseline == nullptr || (cached.MarketPrice == baseline->MarketUnitPrice &&
                                               cached.VendorPrice == baseline->VendorUnitPrice)) &&
                      cached.Name.has_value() == (name != nullptr) && (name == nullptr || *cached.Name == *name);
                  if (same) return;
                  cached = LootEntry{
                      .Built = true,
                      .Line = line,
                      .MarketPrice = baseline ? baseline->MarketUnitPrice : std::nullopt,
                      .VendorPrice = baseline ? baseline->VendorUnitPrice : std::nullopt,
                      .HasBaseline = baseline != nullptr,
                      .Name = name ? std::optional(*name) : std::nullopt,
                  };
                  loot_rows_[i] = MakeLootRow(line, name, baseline, catalogue, derived_keys);
                });
  // Moves the rows out and leaves an empty vector behind, while the entries stay to be matched
  // when the rows return.
  return std::exchange(loot_rows_, {});
}

// Pairs entries with sessions by position, not by id. When C is put before A and B, all three
// positions differ and all three rows are rebuilt; appending C at the end rebuilds only that one.
std::vector<PageRecords::HistoryRow> RowCache::HistoryRows(std::span<const SessionArchive::SessionRecord> sessions,
                                                           const Catalogue::ReferenceCatalogue& catalogue,
                                                           const Catalogue::ItemNameTable& names) {
  // Ends the loan for loot rows too, so Lent must be called after both LootRows and HistoryRows.
  lent_to_.reset();
  ForgetLentRows(history_, history_rows_);
  // Entries and rows are resized together so that index i is valid in both, whether the list grew
  // or shrank.
  history_.resize(sessions.size());
  history_rows_.resize(sessions.size());
  for (size_t i = 0; i < sessions.size(); ++i) {
    const SessionArchive::SessionRecord& session = sessions[i];
    HistoryEntry& cached = history_[i];
    const ArchiveRecords::SessionMetadata& metadata = session.Metadata;
    // The catalogue and name table also decide the icon but are not compared, so a change in them
    // shows only once the history entries have been cleared.
    const bool same = cached.Built && cached.Id == metadata.Id && cached.ElapsedTime == session.Report.ElapsedTime &&
                      cached.SpotId == metadata.SpotId && cached.Activity == metadata.Activity &&
                      cached.DateLabel == metadata.DateLabel && cached.ZoneName == metadata.ZoneName &&
                      cached.MonsterDamageType == metadata.MonsterDamageType;
    if (same) continue;
    cached = HistoryEntry{.Built = true,
                          .Id = metadata.Id,
                          .DateLabel = metadata.DateLabel,
                          .ZoneName = metadata.ZoneName,
                          .ElapsedTime = session.Report.ElapsedTime,
                          .MonsterDamageType = metadata.MonsterDamageType,
                          .SpotId = metadata.SpotId,
                          .Activity = metadata.Activity};
    history_rows_[i] = MakeHistoryRow(session, catalogue, names);
  }
  return std::exchange(history_rows_, {});
}

void RowCache::Lent(uint64_t revision) { lent_to_ = revision; }

void RowCache::TakeBack(uint64_t revision, std::vector<PageRecords::LootRow> loot,
                        std::vector<PageRecords::HistoryRow> history) {
  // Accepts only the latest loan, and only once: if revision 8 was lent after 7, rows of 7 are
  // ignored, and so is a second return of 8.
  if (lent_to_ != revision) return;
  lent_to_.reset();
  // Nothing changed the entries since the rows were lent: they pair by position.
  if (loot.size() == loot_.size()) loot_rows_ = std::move(loot);
  // Each list is checked on its own, so one can be taken back when the other no longer fits.
  if (history.size() == history_.size()) history_rows_ = std::move(history);
}

// Prices one piece of each listed item at the region's current evidence, with no session involved,
// so no override or frozen baseline applies.
std::vector<PageRecords::LootRow> BuildSpotPreviewRows(std::span<const std::string> item_keys,
                                                       const Catalogue::ReferenceCatalogue& catalogue,
                                                       const Catalogue::ItemNameTable& names,
                                                       std::string_view region) {
  std::vector<PageRecords::LootRow> rows;
  // The limit counts keys, not rows: keys that do not parse use up places, so fewer rows can
  // result.
  for (const std::string& key : item_keys.first(std::min(item_keys.size(), kMaxPreviewKeys))) {
    const std::optional<uint32_t> item_id = Spot::ParseItemKeyId(key);
    if (!item_id) continue;
    const auto evidence = Catalogue::ReadItemPriceEvidence(catalogue, *item_id, region);
    const Catalogue::ItemNameEntry* entry = FindItemName(names, *item_id);
    PageRecords::LootRow row;
    row.Category = Catalogue::ItemCategoryName(catalogue, *item_id);
    row.Trash = Catalogue::IsTrashItem(catalogue, *item_id);
    row.Tier = Catalogue::LookupItemGrade(catalogue, *item_id);
    row.ItemId = *item_id;
    if (entry != nullptr) {
      row.Name = entry->Name;
      // Stays empty when the entry has no icon; unlike loot rows, no key is derived here.
      row.IconKey = entry->IconKey;
    }
// g++ 12 reads this assignment as an overlapping copy of unbounded size (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    row.Quantity = "1";
#pragma GCC diagnostic pop
    row.UnitPrice = DecimalOf(evidence.ItemPrice);
    // With no override the default equals the price in use, and with a quantity of 1 the gross
    // equals it too.
    row.DefaultUnitPrice = row.UnitPrice;
    row.Gross = row.UnitPrice;
    row.MarketPrice = DecimalOf(evidence.MarketUnitPrice);
    row.VendorPrice = DecimalOf(evidence.VendorUnitPrice);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Keeps one preview per pickup entry, in order, even when its price or quantity cannot be read;
// only the amounts then stay empty.
std::vector<PageRecords::LootPreviewItem> BuildPickupPreviewItems(
    std::span<const CaptureProtocol::PickupEntry> entries, const Catalogue::ReferenceCatalogue& catalogue,
    const Catalogue::ItemNameTable& names, const Logic::ValuationSnapshots::ValuationSnapshot& valuation) {
  std::vector<PageRecords::LootPreviewItem> items;
  items.reserve(entries.size());
  for (const CaptureProtocol::PickupEntry& entry : entries) {
    std::optional<uint64_t> unit_price;
    if (auto price = Logic::ValuationSnapshots::LookupItemPrice(valuation, entry.ItemId)) unit_price = *price;
    std::optional<std::string> gross;
    if (unit_price) {
      // The quantity is parsed just for the gross and otherwise passed on as text. The product is
      // 128 bits wide: 5,000,000,000 pieces at 5,000,000,000 each make 25,000,000,000,000,000,000,
      // which is more than 64 bits hold.
      if (auto quantity = Logic::DecimalText::ParseDecimalU64(entry.Quantity))
        gross = FormatDecimalU128(static_cast<unsigned __int128>(*unit_price) * *quantity);
    }
    items.push_back(PageRecords::LootPreviewItem{
        .ItemId = entry.ItemId,
        .IconKey = IconKeyOrDerived(names, entry.ItemId),
        .Quantity = entry.Quantity,
        .UnitPrice = DecimalOf(unit_price),
        .Gross = std::move(gross),
        .Rare = RowFlag(catalogue, entry.ItemId, "rare").value_or(false),
    });
  }
  return items;
}

// Builds every row without the cache, so it neither uses nor ends a loan.
std::vector<PageRecords::HistoryRow> BuildHistoryRows(std::span<const SessionArchive::SessionRecord> sessions,
                                                      const Catalogue::ReferenceCatalogue& catalogue,
                                                      const Catalogue::ItemNameTable& names) {
  std::vector<PageRecords::HistoryRow> rows;
  rows.reserve(sessions.size());
  for (const SessionArchive::SessionRecord& session : sessions) rows.push_back(MakeHistoryRow(session, catalogue, names));
  return rows;
}

// Starts from the catalogue's description of a buff and lays the selection's own cost, duration
// and evidence over it, so the row shows the values chosen for the session.
std::vector<PageRecords::BuffSummary> BuildBuffSummaries(
    std::span<const Logic::BuffCosts::SelectedBuff> selected, const Catalogue::ReferenceCatalogue& catalogue) {
  std::vector<PageRecords::BuffSummary> summaries;
  summaries.reserve(selected.size());
  for (const Logic::BuffCosts::SelectedBuff& buff : selected) {
    const auto known = std::find_if(catalogue.Buffs.begin(), catalogue.Buffs.end(),
                                    [&](const PageRecords::BuffSummary& b) { return b.Id == buff.BuffId; });
    PageRecords::BuffSummary summary;
    if (known != catalogue.Buffs.end()) {
      summary = *known;
    } else {
      // A buff the catalogue does not know still gets a row, with its id standing in for the name.
      summary.Id = buff.BuffId;
      summary.Name = buff.BuffId;
    }
    // Overwritten even when the selection has no value, so a catalogue cost never appears beside
    // the selection's source and region.
    summary.CostPerUse = DecimalOf(buff.CostPerUse);
    summary.DurationMilliseconds = DecimalOf(buff.DurationMilliseconds);
    summary.ChargeDenominator = buff.ChargeDenominator;
    summary.CostSource = buff.Evidence.SourceId.value_or("");
    summary.CostRegion = buff.Evidence.Region;
    // The copied catalogue entry may carry a time of its own, which must not show when the
    // selection's evidence has none.
    summary.RetrievedAt.reset();
    if (buff.Evidence.SourceTimestampUnixMilliseconds)
      summary.RetrievedAt = Rfc3339::FormatUnixMillisecondsUtc(*buff.Evidence.SourceTimestampUnixMilliseconds);
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

// Keeps the order of the selection, and repeats if there are any.
std::vector<std::string> CollectSelectedBuffIds(std::span<const Logic::BuffCosts::SelectedBuff> selected) {
  std::vector<std::string> ids;
  ids.reserve(selected.size());
  for (const auto& buff : selected) ids.push_back(buff.BuffId);
  return ids;
}

}  // namespace Tracking::Rows
