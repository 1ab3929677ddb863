#pragma once
// PageRecords: the row records the pages see inside the tracker snapshots
// (loot rows, companion pickup entries, history rows, rate points, the trend
// and the recovery view) and the reference catalogue's spots and buffs as the
// pages see them. Plain values built on the tracking worker thread and handed
// over by copy; their JSON writers belong to the command bridge.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tracking::PageRecords {

// One point of a rate graph: the session time and the recent silver per hour,
// both decimal texts (the rate signed). Also the stored session's graph point.
struct SessionRatePoint {
  std::string ElapsedMilliseconds;
  std::string SilverPerHour;

  friend bool operator==(const SessionRatePoint&, const SessionRatePoint&) = default;
};

// The per-hour rates and the recent rate graph of a snapshot.
struct HudTrend {
  std::optional<std::string> SilverPerHour;
  std::optional<std::string> TrashPerHour;
  std::optional<std::string> SessionTrashPerHour;
  std::vector<SessionRatePoint> Points;  // Oldest first, at most 60.

  friend bool operator==(const HudTrend&, const HudTrend&) = default;
};

// What a snapshot shows of a capture recovery in progress.
struct RecoverySnapshot {
  uint16_t RemainingSeconds = 0;  // Rounded up, at most 120.
  std::string Reason;
  bool ManualResume = false;

  friend bool operator==(const RecoverySnapshot&, const RecoverySnapshot&) = default;
};

// One loot line as the pages show it. Amounts are decimal texts; Gross and
// Net are unsigned 128-bit values.
struct LootRow {
  std::string Category;
  bool Trash = false;
  std::optional<uint8_t> Tier;
  uint32_t ItemId = 0;
  std::optional<std::string> Name;
  std::optional<std::string> IconKey;
  std::string Quantity;
  std::optional<std::string> UnitPrice;
  std::optional<std::string> DefaultUnitPrice;
  bool HasPriceOverride = false;
  std::optional<std::string> MarketPrice;
  std::optional<std::string> VendorPrice;
  std::optional<std::string> Gross;
  std::optional<std::string> Net;

  friend bool operator==(const LootRow&, const LootRow&) = default;
};

// The numbers a loot row's Quantity and Gross texts were written from.
struct LootRowNumbers {
  uint32_t ItemId = 0;
  uint64_t Quantity = 0;
  std::optional<unsigned __int128> Gross;

  friend bool operator==(const LootRowNumbers&, const LootRowNumbers&) = default;
};

// One farming spot of the reference catalogue; the catalogue reply writes it
// unchanged.
struct SpotEntry {
  std::string Id;        // 1 to 128 bytes, unique among all spots.
  std::string Name;      // 1 to 1,024 bytes.
  std::string Activity;  // "grinding" or "gathering".
  std::string Category;
  std::optional<std::string> MonsterDamageType;
  std::optional<std::string> IconKey;
  std::vector<std::string> ItemKeys;  // "<item id>:<sub-key>".
  std::vector<LootRow> LootPreview;   // Empty in the catalogue; the tracking engine fills it.

  friend bool operator==(const SpotEntry&, const SpotEntry&) = default;
};

// One buff of the reference catalogue; prices are applied by BuffPrices.
struct BuffSummary {
  std::string Id;    // 1 to 128 bytes, unique among buffs.
  std::string Name;  // 1 to 256 bytes.
  std::string Category;
  std::optional<std::string> Group;
  std::optional<std::string> IconKey;
  std::optional<std::string> DurationMilliseconds;  // Decimal text.
  std::optional<std::string> CostPerUse;            // Decimal text.
  uint32_t ChargeDenominator = 1;                   // At least 1.
  std::string CostSource;
  std::optional<std::string> CostRegion;
  std::optional<std::string> RetrievedAt;
  std::optional<std::string> Rate;    // A JSON number's text.
  std::optional<std::string> Amount;  // A JSON number's text.

  friend bool operator==(const BuffSummary&, const BuffSummary&) = default;
};

// One picked-up item as the companion window shows it.
struct LootPreviewItem {
  uint32_t ItemId = 0;
  std::string IconKey;
  std::string Quantity;
  std::optional<std::string> UnitPrice;
  std::optional<std::string> Gross;
  bool Rare = false;

  friend bool operator==(const LootPreviewItem&, const LootPreviewItem&) = default;
};

// The pickup handed to the companion window at the next publish.
struct CompanionPickupRecord {
  std::string SessionId;
  std::vector<LootPreviewItem> Entries;

  friend bool operator==(const CompanionPickupRecord&, const CompanionPickupRecord&) = default;
};

// One saved session in the history list.
struct HistoryRow {
  std::string Id;
  std::string DateLabel;
  std::string ZoneName;
  std::string ElapsedMilliseconds;
  std::optional<std::string> MonsterDamageType;
  std::optional<std::string> IconKey;

  friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

}  // namespace Tracking::PageRecords
