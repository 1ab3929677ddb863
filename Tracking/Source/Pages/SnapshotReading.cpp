// SnapshotReading: one reader per record, each following its key table in the
// writer's order.

#include "Tracking/Source/Pages/SnapshotReading.hpp"

#include "Tracking/Source/Pages/ConfigRecords.hpp"
#include "Tracking/Source/Json/RecordFields.hpp"

#include <array>

namespace Tracking::SnapshotReading {
namespace {

using JsonRecords::Decoded;
using JsonRecords::Field;
using JsonRecords::RecordShape;
using PageRecords::HistoryRow;
using PageRecords::HudTrend;
using PageRecords::LootRow;
using PageRecords::RecoverySnapshot;
using PageRecords::SessionRatePoint;
using SnapshotRecords::HudSnapshot;
using SnapshotRecords::TrackingSnapshot;

// ---- One field into its place ----

Decoded<void> Into(std::string& out, const Json::Value& value) {
  // The overloads of Into are picked by the type of the target. A non-const reference does not
  // bind to a converted value, so a member of a type without an overload fails to compile instead
  // of being read as something close. A failed read leaves through TRY with its error.
  out = TRY(JsonRecords::ReadString(value));
  return {};
}
Decoded<void> Into(std::optional<std::string>& out, const Json::Value& value) {
  // Takes a text or null; the writer puts null for an absent value.
  out = TRY(RecordFields::ReadOptionalText(value));
  return {};
}
Decoded<void> Into(bool& out, const Json::Value& value) {
  out = TRY(JsonRecords::ReadBool(value));
  return {};
}
Decoded<void> Into(uint16_t& out, const Json::Value& value) {
  out = TRY(JsonRecords::ReadU16(value));
  return {};
}
Decoded<void> Into(uint32_t& out, const Json::Value& value) {
  out = TRY(JsonRecords::ReadU32(value));
  return {};
}
Decoded<void> Into(std::optional<uint8_t>& out, const Json::Value& value) {
  // The only optional number with an overload here, used for a loot row's Tier. The report's
  // optional Level is 16 bits wide and is read in place.
  out = TRY(JsonRecords::ReadOptional(value, JsonRecords::ReadU8));
  return {};
}
Decoded<void> Into(std::vector<std::string>& out, const Json::Value& value) {
  out = TRY(JsonRecords::ReadList(value, JsonRecords::ReadString));
  return {};
}
// Has a name of its own because the element reader has to be passed in; the target type alone does
// not choose it. An error in one element fails the whole list.
template <class T, class Read>
Decoded<void> IntoList(std::vector<T>& out, const Json::Value& value, Read read) {
  out = TRY(JsonRecords::ReadList(value, read));
  return {};
}

// The position of a name is the numeric value of its phase, so the order must follow the
// TrackingPhase enumerators and the spelling must match TrackingPhaseName, which the writer uses.
constexpr std::array<std::string_view, 4> kPhaseNames = {"Idle", "Running", "Paused", "Recovering"};

Decoded<void> Into(Logic::TrackingPhases::TrackingPhase& out, const Json::Value& value) {
  // For example, "Paused" is found at position 2 and becomes the phase with the value 2.
  out = static_cast<Logic::TrackingPhases::TrackingPhase>(TRY(JsonRecords::ReadUnitVariant(value, kPhaseNames)));
  return {};
}
Decoded<void> Into(std::optional<RecoverySnapshot>& out, const Json::Value& value) {
  // Null gives an empty optional; anything else must be a complete recovery record.
  out = TRY(JsonRecords::ReadOptional(value, ReadRecoverySnapshot));
  return {};
}
Decoded<void> Into(HudTrend& out, const Json::Value& value) {
  out = TRY(ReadHudTrend(value));
  return {};
}

// ---- Key tables, in the writer's order ----

constexpr Field kPointFields[] = {{"ElapsedMilliseconds"}, {"SilverPerHour"}};
// A shape joins a record's name to its key table. DecodeRecord hands the callback the position of
// a key in that table, so each table and the switch that reads it must change together.
constexpr RecordShape kPoint{"SessionRatePoint", kPointFields};
constexpr Field kTrendFields[] = {{"SilverPerHour"}, {"TrashPerHour"}, {"SessionTrashPerHour"}, {"Points"}};
constexpr RecordShape kTrend{"HudTrend", kTrendFields};
constexpr Field kRecoveryFields[] = {{"RemainingSeconds"}, {"Reason"}, {"ManualResume"}};
constexpr RecordShape kRecovery{"RecoverySnapshot", kRecoveryFields};
// Positions count from 0: Category is 0, ItemId is 3 and Net, the last, is 13. ReadLootRow uses
// these numbers as its case labels.
constexpr Field kLootFields[] = {{"Category"}, {"Trash"},    {"Tier"},      {"ItemId"},
                                 {"Name"},     {"IconKey"},  {"Quantity"},  {"UnitPrice"},
                                 {"DefaultUnitPrice"}, {"HasPriceOverride"}, {"MarketPrice"},
                                 {"VendorPrice"}, {"Gross"}, {"Net"}};
constexpr RecordShape kLoot{"LootRow", kLootFields};
constexpr Field kHistoryFields[] = {{"Id"}, {"DateLabel"}, {"ZoneName"}, {"ElapsedMilliseconds"},
                                    {"MonsterDamageType"}, {"IconKey"}};
constexpr RecordShape kHistory{"HistoryRow", kHistoryFields};
constexpr Field kBuffFields[] = {{"Id"},         {"Name"},       {"Category"},    {"Group"},
                                 {"IconKey"},    {"DurationMilliseconds"}, {"CostPerUse"},
                                 {"ChargeDenominator"}, {"CostSource"}, {"CostRegion"},
                                 {"RetrievedAt"}, {"Rate"},      {"Amount"}};
constexpr RecordShape kBuff{"BuffSummary", kBuffFields};
// 32 keys, at positions 0 to 31. ReadTrackingSnapshot splits them at 8 and 27, so a key inserted
// in the middle moves each later case label and perhaps these bounds too.
constexpr Field kSnapshotFields[] = {
    {"AutoSpotEnabled"}, {"AutoSpotLocked"}, {"AutoSpotStatus"},  {"ZoneName"},
    {"Activity"},        {"SelectedBuffIds"}, {"SelectedBuffs"},  {"KnownBuffHourlyCost"},
    {"Revision"},        {"Phase"},          {"Recovery"},        {"CaptureDetail"},
    {"SessionId"},       {"ElapsedMilliseconds"}, {"Loot"},       {"MonstersDefeated"},
    {"MonsterCountSource"}, {"KnownGross"},  {"KnownNet"},        {"KnownBuffCost"},
    {"KnownProfit"},     {"ProfitPerHour"},  {"Trend"},           {"GrossComplete"},
    {"NetComplete"},     {"BuffCostComplete"}, {"ProfitComplete"}, {"History"},
    {"Config"},          {"SessionStorageError"}, {"PreferenceStorageError"}, {"AssetStatus"}};
constexpr RecordShape kSnapshot{"TrackingSnapshot", kSnapshotFields};
constexpr Field kHudFields[] = {{"Revision"}, {"Phase"},         {"Recovery"},    {"Activity"},
                                {"ZoneName"}, {"ElapsedMilliseconds"}, {"KnownProfit"}, {"ProfitPerHour"},
                                {"ProfitComplete"}, {"Trend"},   {"Loot"},        {"Config"}};
constexpr RecordShape kHud{"HudSnapshot", kHudFields};
// The HUD's Config is an object with one key, so it needs a table apart from the full tracking
// configuration.
constexpr Field kHudConfigFields[] = {{"Window"}};
constexpr RecordShape kHudConfig{"HudConfig", kHudConfigFields};
constexpr Field kSpotFields[] = {{"Id"},      {"Name"},    {"Activity"}, {"Category"},
                                 {"MonsterDamageType"}, {"IconKey"}, {"ItemKeys"}, {"LootPreview"}};
constexpr RecordShape kSpot{"SpotEntry", kSpotFields};
constexpr Field kReportFields[] = {{"Session"},        {"ProfileName"}, {"ClassName"}, {"Level"},
                                   {"Specialization"}, {"DateLabel"},   {"Buffs"},     {"SilverPerHourGraph"}};
constexpr RecordShape kReport{"SavedSessionReport", kReportFields};
constexpr Field kCatalogueFields[] = {{"Spots"}, {"Buffs"}, {"Status"}};
constexpr RecordShape kCatalogue{"CatalogueReply", kCatalogueFields};
// The table of an error record; SnapshotJson has no writer for it.
constexpr Field kErrorFields[] = {{"Code"}, {"Message"}};
constexpr RecordShape kError{"CommandError", kErrorFields};

// Keys 1 to 8 of a snapshot: spot selection and consumables.
Decoded<void> ReadSelectionField(TrackingSnapshot& snapshot, size_t field, const Json::Value& value) {
  // The case labels are positions from 0, one less than the key numbers in the comment above. The
  // default stands for position 7, since the caller passes only fields below 8.
  switch (field) {
    case 0: return Into(snapshot.AutoSpotEnabled, value);
    case 1: return Into(snapshot.AutoSpotLocked, value);
    case 2: return Into(snapshot.AutoSpotStatus, value);
    case 3: return Into(snapshot.ZoneName, value);
    case 4: return Into(snapshot.Activity, value);
    case 5: return Into(snapshot.SelectedBuffIds, value);
    case 6: return IntoList(snapshot.SelectedBuffs, value, ReadBuffSummary);
    default: return Into(snapshot.KnownBuffHourlyCost, value);
  }
}

// Keys 9 to 27: the session, its loot and its value.
Decoded<void> ReadSessionField(TrackingSnapshot& snapshot, size_t field, const Json::Value& value) {
  // The labels go on from the whole table and do not restart at 0. The caller passes 8 to 26, so
  // the default is position 26, ProfitComplete.
  switch (field) {
    case 8: return Into(snapshot.Revision, value);
    case 9: return Into(snapshot.Phase, value);
    case 10: return Into(snapshot.Recovery, value);
    case 11: return Into(snapshot.CaptureDetail, value);
    case 12: return Into(snapshot.SessionId, value);
    case 13: return Into(snapshot.ElapsedMilliseconds, value);
    // Position 14 is Loot. Each element goes through ReadLootRow, so one malformed row makes the
    // whole snapshot fail.
    case 14: return IntoList(snapshot.Loot, value, ReadLootRow);
    case 15: return Into(snapshot.MonstersDefeated, value);
    case 16: return Into(snapshot.MonsterCountSource, value);
    case 17: return Into(snapshot.KnownGross, value);
    case 18: return Into(snapshot.KnownNet, value);
    case 19: return Into(snapshot.KnownBuffCost, value);
    case 20: return Into(snapshot.KnownProfit, value);
    case 21: return Into(snapshot.ProfitPerHour, value);
    case 22: return Into(snapshot.Trend, value);
    case 23: return Into(snapshot.GrossComplete, value);
    case 24: return Into(snapshot.NetComplete, value);
    case 25: return Into(snapshot.BuffCostComplete, value);
    default: return Into(snapshot.ProfitComplete, value);
  }
}

// Keys 28 to 32: history, settings and storage state.
Decoded<void> ReadStateField(TrackingSnapshot& snapshot, size_t field, const Json::Value& value) {
  // Gets the positions 27 to 31; the default is 31, AssetStatus.
  switch (field) {
    case 27: return IntoList(snapshot.History, value, ReadHistoryRow);
    case 28:
      // Read in place, as Into has no overload for the configuration; its shape is checked by
      // ConfigRecords.
      snapshot.Config = TRY(ConfigRecords::ReadTrackingConfig(value));
      return {};
    case 29: return Into(snapshot.SessionStorageError, value);
    case 30: return Into(snapshot.PreferenceStorageError, value);
    default: return Into(snapshot.AssetStatus, value);
  }
}

Decoded<void> ReadHudField(HudSnapshot& snapshot, size_t field, const Json::Value& value) {
  // The HUD has a table of its own, so its numbers differ from the tracker's: Revision is 0 here
  // and 8 there, and Loot is 10 here and 14 there.
  switch (field) {
    case 0: return Into(snapshot.Revision, value);
    case 1: return Into(snapshot.Phase, value);
    case 2: return Into(snapshot.Recovery, value);
    case 3: return Into(snapshot.Activity, value);
    case 4: return Into(snapshot.ZoneName, value);
    case 5: return Into(snapshot.ElapsedMilliseconds, value);
    case 6: return Into(snapshot.KnownProfit, value);
    case 7: return Into(snapshot.ProfitPerHour, value);
    case 8: return Into(snapshot.ProfitComplete, value);
    case 9: return Into(snapshot.Trend, value);
    case 10: return IntoList(snapshot.Loot, value, ReadLootRow);
    default:
      // The default is position 11, Config. Its value is decoded as a nested record, and the
      // callback ignores the position because kHudConfig has only the key Window.
      return JsonRecords::DecodeRecord(value, kHudConfig, [&](size_t, const Json::Value& window) -> Decoded<void> {
        snapshot.Config.Window = TRY(ConfigRecords::ReadWindowPreferences(window));
        return {};
      });
  }
}

}  // namespace

Decoded<SessionRatePoint> ReadSessionRatePoint(const Json::Value& value) {
  SessionRatePoint point;
  // Targets and readers are given in the order of kPointFields. Both targets are texts, so the
  // compiler would not notice if they were swapped.
  TRY_VOID(RecordFields::ReadPair(value, kPoint, point.ElapsedMilliseconds, JsonRecords::ReadString,
                                  point.SilverPerHour, JsonRecords::ReadString));
  return point;
}

// Also reached through Into for the Trend member of both snapshots. The three rates may be null,
// while Points must be a list, though it may be empty.
Decoded<HudTrend> ReadHudTrend(const Json::Value& value) {
  HudTrend trend;
  TRY_VOID(JsonRecords::DecodeRecord(value, kTrend, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: return Into(trend.SilverPerHour, item);
      case 1: return Into(trend.TrashPerHour, item);
      case 2: return Into(trend.SessionTrashPerHour, item);
      default: return IntoList(trend.Points, item, ReadSessionRatePoint);
    }
  }));
  return trend;
}

