#pragma once
// ReportCommands: read_saved_report, read_catalogue and read_hud, the reads a
// window makes beyond the tracker snapshot. Each checks its caller, asks the
// tracking worker through its queue without waiting for room, and answers
// with one record or a CommandError. Thread: each call runs as a task.
//
//   ReportServices services{&tracker_queries, refresh_owner_or_null};
//   auto hud = co_await ReadHud(services, call.Label);

#include "Desktop/Source/Windows/WindowCommands.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"
#include "Tracking/Source/Worker/Worker.hpp"
#include "Tracking/Source/Pages/ReplyRecords.hpp"

#include <cstddef>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

namespace Desktop::ReportCommands {

using Platform::Runtime::Task;
using Tracking::ReplyRecords::CatalogueReply;
using Tracking::ReplyRecords::SavedSessionReport;
using Tracking::SnapshotRecords::HudSnapshot;
using Tracking::SnapshotRecords::TrackingSnapshot;

inline constexpr size_t kMaxSavedReportIdBytes = WindowCommands::kMaxReportIdBytes;

// The tracking worker as these commands use it. Each query is offered to
// the worker's queue without waiting for room: a queue that does not take it
// gives "Busy" ("Report request unavailable." / "Catalogue request
// unavailable."), a dropped reply "WorkerStopped" "Backend stopped.".
class TrackerQueries {
 public:
  virtual ~TrackerQueries() = default;
  // The tracker request "Read": the current snapshot or the queue's error.
  virtual Task<Logic::Expected<TrackingSnapshot>> ReadTracker() = 0;
  virtual Task<Logic::Expected<SavedSessionReport>> RequestSavedReport(std::string id) = 0;
  virtual Task<Logic::Expected<CatalogueReply>> RequestCatalogue() = 0;
};

// The real worker behind TrackerQueries.
class WorkerTrackerQueries final : public TrackerQueries {
 public:
  explicit WorkerTrackerQueries(Tracking::Worker::TrackingWorker worker) : worker_(std::move(worker)) {}
  Task<Logic::Expected<TrackingSnapshot>> ReadTracker() override;
  Task<Logic::Expected<SavedSessionReport>> RequestSavedReport(std::string id) override;
  Task<Logic::Expected<CatalogueReply>> RequestCatalogue() override;

 private:
  Tracking::Worker::TrackingWorker worker_;
};

// The refresh owner's side of a catalogue read from the main window: makes
// sure the region's market prices are present or on their way.
class CatalogueMarket {
 public:
  virtual ~CatalogueMarket() = default;
  virtual void ReadCatalogueMarket(std::string region) = 0;
};

struct ReportServices {
  TrackerQueries* Tracker = nullptr;
  CatalogueMarket* Market = nullptr;  // None until the refresh owner exists; the market step is skipped.
};

// "main" and "report" with an id of 1 to 80 bytes; else CommandRejected
// "Report access rejected.".
Task<Logic::Expected<SavedSessionReport>> ReadSavedReport(ReportServices services, std::string label,
                                                          std::string id);
// "main" and "spots". From "main" the tracker is read afterwards and the
// catalogue's market is asked for the settings' region.
Task<Logic::Expected<CatalogueReply>> ReadCatalogue(ReportServices services, std::string label);
// "hud" only: the HUD's snapshot derived from a fresh Read.
Task<Logic::Expected<HudSnapshot>> ReadHud(ReportServices services, std::string label);

// The three commands from their arguments to the reply.
Task<void> HandleReadSavedReport(ReportServices services, Platform::Shell::CommandCall call);
Task<void> HandleReadCatalogue(ReportServices services, Platform::Shell::CommandCall call);
Task<void> HandleReadHud(ReportServices services, Platform::Shell::CommandCall call);

}  // namespace Desktop::ReportCommands
