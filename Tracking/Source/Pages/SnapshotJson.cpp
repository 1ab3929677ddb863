// SnapshotJson: the record writers, each following its key table.

#include "Tracking/Source/Pages/SnapshotJson.hpp"

#include "Logic/Source/TrackingPhases.hpp"
#include "Tracking/Source/Pages/ConfigRecords.hpp"
#include "Tracking/Source/Json/RecordFields.hpp"

#include <algorithm>
#include <type_traits>

namespace Tracking::SnapshotJson {

namespace {

using RecordFields::Bool;
using RecordFields::OptionalText;
using RecordFields::Text;

// Writes one member whose value is a list. `write` gets the writer and one item and must write
// exactly one value for it, a shape the record writers below fit as they are. An empty vector
// gives an empty array, not null.
template <class T, class Write>
void List(Json::Writer& writer, std::string_view key, const std::vector<T>& items, Write write) {
  writer.Key(key);
  writer.StartArray();
  for (const T& item : items) write(writer, item);
  writer.EndArray();
}

// String is a member function of the writer, so a lambda gives it the two-argument shape that List
// calls.
void Texts(Json::Writer& writer, std::string_view key, const std::vector<std::string>& texts) {
  List(writer, key, texts, [](Json::Writer& w, const std::string& text) { w.String(text); });
}

// The phase goes out as a name, not as a number. SnapshotReading turns it back through its own
// kPhaseNames, so a phase name that is absent there could not be read back.
void Phase(Json::Writer& writer, Logic::TrackingPhases::TrackingPhase phase) {
  Text(writer, "Phase", Logic::TrackingPhases::TrackingPhaseName(phase));
}

// The key is written before the branch, so it stands in the object whether or not there is a
// recovery; the reader takes the null as an empty optional.
void OptionalRecovery(Json::Writer& writer, const std::optional<PageRecords::RecoverySnapshot>& recovery) {
  writer.Key("Recovery");
  if (recovery) {
    WriteRecoverySnapshot(writer, *recovery);
  } else {
    writer.Null();
  }
}

// The shared body of the free RecordJson functions. The writer puts its text into `out`, so the
// string has to outlive it. The reserve sets only the first capacity; a longer record makes the
// string grow.
template <class Record, class Write>
std::string Compact(const Record& record, Write write) {
  std::string out;
  out.reserve(kInitialReplyBytes);
  Json::Writer writer(out);
  write(writer, record);
  return out;
}

// Keys 1 to 8 of the snapshot: spot selection and consumables.
void WriteSelection(Json::Writer& writer, const SnapshotRecords::TrackingSnapshot& snapshot) {
  // Only members are written here: WriteTrackingSnapshotWith opens the object before this call and
  // closes it after the last key. The first eight entries of kSnapshotFields in SnapshotReading
  // follow the same order.
  Bool(writer, "AutoSpotEnabled", snapshot.AutoSpotEnabled);
  Bool(writer, "AutoSpotLocked", snapshot.AutoSpotLocked);
  Text(writer, "AutoSpotStatus", snapshot.AutoSpotStatus);
  Text(writer, "ZoneName", snapshot.ZoneName);
  Text(writer, "Activity", snapshot.Activity);
  Texts(writer, "SelectedBuffIds", snapshot.SelectedBuffIds);
  List(writer, "SelectedBuffs", snapshot.SelectedBuffs, WriteBuffSummary);
  OptionalText(writer, "KnownBuffHourlyCost", snapshot.KnownBuffHourlyCost);
}

// How the rows of a record are written: in full here, or from the texts
// kept by a SnapshotTextCache.
struct PlainRows {
  // Any type with these two members can serve as the Rows parameter below. SnapshotTextCache is
  // the other one, and it changes its own state while writing, which is why `how` is passed as a
  // non-const reference.
  void Loot(Json::Writer& writer, const PageRecords::LootRow& row) { WriteLootRow(writer, row); }
  void History(Json::Writer& writer, const PageRecords::HistoryRow& row) { WriteHistoryRow(writer, row); }
};

template <class Row, class Rows>
void RowList(Json::Writer& writer, std::string_view key, const std::vector<Row>& rows, Rows& how) {
  writer.Key(key);
  writer.StartArray();
  for (const Row& row : rows) {
    // Decided at compile time. The branch not taken is discarded, so Loot is not compiled for a
    // history row nor History for a loot row; a new row type would fall into the second branch.
    if constexpr (std::is_same_v<Row, PageRecords::LootRow>) how.Loot(writer, row);
    else how.History(writer, row);
  }
  writer.EndArray();
}

// Keys 9 to 27: the session, its loot and its value.
template <class Rows>
void WriteSession(Json::Writer& writer, const SnapshotRecords::TrackingSnapshot& snapshot, Rows& rows) {
  // These 19 members also go into the object that the caller has opened. Only the loot list
  // depends on `rows`; everything else is written afresh for each record, cached or not.
  Text(writer, "Revision", snapshot.Revision);
  Phase(writer, snapshot.Phase);
  OptionalRecovery(writer, snapshot.Recovery);
  OptionalText(writer, "CaptureDetail", snapshot.CaptureDetail);
  Text(writer, "SessionId", snapshot.SessionId);
  Text(writer, "ElapsedMilliseconds", snapshot.ElapsedMilliseconds);
  RowList(writer, "Loot", snapshot.Loot, rows);
  OptionalText(writer, "MonstersDefeated", snapshot.MonstersDefeated);
  Text(writer, "MonsterCountSource", snapshot.MonsterCountSource);
  Text(writer, "KnownGross", snapshot.KnownGross);
  Text(writer, "KnownNet", snapshot.KnownNet);
  Text(writer, "KnownBuffCost", snapshot.KnownBuffCost);
  Text(writer, "KnownProfit", snapshot.KnownProfit);
  OptionalText(writer, "ProfitPerHour", snapshot.ProfitPerHour);
  writer.Key("Trend");
  WriteHudTrend(writer, snapshot.Trend);
  Bool(writer, "GrossComplete", snapshot.GrossComplete);
  Bool(writer, "NetComplete", snapshot.NetComplete);
  Bool(writer, "BuffCostComplete", snapshot.BuffCostComplete);
  Bool(writer, "ProfitComplete", snapshot.ProfitComplete);
}

}  // namespace

void WriteSessionRatePoint(Json::Writer& writer, const PageRecords::SessionRatePoint& point) {
  writer.StartObject();
  Text(writer, "ElapsedMilliseconds", point.ElapsedMilliseconds);
  Text(writer, "SilverPerHour", point.SilverPerHour);
  writer.EndObject();
}

// A trend is written as a full object even when nothing is known: three nulls and an empty Points
// array.
void WriteHudTrend(Json::Writer& writer, const PageRecords::HudTrend& trend) {
  writer.StartObject();
  OptionalText(writer, "SilverPerHour", trend.SilverPerHour);
  OptionalText(writer, "TrashPerHour", trend.TrashPerHour);
  OptionalText(writer, "SessionTrashPerHour", trend.SessionTrashPerHour);
  List(writer, "Points", trend.Points, WriteSessionRatePoint);
  writer.EndObject();
}

// Called only for a recovery that is present; OptionalRecovery handles the absent one.
void WriteRecoverySnapshot(Json::Writer& writer, const PageRecords::RecoverySnapshot& recovery) {
  writer.StartObject();
  RecordFields::Unsigned(writer, "RemainingSeconds", recovery.RemainingSeconds);
  Text(writer, "Reason", recovery.Reason);
  Bool(writer, "ManualResume", recovery.ManualResume);
  writer.EndObject();
}

// Serves the tracker's loot, the HUD's loot and the spots' previews, so a new key appears in all
// of them and needs a matching entry in kLootFields and ReadLootRow. It must also count in
// LootRow's comparison, or SnapshotTextCache would go on using a text written before the member
// changed.
void WriteLootRow(Json::Writer& writer, const PageRecords::LootRow& row) {
  writer.StartObject();
  Text(writer, "Category", row.Category);
  Bool(writer, "Trash", row.Trash);
  writer.Key("Tier");
  writer.OptionalUnsigned(row.Tier);
  RecordFields::Unsigned(writer, "ItemId", row.ItemId);
  OptionalText(writer, "Name", row.Name);
  OptionalText(writer, "IconKey", row.IconKey);
  Text(writer, "Quantity", row.Quantity);
  OptionalText(writer, "UnitPrice", row.UnitPrice);
  OptionalText(writer, "DefaultUnitPrice", row.DefaultUnitPrice);
  Bool(writer, "HasPriceOverride", row.HasPriceOverride);
  OptionalText(writer, "MarketPrice", row.MarketPrice);
  OptionalText(writer, "VendorPrice", row.VendorPrice);
  OptionalText(writer, "Gross", row.Gross);
  OptionalText(writer, "Net", row.Net);
  writer.EndObject();
}

// SnapshotTextCache keeps this text too, so a member written here must take part in HistoryRow's
// comparison.
void WriteHistoryRow(Json::Writer& writer, const PageRecords::HistoryRow& row) {
  writer.StartObject();
  Text(writer, "Id", row.Id);
  Text(writer, "DateLabel", row.DateLabel);
  Text(writer, "ZoneName", row.ZoneName);
  Text(writer, "ElapsedMilliseconds", row.ElapsedMilliseconds);
  OptionalText(writer, "MonsterDamageType", row.MonsterDamageType);
  OptionalText(writer, "IconKey", row.IconKey);
  writer.EndObject();
}

// One shape for the selected buffs of a snapshot, the buffs of a saved report and those of the
// catalogue; ReadBuffSummary expects these 13 keys.
void WriteBuffSummary(Json::Writer& writer, const PageRecords::BuffSummary& buff) {
  writer.StartObject();
  Text(writer, "Id", buff.Id);
  Text(writer, "Name", buff.Name);
  Text(writer, "Category", buff.Category);
  OptionalText(writer, "Group", buff.Group);
  OptionalText(writer, "IconKey", buff.IconKey);
  OptionalText(writer, "DurationMilliseconds", buff.DurationMilliseconds);
  OptionalText(writer, "CostPerUse", buff.CostPerUse);
  RecordFields::Unsigned(writer, "ChargeDenominator", buff.ChargeDenominator);
  Text(writer, "CostSource", buff.CostSource);
  OptionalText(writer, "CostRegion", buff.CostRegion);
  OptionalText(writer, "RetrievedAt", buff.RetrievedAt);
  OptionalText(writer, "Rate", buff.Rate);
  OptionalText(writer, "Amount", buff.Amount);
  writer.EndObject();
}

void WriteSpotEntry(Json::Writer& writer, const PageRecords::SpotEntry& spot) {
  writer.StartObject();
  Text(writer, "Id", spot.Id);
  Text(writer, "Name", spot.Name);
  Text(writer, "Activity", spot.Activity);
  Text(writer, "Category", spot.Category);
  OptionalText(writer, "MonsterDamageType", spot.MonsterDamageType);
  OptionalText(writer, "IconKey", spot.IconKey);
  Texts(writer, "ItemKeys", spot.ItemKeys);
  // The preview holds full loot rows, not the shorter records of WriteLootPreviewItem.
  List(writer, "LootPreview", spot.LootPreview, WriteLootRow);
  writer.EndObject();
}

// A smaller record than a loot row: it has no category, tier or price sources, and its IconKey is
// a plain text where a loot row may have null.
void WriteLootPreviewItem(Json::Writer& writer, const PageRecords::LootPreviewItem& item) {
  writer.StartObject();
  RecordFields::Unsigned(writer, "ItemId", item.ItemId);
  Text(writer, "IconKey", item.IconKey);
  Text(writer, "Quantity", item.Quantity);
  OptionalText(writer, "UnitPrice", item.UnitPrice);
  OptionalText(writer, "Gross", item.Gross);
  Bool(writer, "Rare", item.Rare);
  writer.EndObject();
}

namespace {

// The one place that fixes the order of all 32 keys: 8 from WriteSelection, 19 from WriteSession
// and 5 here. Both the plain and the cached path run through it, so their texts can differ only in
// how a row is placed.
template <class Rows>
void WriteTrackingSnapshotWith(Json::Writer& writer, const SnapshotRecords::TrackingSnapshot& snapshot, Rows& rows) {
  writer.StartObject();
  WriteSelection(writer, snapshot);
  WriteSession(writer, snapshot, rows);
  RowList(writer, "History", snapshot.History, rows);
  writer.Key("Config");
  ConfigRecords::WriteTrackingConfig(writer, snapshot.Config);
  OptionalText(writer, "SessionStorageError", snapshot.SessionStorageError);
  OptionalText(writer, "PreferenceStorageError", snapshot.PreferenceStorageError);
  Text(writer, "AssetStatus", snapshot.AssetStatus);
  writer.EndObject();
}

template <class Rows>
void WriteHudSnapshotWith(Json::Writer& writer, const SnapshotRecords::HudSnapshot& snapshot, Rows& rows) {
  writer.StartObject();
  Text(writer, "Revision", snapshot.Revision);
  Phase(writer, snapshot.Phase);
  OptionalRecovery(writer, snapshot.Recovery);
  Text(writer, "Activity", snapshot.Activity);
  Text(writer, "ZoneName", snapshot.ZoneName);
  Text(writer, "ElapsedMilliseconds", snapshot.ElapsedMilliseconds);
  Text(writer, "KnownProfit", snapshot.KnownProfit);
  OptionalText(writer, "ProfitPerHour", snapshot.ProfitPerHour);
  Bool(writer, "ProfitComplete", snapshot.ProfitComplete);
  writer.Key("Trend");
  WriteHudTrend(writer, snapshot.Trend);
  RowList(writer, "Loot", snapshot.Loot, rows);
  writer.Key("Config");
  // The HUD gets a Config object with the single key Window instead of the whole configuration.
  // SnapshotReading has a separate table, kHudConfig, for this nested object.
  writer.StartObject();
  writer.Key("Window");
  ConfigRecords::WriteWindowPreferences(writer, snapshot.Config.Window);
  writer.EndObject();
  writer.EndObject();
}

}  // namespace

void WriteTrackingSnapshot(Json::Writer& writer, const SnapshotRecords::TrackingSnapshot& snapshot) {
  PlainRows rows;
  WriteTrackingSnapshotWith(writer, snapshot, rows);
}

void WriteHudSnapshot(Json::Writer& writer, const SnapshotRecords::HudSnapshot& snapshot) {
  PlainRows rows;
  WriteHudSnapshotWith(writer, snapshot, rows);
}

void WriteSavedSessionReport(Json::Writer& writer, const ReplyRecords::SavedSessionReport& report) {
  writer.StartObject();
  writer.Key("Session");
  // The session is nested as a complete snapshot with its own history and configuration, written
  // with plain rows.
  WriteTrackingSnapshot(writer, report.Session);
  Text(writer, "ProfileName", report.ProfileName);
  Text(writer, "ClassName", report.ClassName);
  writer.Key("Level");
  writer.OptionalUnsigned(report.Level);
  Text(writer, "Specialization", report.Specialization);
  Text(writer, "DateLabel", report.DateLabel);
  List(writer, "Buffs", report.Buffs, WriteBuffSummary);
  List(writer, "SilverPerHourGraph", report.SilverPerHourGraph, WriteSessionRatePoint);
  writer.EndObject();
}

void WriteCatalogueReply(Json::Writer& writer, const ReplyRecords::CatalogueReply& reply) {
  writer.StartObject();
  List(writer, "Spots", reply.Spots, WriteSpotEntry);
  List(writer, "Buffs", reply.Buffs, WriteBuffSummary);
  Text(writer, "Status", reply.Status);
  writer.EndObject();
}

std::string RecordJson(const SnapshotRecords::TrackingSnapshot& snapshot) {
  return Compact(snapshot, WriteTrackingSnapshot);
}
std::string RecordJson(const SnapshotRecords::HudSnapshot& snapshot) { return Compact(snapshot, WriteHudSnapshot); }
std::string RecordJson(const ReplyRecords::SavedSessionReport& report) {
  return Compact(report, WriteSavedSessionReport);
}
std::string RecordJson(const ReplyRecords::CatalogueReply& reply) { return Compact(reply, WriteCatalogueReply); }

// The cache is the rows' way of writing while one record is written.
void SnapshotTextCache::Loot(Json::Writer& writer, const PageRecords::LootRow& row) {
  // Creates an empty entry for an item seen for the first time. If one item id comes with
  // differing rows, the entry is rewritten at each change, which costs time but still gives the
  // right text.
  LootText& kept = loot_[row.ItemId];
  // The empty text marks a new entry. Comparing rows alone would not do, since a new entry holds a
  // default row that could equal the incoming one; a written row has at least its braces.
  if (kept.Text.empty() || kept.Row != row) {
    kept.Row = row;
    kept.Text.clear();
    Json::Writer alone(kept.Text);
    WriteLootRow(alone, row);
  }
  // Marks the entry as used by the current record, also when its text was reused, so that Forget
  // keeps it.
  kept.Pass = pass_;
  writer.Raw(kept.Text);
}

void SnapshotTextCache::History(Json::Writer& writer, const PageRecords::HistoryRow& row) {
  // Slots are added one at a time as the history grows. This comes before the reference is taken,
  // because growing the vector may move its elements.
  if (history_at_ == history_.size()) history_.emplace_back();
  HistoryText& kept = history_[history_at_++];
  // Slots belong to positions, not to history ids. A row inserted at the front shifts the later
  // ones, and each slot whose row now differs is written again.
  if (kept.Text.empty() || kept.Row != row) {
    kept.Row = row;
    kept.Text.clear();
    Json::Writer alone(kept.Text);
    WriteHistoryRow(alone, row);
  }
  writer.Raw(kept.Text);
}

// With 100 rows in use the limit is 2 * 100 + 256 = 456 texts; the 457th triggers the removal,
// which leaves only the items of the current record.
void SnapshotTextCache::Forget(size_t rows_in_use) {
  // Items no longer shown go once they outnumber the rows in use.
  if (loot_.size() <= 2 * rows_in_use + kSpareRows) return;
  std::erase_if(loot_, [&](const auto& entry) { return entry.second.Pass != pass_; });
}

std::string SnapshotTextCache::RecordJson(const SnapshotRecords::TrackingSnapshot& snapshot) {
  // A new pass number makes the marks of earlier records stale without touching the entries.
  ++pass_;
  // History takes its slots in order from here, so the count must restart before the rows are
  // written.
  history_at_ = 0;
  std::string out;
  out.reserve(std::max(kInitialReplyBytes, tracking_bytes_));
  Json::Writer writer(out);
  WriteTrackingSnapshotWith(writer, snapshot, *this);
  // After writing, history_at_ is the number of rows written, so this drops the slots of a history
  // that has become shorter.
  history_.resize(history_at_);
  // Must follow the writing: only then do the entries in use carry the current pass. Loot that
  // only the HUD used has an older pass and can go here.
  Forget(snapshot.Loot.size());
  tracking_bytes_ = out.size();
  return out;
}

// The HUD record has no history, so the history slots and their position stay as they are. It does
// not call Forget either; the next tracker record does that. Its size is not remembered, since
// tracking_bytes_ serves the longer tracker text.
std::string SnapshotTextCache::RecordJson(const SnapshotRecords::HudSnapshot& snapshot) {
  ++pass_;
  std::string out;
  out.reserve(kInitialReplyBytes);
  Json::Writer writer(out);
  WriteHudSnapshotWith(writer, snapshot, *this);
  return out;
}

}  // namespace Tracking::SnapshotJson