Decoded<RecoverySnapshot> ReadRecoverySnapshot(const Json::Value& value) {
  RecoverySnapshot recovery;
  // The callback fills the local record one member at a time. If a member fails, TRY_VOID returns
  // the error and the half-filled record is dropped; the other readers work the same way.
  TRY_VOID(JsonRecords::DecodeRecord(value, kRecovery, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: return Into(recovery.RemainingSeconds, item);
      case 1: return Into(recovery.Reason, item);
      default: return Into(recovery.ManualResume, item);
    }
  }));
  return recovery;
}

// Reads the rows of the tracker, the HUD and the spot previews. Quantities and prices stay texts:
// only their JSON type is checked here, not whether they hold a number.
Decoded<LootRow> ReadLootRow(const Json::Value& value) {
  LootRow row;
  TRY_VOID(JsonRecords::DecodeRecord(value, kLoot, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: return Into(row.Category, item);
      case 1: return Into(row.Trash, item);
      case 2: return Into(row.Tier, item);
      case 3: return Into(row.ItemId, item);
      case 4: return Into(row.Name, item);
      case 5: return Into(row.IconKey, item);
      case 6: return Into(row.Quantity, item);
      case 7: return Into(row.UnitPrice, item);
      case 8: return Into(row.DefaultUnitPrice, item);
      case 9: return Into(row.HasPriceOverride, item);
      case 10: return Into(row.MarketPrice, item);
      case 11: return Into(row.VendorPrice, item);
      case 12: return Into(row.Gross, item);
      // The default takes the last position, 13. A key added to the end of kLootFields needs Net
      // to get its own label first, or the new value would be stored in Net as well. The same
      // holds for the defaults of the other readers.
      default: return Into(row.Net, item);
    }
  }));
  return row;
}

