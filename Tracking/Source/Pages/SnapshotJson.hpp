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

#include <string>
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

}  // namespace Tracking::SnapshotJson
