#pragma once
// RefreshFailure: the error a regional refresh ends with, as the outcome
// reporter turns it into the region's final message. Shared by the price
// download and the hosted-resource job, which both end a refresh.

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"

namespace Desktop::MarketRefresh {

// `CacheWritten` when a live price cache file was already replaced when the
// error arose: its new prices are saved but not yet applied, which the final
// message says instead of claiming the previous caches were retained.
struct RefreshFailure {
  Logic::CommandError Error;
  bool CacheWritten = false;
};
using RefreshResult = Logic::Expected<void, RefreshFailure>;

}  // namespace Desktop::MarketRefresh
