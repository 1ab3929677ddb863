#pragma once
// SnapshotRecords: the two tracker snapshots the windows show, the full
// `TrackingSnapshot` and the compact `HudSnapshot`, in their written order.
// Plain values built on the tracking worker thread and handed over by copy.

#include "Logic/Source/TrackingPhases.hpp"
#include "Tracking/Source/Pages/Config.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Tracking::SnapshotRecords {

using Logic::TrackingPhases::TrackingPhase;

// The complete tracker state. Money totals are decimal texts of unsigned
// 128-bit values, KnownProfit and the rates signed ("-" when negative).
struct TrackingSnapshot {
  bool AutoSpotEnabled = false;
  bool AutoSpotLocked = false;
  std::string AutoSpotStatus;
  std::string ZoneName;
  std::string Activity;  // "grinding" or "gathering".
  std::vector<std::string> SelectedBuffIds;
  std::vector<PageRecords::BuffSummary> SelectedBuffs;
  std::optional<std::string> KnownBuffHourlyCost;  // Always present when built.
  std::string Revision;
  TrackingPhase Phase = TrackingPhase::Idle;
  std::optional<PageRecords::RecoverySnapshot> Recovery;  // Exactly while Recovering.
  std::optional<std::string> CaptureDetail;
  std::string SessionId;
  std::string ElapsedMilliseconds;
  std::vector<PageRecords::LootRow> Loot;
  // The numbers of each row of Loot, row by row, as the snapshot was built
  // from them, so the HUD ranks the rows without reading 4,096 decimal texts
  // back. Never written; empty when the rows come from anywhere else (a read
  // record, a test).
  std::vector<PageRecords::LootRowNumbers> LootNumbers;
  std::optional<std::string> MonstersDefeated;
  std::string MonsterCountSource;
  std::string KnownGross;
  std::string KnownNet;
  std::string KnownBuffCost;
  std::string KnownProfit;
  std::optional<std::string> ProfitPerHour;
  PageRecords::HudTrend Trend;
  bool GrossComplete = false;
  bool NetComplete = false;
  bool BuffCostComplete = false;
  bool ProfitComplete = false;
  std::vector<PageRecords::HistoryRow> History;
  Config::TrackingConfig Config;
  std::optional<std::string> SessionStorageError;
  std::optional<std::string> PreferenceStorageError;
  std::string AssetStatus;

  friend bool operator==(const TrackingSnapshot&, const TrackingSnapshot&) = default;
};

// The HUD's settings: the window preferences in force.
struct HudConfig {
  Config::WindowPreferences Window;

  friend bool operator==(const HudConfig&, const HudConfig&) = default;
};

// The compact state for the HUD overlay, derived from a TrackingSnapshot of
// the same moment (same Revision).
struct HudSnapshot {
  std::string Revision;
  TrackingPhase Phase = TrackingPhase::Idle;
  std::optional<PageRecords::RecoverySnapshot> Recovery;
  std::string Activity;
  std::string ZoneName;
  std::string ElapsedMilliseconds;
  std::string KnownProfit;
  std::optional<std::string> ProfitPerHour;
  bool ProfitComplete = false;
  PageRecords::HudTrend Trend;
  std::vector<PageRecords::LootRow> Loot;  // At most 8.
  HudConfig Config;

  friend bool operator==(const HudSnapshot&, const HudSnapshot&) = default;
};

}  // namespace Tracking::SnapshotRecords
