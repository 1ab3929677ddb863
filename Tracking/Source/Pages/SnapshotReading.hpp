#pragma once
// SnapshotReading: the readers of the records the pages receive, the inverse of
// SnapshotJson: `TrackingSnapshot` and `HudSnapshot` with their rows, the saved
// session report, the catalogue reply with its spots, and the
// `CommandError` of a refused command or a "tracking-error" event. Every key the
// writer writes is required and no other key is taken (the settings inside go
// through ConfigRecords' reader, which lets a few window keys default), so what
// reads back is what the host could have sent; value rules are the caller's.
// The page's application layer is built on them. Pure functions; any thread.
//
//   auto value = Json::ParseStrictJson(payload);
//   auto snapshot = SnapshotReading::ReadTrackingSnapshot(*value);
//   if (!snapshot) show(snapshot.error().Message);  // "missing field `Revision`"

#include "Logic/Source/CommandError.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"
#include "Tracking/Source/Pages/ReplyRecords.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"

namespace Tracking::SnapshotReading {

[[nodiscard]] JsonRecords::Decoded<PageRecords::SessionRatePoint> ReadSessionRatePoint(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<PageRecords::HudTrend> ReadHudTrend(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<PageRecords::RecoverySnapshot> ReadRecoverySnapshot(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<PageRecords::LootRow> ReadLootRow(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<PageRecords::HistoryRow> ReadHistoryRow(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<PageRecords::BuffSummary> ReadBuffSummary(const Json::Value& value);

[[nodiscard]] JsonRecords::Decoded<PageRecords::SpotEntry> ReadSpotEntry(const Json::Value& value);

[[nodiscard]] JsonRecords::Decoded<SnapshotRecords::TrackingSnapshot> ReadTrackingSnapshot(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<SnapshotRecords::HudSnapshot> ReadHudSnapshot(const Json::Value& value);

// The replies of read_saved_report and read_catalogue.
[[nodiscard]] JsonRecords::Decoded<ReplyRecords::SavedSessionReport> ReadSavedSessionReport(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<ReplyRecords::CatalogueReply> ReadCatalogueReply(const Json::Value& value);

// {"Code": text, "Message": text}, both required, nothing else.
[[nodiscard]] JsonRecords::Decoded<Logic::CommandError> ReadCommandError(const Json::Value& value);

}  // namespace Tracking::SnapshotReading