Decoded<HistoryRow> ReadHistoryRow(const Json::Value& value) {
  HistoryRow row;
  // IconKey and MonsterDamageType accept null; the first four members must be texts.
  TRY_VOID(JsonRecords::DecodeRecord(value, kHistory, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: return Into(row.Id, item);
      case 1: return Into(row.DateLabel, item);
      case 2: return Into(row.ZoneName, item);
      case 3: return Into(row.ElapsedMilliseconds, item);
      case 4: return Into(row.MonsterDamageType, item);
      default: return Into(row.IconKey, item);
    }
  }));
  return row;
}

Decoded<PageRecords::BuffSummary> ReadBuffSummary(const Json::Value& value) {
  PageRecords::BuffSummary buff;
  // ChargeDenominator is the one number in this record. Costs, rates and the duration are optional
  // texts and pass through unparsed.
  TRY_VOID(JsonRecords::DecodeRecord(value, kBuff, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: return Into(buff.Id, item);
      case 1: return Into(buff.Name, item);
      case 2: return Into(buff.Category, item);
      case 3: return Into(buff.Group, item);
      case 4: return Into(buff.IconKey, item);
      case 5: return Into(buff.DurationMilliseconds, item);
      case 6: return Into(buff.CostPerUse, item);
      case 7: return Into(buff.ChargeDenominator, item);
      case 8: return Into(buff.CostSource, item);
      case 9: return Into(buff.CostRegion, item);
      case 10: return Into(buff.RetrievedAt, item);
      case 11: return Into(buff.Rate, item);
      default: return Into(buff.Amount, item);
    }
  }));
  return buff;
}

