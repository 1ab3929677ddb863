#pragma once
// ReplyRecords: the replies of read_saved_report and read_catalogue, built by
// the tracking engine on its worker thread and handed over by value; their
// JSON writers are SnapshotJson's.

#include "Tracking/Source/Pages/PageRecords.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tracking::ReplyRecords {

// One saved session as the report window shows it.
struct SavedSessionReport {
  SnapshotRecords::TrackingSnapshot Session;
  std::string ProfileName;
  std::string ClassName;
  std::optional<uint16_t> Level;
  std::string Specialization;
  std::string DateLabel;
  std::vector<PageRecords::BuffSummary> Buffs;  // The Session's SelectedBuffs.
  std::vector<PageRecords::SessionRatePoint> SilverPerHourGraph;  // Stored order.

  friend bool operator==(const SavedSessionReport&, const SavedSessionReport&) = default;
};

// The farming spots and buffs, priced for the region of the tracker's settings.
struct CatalogueReply {
  std::vector<PageRecords::SpotEntry> Spots;
  std::vector<PageRecords::BuffSummary> Buffs;
  std::string Status;

  friend bool operator==(const CatalogueReply&, const CatalogueReply&) = default;
};

}  // namespace Tracking::ReplyRecords
