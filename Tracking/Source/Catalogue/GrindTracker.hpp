#pragma once
// GrindTracker: turns the grind-tracker service's regional response (`drops`
// by item key, optional `spots`) into a validated MarketCandidate. Pure; the
// refresh job calls it on a blocking worker thread. Any thread.
//
// Failures, code "MarketData": "Invalid market region.", "Invalid or
// oversized loot response.", "Missing loot records.", "Too many loot
// records.", "Invalid item key.", "Invalid item ID.", "Invalid enhancement
// key.", "Invalid integer price.", "Mismatched item identity.", "Invalid
// item name.", "Missing or invalid tax rule.", "Invalid item grade.",
// "Invalid trash flag.", "Invalid rare flag.", "Too many source spots.", and
// the snapshot check's messages.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Catalogue/PriceRecords.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tracking::GrindTracker {

inline constexpr std::uint64_t kMaxResponseBytes = 16'777'216;
inline constexpr std::size_t kMaxDrops = 100'000;
inline constexpr std::size_t kMaxSourceSpots = 1'000;

// The region's snapshot with the given `source` and `updatedAt` texts.
Logic::Expected<PriceRecords::MarketCandidate> ParseGrindTrackerLoot(std::string_view body, std::string_view region,
                                                                     std::string_view source,
                                                                     std::string_view updated_at);

// ParseGrindTrackerLoot's snapshot as checked, for a save that need not
// check it again; the same errors.
Logic::Expected<MarketData::CheckedRegionalSnapshot> ParseCheckedGrindTrackerLoot(std::string_view body,
                                                                                 std::string_view region,
                                                                                 std::string_view source,
                                                                                 std::string_view updated_at);

// The usable gathering spots of a parsed response, in key order.
Logic::Expected<std::vector<Json::Value>> ParseGrindTrackerSpots(const Json::Value& document);

// For each object whose "key" is a text MarketData::ParseItemMapKey accepts,
// the text with every "_" replaced by ":", in order; duplicates kept, other
// values skipped.
std::vector<std::string> ReadKeyedEntries(const std::vector<Json::Value>& values);

}  // namespace Tracking::GrindTracker
