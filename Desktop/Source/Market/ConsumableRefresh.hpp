#pragma once
// ConsumableRefresh: the job that keeps one region's consumable quotes
// current. The supervisor owns the job's registration (from
// StartRegionDownload until it ends) and turns failures into warnings of
// the region; the worker task asks the tracking engine which consumables it
// prices, fetches the missing and stale quotes (the planner answer first,
// then the item service in batches of up to 20, a failing batch split in
// halves, at most 100 item requests), merges and saves them. Neither changes
// the region's phase. Thread: tasks of the run time; file work on the
// blocking pool; requests one after the other.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"

namespace Desktop::MarketRefresh {

inline constexpr std::size_t kConsumableBatchSize = 20;
inline constexpr std::size_t kMaxItemRequests = 100;
inline constexpr std::chrono::seconds kConsumableTimeout{15};
inline constexpr std::uint64_t kConsumableByteLimit = 524'288;
inline constexpr std::chrono::milliseconds kQuoteFreshness{3'600'000};
inline constexpr std::string_view kConsumableStoppedWarning = "Consumable refresh stopped; cached costs retained.";

// The supervisor StartRegionDownload spawns: runs the job as its own task,
// reports its outcome (a cancelled job reports nothing) and always ends the
// registration.
Task<void> ReportConsumableRefreshOutcome(std::string region, OwnerHandle owner, CancelReceiver cancel);

// True when the region's consumable cache now differs from what was read at
// the start (or there was none), false when not.
Task<Logic::Expected<bool>> RefreshConsumablePrices(std::string region, OwnerHandle owner, CancelReceiver cancel);

// The item service's request for 1 to 20 ids: a GET with "&id=<id>" for one,
// a POST of the compact JSON array for more. "MarketData" "Invalid
// consumable batch." for an empty, too long or zero-holding list.
Logic::Expected<MarketHttp::SourceRequest> ValidateConsumableBatch(std::string_view region,
                                                                   std::span<const std::uint32_t> item_ids);

// Fresh: its retrieval time reads, is not after `now` and is less than one
// hour before it.
bool IsFreshQuote(const Tracking::ConsumablePrices::BuffQuote& quote, const Tracking::Rfc3339::Rfc3339Time& now);

// The wall clock's reading as an instant.
Tracking::Rfc3339::Rfc3339Time InstantOf(Platform::Runtime::WallTime time);

}  // namespace Desktop::MarketRefresh
