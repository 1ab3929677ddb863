#pragma once
// WorkerMessages: the 16 messages of the tracking worker's queue, in their
// declared order, each carrying its own one-shot reply sender, and the reply
// records that are not defined elsewhere. Built by the request helpers of
// TrackingWorker on any thread and consumed on the worker thread.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Channels.hpp"
#include "Tracking/Source/Capture/CaptureDelivery.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Pages/Requests.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"
#include "Tracking/Source/Pages/ReplyRecords.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Tracking::WorkerMessages {

using Platform::Channels::OneShotReceiver;
using Platform::Channels::OneShotSender;
using SnapshotRecords::TrackingSnapshot;

inline constexpr size_t kQueueCapacity = 64;

// What the capture session learns of one delivered envelope: applied (or
// ignored as not the current run's) or the error it produced.
using CaptureAcknowledgement = CaptureDelivery::CaptureAcknowledgement;

using ReplyRecords::CatalogueReply;
using ReplyRecords::SavedSessionReport;

// (market item id, name) pairs the consumable price refresh should quote.
using BuffCatalogueEntries = std::vector<std::pair<uint32_t, std::string>>;

struct SelectedAdapterQuery {
  OneShotSender<std::optional<std::string>> Reply;
};
struct AdapterChange {
  std::optional<std::string> Adapter;
  OneShotSender<Logic::Expected<std::optional<std::string>>> Reply;
};
struct ExitLagQuery {
  OneShotSender<bool> Reply;
};
struct ExitLagChange {
  bool ExitLag = false;
  OneShotSender<Logic::Expected<bool>> Reply;
};
struct CaptureRunRequest {
  uint64_t Generation = 0;
  bool Live = true;
  OneShotSender<Logic::Expected<CaptureRun::CaptureRunIdentity>> Reply;
};
struct CaptureEventDelivery {
  CaptureProtocol::CaptureEnvelope Envelope;
  OneShotSender<CaptureAcknowledgement> Reply;
};
struct CaptureStatusQuery {
  OneShotSender<CaptureRun::CaptureRunStatusRecord> Reply;
};
struct WorkerBarrier {
  OneShotSender<bool> Reply;
};
struct BuffPricesChanged {
  std::string Region;
  OneShotSender<Logic::Expected<bool>> Reply;
};
struct IconRequestQuery {
  OneShotSender<std::vector<std::string>> Reply;
};
struct ItemNamesChanged {
  uint32_t ItemId = 0;
  std::string Name;
  OneShotSender<bool> Reply;
};
struct BuffCatalogueQuery {
  OneShotSender<BuffCatalogueEntries> Reply;
};
struct MarketPricesChanged {
  std::string Region;
  OneShotSender<Logic::Expected<bool>> Reply;
  std::optional<MarketData::SavedRegionalCache> Saved;  // The file the sender has just written, if it did.
};
struct FrontEndCommand {
  Requests::CommandRequest Request;
  OneShotSender<Logic::Expected<TrackingSnapshot>> Reply;
};
struct CatalogueQuery {
  OneShotSender<CatalogueReply> Reply;
};
struct SavedReportQuery {
  std::string SessionId;
  OneShotSender<Logic::Expected<SavedSessionReport>> Reply;
};

using WorkerMessage =
    std::variant<SelectedAdapterQuery, AdapterChange, ExitLagQuery, ExitLagChange, CaptureRunRequest,
                 CaptureEventDelivery, CaptureStatusQuery, WorkerBarrier, BuffPricesChanged, IconRequestQuery,
                 ItemNamesChanged, BuffCatalogueQuery, MarketPricesChanged, FrontEndCommand, CatalogueQuery,
                 SavedReportQuery>;

}  // namespace Tracking::WorkerMessages
