#pragma once
// MarketTracker: what the market refresh asks of the tracking engine: the
// region of its settings, the consumables it prices from the market, and the
// two notifications that its prices changed. `WorkerMarketTracker` is the
// real tracking worker behind it; tests answer with fakes. Thread: any.

#include <memory>
#include <string>
#include <utility>

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Notification.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

namespace Desktop::MarketRefresh {

using Platform::Runtime::Task;
using Tracking::WorkerMessages::BuffCatalogueEntries;

class MarketTracker {
 public:
  virtual ~MarketTracker() = default;
  // The tracker request Read, of which only the settings' Region is kept.
  virtual Task<Logic::Expected<std::string>> ReadSettingsRegion() = 0;
  // The reference consumables priced from the market (item id, name).
  virtual Task<Logic::Expected<BuffCatalogueEntries>> RequestBuffCatalogue() = 0;
  // True when the region is the settings' region and the engine took the
  // new prices; false for another region.
  virtual Task<Logic::Expected<bool>> NotifyMarketPricesChanged(std::string region) = 0;
  // The same, for a cache file the refresh has just written: the engine may
  // take the saved snapshot instead of reading the file back.
  virtual Task<Logic::Expected<bool>> NotifySavedMarketPrices(std::string region,
                                                              Tracking::MarketData::SavedRegionalCache /*saved*/) {
    co_return co_await NotifyMarketPricesChanged(std::move(region));
  }
  virtual Task<Logic::Expected<bool>> NotifyBuffPricesChanged(std::string region) = 0;
};

class WorkerMarketTracker final : public MarketTracker {
 public:
  explicit WorkerMarketTracker(Tracking::Worker::TrackingWorker worker) : worker_(std::move(worker)) {}

  Task<Logic::Expected<std::string>> ReadSettingsRegion() override {
    Tracking::Requests::CommandRequest read = Tracking::Requests::Read{};
    auto snapshot = co_await worker_.SendTrackingCommand(std::move(read));
    if (!snapshot) co_return Logic::Unexpected(std::move(snapshot).error());
    co_return std::move(snapshot->Config.Region);
  }
  Task<Logic::Expected<BuffCatalogueEntries>> RequestBuffCatalogue() override {
    co_return co_await worker_.RequestBuffCatalogue();
  }
  Task<Logic::Expected<bool>> NotifyMarketPricesChanged(std::string region) override {
    co_return co_await worker_.NotifyMarketPricesChanged(std::move(region));
  }
  Task<Logic::Expected<bool>> NotifySavedMarketPrices(std::string region,
                                                      Tracking::MarketData::SavedRegionalCache saved) override {
    co_return co_await worker_.NotifyMarketPricesChanged(std::move(region), std::move(saved));
  }
  Task<Logic::Expected<bool>> NotifyBuffPricesChanged(std::string region) override {
    co_return co_await worker_.NotifyBuffPricesChanged(std::move(region));
  }

 private:
  Tracking::Worker::TrackingWorker worker_;
};

}  // namespace Desktop::MarketRefresh
