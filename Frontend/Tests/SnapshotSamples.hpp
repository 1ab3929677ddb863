#pragma once
// SnapshotSamples: snapshots as the host writes them, made with the tracking
// library's own writer, for the front end's tests (native and under node).

#include "Tracking/Source/Pages/SnapshotJson.hpp"

#include <string>

namespace Frontend::SnapshotSamples {

using Tracking::SnapshotRecords::HudSnapshot;
using Tracking::SnapshotRecords::TrackingSnapshot;

inline Tracking::PageRecords::LootRow SampleRow(uint32_t item_id) {
  Tracking::PageRecords::LootRow row;
  row.Category = "Trash";
  row.Trash = true;
  row.Tier = 0;
  row.ItemId = item_id;
  row.Name = "Shard";
  row.Quantity = "3";
  row.UnitPrice = "100";
  row.Gross = "300";
  row.Net = "196";
  return row;
}

// A snapshot of a running session with one loot row and one saved session.
inline TrackingSnapshot SampleSnapshot(std::string revision = "1") {
  TrackingSnapshot snapshot;
  snapshot.ZoneName = "Quarry";
  snapshot.Activity = "grinding";
  snapshot.KnownBuffHourlyCost = "0";
  snapshot.Revision = std::move(revision);
  snapshot.SessionId = "session-1";
  snapshot.ElapsedMilliseconds = "60000";
  snapshot.Loot = {SampleRow(4021)};
  snapshot.MonsterCountSource = "Trash pickups";
  snapshot.KnownGross = "300";
  snapshot.KnownNet = "196";
  snapshot.KnownBuffCost = "0";
  snapshot.KnownProfit = "196";
  snapshot.Trend.Points = {{"60000", "11760"}};
  snapshot.History = {{"saved-1", "12/18/2026, 2:07:33 PM", "Quarry", "3600000", std::nullopt, std::nullopt}};
  snapshot.AssetStatus = "Using bundled item names and on-demand icons.";
  return snapshot;
}

inline HudSnapshot SampleHud(std::string revision = "1") {
  const TrackingSnapshot full = SampleSnapshot(revision);
  HudSnapshot hud;
  hud.Revision = full.Revision;
  hud.Activity = full.Activity;
  hud.ZoneName = full.ZoneName;
  hud.ElapsedMilliseconds = full.ElapsedMilliseconds;
  hud.KnownProfit = full.KnownProfit;
  hud.Trend = full.Trend;
  hud.Loot = full.Loot;
  hud.Config.Window = full.Config.Window;
  return hud;
}

// A copy to fill a vector from one of its own elements: vector::assign may not
// take a reference into the vector (libc++ reads it after clearing).
template <class T>
T Copy(const T& value) {
  return value;
}

inline std::string SnapshotJson(std::string revision = "1") {
  return Tracking::SnapshotJson::RecordJson(SampleSnapshot(std::move(revision)));
}

}  // namespace Frontend::SnapshotSamples
