#pragma once
// ConsumablePrices: one region's consumable (buff) quotes, their cache file
// ("<cache>/buff-market/<REGION>.qxdata", gzip JSON), the two price-service
// response formats, and the two ways of merging quotes. Plain functions
// without state; blocking file work; any thread.
//
// Every failure is "MarketData" with the message quoted at each function.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Catalogue/PriceRecords.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Tracking::ConsumablePrices {

using PriceRecords::BuffCandidate;
using PriceRecords::BuffQuote;

inline constexpr std::size_t kMaxCachedQuotes = 1'024;
inline constexpr std::size_t kMaxDescriptors = 512;
inline constexpr std::uint64_t kMaxResponseBytes = 524'288;

// A consumable whose price the tracking engine needs.
struct ConsumableDescriptor {
  std::uint32_t ItemId = 0;
  std::string Name;

  friend bool operator==(const ConsumableDescriptor&, const ConsumableDescriptor&) = default;
};

// Planner: the grind-tracker consumables endpoint (object of records keyed
// by anything, ids in "main_key", prices in "price"). RegionalRecords: the
// market-data item endpoint (array of records or one record, "id",
// "basePrice", "sid" must be 0).
enum class ResponseMode { Planner, RegionalRecords };

// {version 1, region, no items}; "Invalid market region.".
Logic::Expected<BuffCandidate> NewConsumableCache(std::string_view region);

// "Invalid consumable quote." (or the URL builder's "Invalid market region.").
Logic::Expected<void> ValidateConsumableQuote(const BuffQuote& quote, std::string_view region);

// "Invalid market region.", "Invalid buff cache.", "Mismatched buff cache ID.",
// or a quote's failure.
Logic::Expected<void> ValidateBuffCache(const BuffCandidate& candidate);

// "Too many consumables." (over 512) or "Invalid consumable descriptor.".
Logic::Expected<void> ValidateConsumableCatalogue(std::span<const ConsumableDescriptor> descriptors);

// The usable quotes of a response, in record order (may be empty).
// "Invalid quote timestamp.", "Invalid consumable response.", "Invalid
// planner records.", "Invalid regional consumable records.", "Duplicate
// consumable identity.", or a quote's failure.
Logic::Expected<std::vector<BuffQuote>> ParseConsumableQuotes(std::string_view body,
                                                              std::span<const ConsumableDescriptor> descriptors,
                                                              std::string_view region, std::string_view retrieved_at,
                                                              ResponseMode mode);

// The cache with each quote put in, whatever the dates; "Duplicate candidate consumable.".
Logic::Expected<BuffCandidate> MergeConsumableQuotes(const BuffCandidate& cached, std::span<const BuffQuote> quotes);

// The cache (or an empty one) with the incoming quotes merged by date: per
// item the later retrieval wins, an equal one keeps the cached quote.
// "Mismatched buff snapshot region.", "Invalid snapshot quote date.".
Logic::Expected<BuffCandidate> ValidateBuffSnapshot(const std::optional<BuffCandidate>& cached,
                                                    const BuffCandidate& incoming);

// "<cache>/buff-market/<REGION>.qxdata".
std::filesystem::path ConsumableCachePath(const std::filesystem::path& cache_folder, std::string_view region);

// "No usable consumable cache.", "Invalid consumable cache.", "Wrong consumable
// region.", or the cache check's failure.
Logic::Expected<BuffCandidate> LoadConsumableCache(const std::filesystem::path& cache_folder, std::string_view region);
// LoadConsumableCache in two steps: the file's bytes within the cache's
// compressed limit (nothing when unreadable), then what they hold.
std::optional<std::string> ReadConsumableCacheBytes(const std::filesystem::path& cache_folder, std::string_view region);
Logic::Expected<BuffCandidate> DecodeConsumableCache(std::string_view packed, std::string_view region);

// "Could not save consumables; previous cache retained." or the cache check's failure.
Logic::Expected<void> SaveConsumableCache(const std::filesystem::path& cache_folder, const BuffCandidate& candidate);

}  // namespace Tracking::ConsumablePrices