Decoded<TrackingSnapshot> ReadTrackingSnapshot(const Json::Value& value) {
  TrackingSnapshot snapshot;
  TRY_VOID(JsonRecords::DecodeRecord(value, kSnapshot, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    // The three ranges are 0 to 7, 8 to 26 and 27 to 31. The helpers take the position unchanged,
    // so their labels can be compared directly with kSnapshotFields.
    if (field < 8) return ReadSelectionField(snapshot, field, item);
    if (field < 27) return ReadSessionField(snapshot, field, item);
    return ReadStateField(snapshot, field, item);
  }));
  return snapshot;
}

Decoded<HudSnapshot> ReadHudSnapshot(const Json::Value& value) {
  HudSnapshot snapshot;
  // ReadHudField covers the whole table, so no split by range is needed here.
  TRY_VOID(JsonRecords::DecodeRecord(value, kHud, [&](size_t field, const Json::Value& item) {
    return ReadHudField(snapshot, field, item);
  }));
  return snapshot;
}

Decoded<PageRecords::SpotEntry> ReadSpotEntry(const Json::Value& value) {
  PageRecords::SpotEntry spot;
  TRY_VOID(JsonRecords::DecodeRecord(value, kSpot, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: return Into(spot.Id, item);
      case 1: return Into(spot.Name, item);
      case 2: return Into(spot.Activity, item);
      case 3: return Into(spot.Category, item);
      case 4: return Into(spot.MonsterDamageType, item);
      case 5: return Into(spot.IconKey, item);
      case 6: return Into(spot.ItemKeys, item);
      // The preview is made of full loot rows, matching WriteSpotEntry.
      default: return IntoList(spot.LootPreview, item, ReadLootRow);
    }
  }));
  return spot;
}

