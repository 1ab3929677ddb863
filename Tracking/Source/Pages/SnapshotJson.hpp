#pragma once
// SnapshotJson: the JSON text of every record the pages receive from the
// tracker: `TrackingSnapshot` and `HudSnapshot` with their rows, the saved
// session report, the catalogue reply with its spots, and the companion's
// pickup entries. Every key is written, in the record's own order (not
// alphabetical); absent values as null. Pure functions; any thread.
//
//   const std::string body = SnapshotJson::RecordJson(snapshot);  // {"AutoSpotEnabled":...}
//
// Writing cannot fail: every value is a string, boolean, integer, null,
// list or record.

#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"
#include "Tracking/Source/Pages/ReplyRecords.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tracking::SnapshotJson {

// The first capacity of every record's output buffer.
inline constexpr size_t kInitialReplyBytes = 128;

void WriteSessionRatePoint(Json::Writer& writer, const PageRecords::SessionRatePoint& point);
void WriteHudTrend(Json::Writer& writer, const PageRecords::HudTrend& trend);
void WriteRecoverySnapshot(Json::Writer& writer, const PageRecords::RecoverySnapshot& recovery);
void WriteLootRow(Json::Writer& writer, const PageRecords::LootRow& row);
void WriteHistoryRow(Json::Writer& writer, const PageRecords::HistoryRow& row);
void WriteBuffSummary(Json::Writer& writer, const PageRecords::BuffSummary& buff);
void WriteSpotEntry(Json::Writer& writer, const PageRecords::SpotEntry& spot);
void WriteLootPreviewItem(Json::Writer& writer, const PageRecords::LootPreviewItem& item);

void WriteTrackingSnapshot(Json::Writer& writer, const SnapshotRecords::TrackingSnapshot& snapshot);
void WriteHudSnapshot(Json::Writer& writer, const SnapshotRecords::HudSnapshot& snapshot);
void WriteSavedSessionReport(Json::Writer& writer, const ReplyRecords::SavedSessionReport& report);
void WriteCatalogueReply(Json::Writer& writer, const ReplyRecords::CatalogueReply& reply);

// The compact text of a whole record, written into one buffer that starts at
// kInitialReplyBytes: a command's reply body or an event's payload.
std::string RecordJson(const SnapshotRecords::TrackingSnapshot& snapshot);
std::string RecordJson(const SnapshotRecords::HudSnapshot& snapshot);
std::string RecordJson(const ReplyRecords::SavedSessionReport& report);
std::string RecordJson(const ReplyRecords::CatalogueReply& reply);

// The writer of the snapshots the worker publishes on every change: the same
// text as RecordJson, but each loot and history row is written once and its
// text kept beside the row, so a snapshot that differs from the last one in
// a few rows re-writes only those. A row's text is reused only for an equal
// row. Thread: one owner at a time.
class SnapshotTextCache {
 public:
  // Kept loot texts beyond twice the rows in use and this many are dropped.
  static constexpr size_t kSpareRows = 256;

  std::string RecordJson(const SnapshotRecords::TrackingSnapshot& snapshot);
  std::string RecordJson(const SnapshotRecords::HudSnapshot& snapshot);

  // The record writers' way of placing a row; not for other callers.
  void Loot(Json::Writer& writer, const PageRecords::LootRow& row);
  void History(Json::Writer& writer, const PageRecords::HistoryRow& row);

 private:
  struct LootText {
    PageRecords::LootRow Row;
    std::string Text;
    uint64_t Pass = 0;  // The last record that used it.
  };
  struct HistoryText {
    PageRecords::HistoryRow Row;
    std::string Text;
  };
  void Forget(size_t rows_in_use);

  std::unordered_map<uint32_t, LootText> loot_;  // By item id: the tracker's rows and the HUD's share them.
  std::vector<HistoryText> history_;             // By position in the history.
  size_t history_at_ = 0;
  uint64_t pass_ = 0;
  size_t tracking_bytes_ = 0;  // The last tracker text's size, reserved for the next.
};

}  // namespace Tracking::SnapshotJson
