#pragma once
// MarketCommands: the three market price commands of the main window
// (refresh_market, read_market_status, cancel_market_refresh) and the JSON
// form of `MarketStatus` they reply with (also the "market-status" payload).
// Each checks the calling window, asks the tracking engine for the region
// of its settings (Read, never waiting for room in its queue) and replies
// with that region's status. Also the refresh owner's side of a catalogue
// read, and the settings page's FetchLatestSignature on the owner's hosted
// resources. Thread: each call runs as a task of the run time.
//
//   MarketCommandServices services{&tracker, owner};
//   auto status = co_await RefreshMarket(services, call.Label);

#include <string>
#include <string_view>

#include "Desktop/Source/Commands/ReportCommands.hpp"
#include "Desktop/Source/Market/LatestSignature.hpp"
#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Json/Json.hpp"

namespace Desktop::MarketCommands {

using MarketRefresh::MarketStatus;
using Platform::Runtime::Task;

// {"Region","Revision","Phase","UpdatedAt","ItemCount","RetryAt","Message","Warnings"},
// compact; absent values as null.
void WriteMarketStatus(Tracking::Json::Writer& writer, const MarketStatus& status);
std::string MarketStatusJson(const MarketStatus& status);

struct MarketCommandServices {
  MarketRefresh::MarketTracker* Tracker = nullptr;
  MarketRefresh::OwnerHandle Owner;
};

// RequestRegionalRefresh for the settings' region.
Task<Logic::Expected<MarketStatus>> RefreshMarket(MarketCommandServices services, std::string label);
// ReadOrStartRegionRefresh for the settings' region.
Task<Logic::Expected<MarketStatus>> ReadMarketStatus(MarketCommandServices services, std::string label);
// CancelRegionalRefresh, then the status right after the signal.
Task<Logic::Expected<MarketStatus>> CancelMarketRefresh(MarketCommandServices services, std::string label);

// The three commands from the call to the reply, chosen by the call's name.
Task<void> HandleMarketCommand(MarketCommandServices services, Platform::Shell::CommandCall call);

// What FetchLatestSignature needs of the refresh owner: its active-job
// registration (refused while it closes), a copy of its hosted-resource
// updater and its cancellation.
HostedResources::SignatureOwner SignatureOwnerOf(const MarketRefresh::OwnerHandle& owner);

// FetchLatestSignature from the call to the reply: {"RestartRequired","Message"}.
Task<void> HandleFetchLatestSignature(MarketRefresh::OwnerHandle owner, ActivityLog::ActivityLog log,
                                      Platform::Shell::CommandCall call);

// A catalogue read's market step on the refresh owner.
class OwnerCatalogueMarket final : public ReportCommands::CatalogueMarket {
 public:
  explicit OwnerCatalogueMarket(MarketRefresh::OwnerHandle owner) : owner_(std::move(owner)) {}
  void ReadCatalogueMarket(std::string region) override { owner_->ReadCatalogueMarket(region); }

 private:
  MarketRefresh::OwnerHandle owner_;
};

}  // namespace Desktop::MarketCommands