Decoded<ReplyRecords::SavedSessionReport> ReadSavedSessionReport(const Json::Value& value) {
  ReplyRecords::SavedSessionReport report;
  TRY_VOID(JsonRecords::DecodeRecord(value, kReport, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0:
        // The nested session is read by the same reader as a live snapshot, so it must carry all
        // the shapes a live one has, including its history and configuration.
        report.Session = TRY(ReadTrackingSnapshot(item));
        return {};
      case 1: return Into(report.ProfileName, item);
      case 2: return Into(report.ClassName, item);
      case 3:
        // Level is the writer's OptionalUnsigned: null or a number that has to fit in 16 bits.
        report.Level = TRY(JsonRecords::ReadOptional(item, JsonRecords::ReadU16));
        return {};
      case 4: return Into(report.Specialization, item);
      case 5: return Into(report.DateLabel, item);
      case 6: return IntoList(report.Buffs, item, ReadBuffSummary);
      default: return IntoList(report.SilverPerHourGraph, item, ReadSessionRatePoint);
    }
  }));
  return report;
}

Decoded<ReplyRecords::CatalogueReply> ReadCatalogueReply(const Json::Value& value) {
  ReplyRecords::CatalogueReply reply;
  TRY_VOID(JsonRecords::DecodeRecord(value, kCatalogue, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      // An error inside a spot or its preview rows travels up through the lists, so a catalogue is
      // returned whole or not at all.
      case 0: return IntoList(reply.Spots, item, ReadSpotEntry);
      case 1: return IntoList(reply.Buffs, item, ReadBuffSummary);
      default: return Into(reply.Status, item);
    }
  }));
  return reply;
}

// Success here means that an error record was read; the returned Decoded fails only when the value
// does not have that shape. A caller must keep the two apart.
Decoded<Logic::CommandError> ReadCommandError(const Json::Value& value) {
  Logic::CommandError error;
  // Code comes first and Message second, as in kErrorFields. Both are texts, so only this order
  // keeps them from being exchanged.
  TRY_VOID(RecordFields::ReadPair(value, kError, error.Code, JsonRecords::ReadString, error.Message,
                                  JsonRecords::ReadString));
  return error;
}

}  // namespace Tracking::SnapshotReading
