#pragma once
// PriceRecords: the regional market snapshot (`MarketCandidate` of
// `MarketItem`s) and the regional consumable snapshot (`BuffCandidate` of
// `BuffQuote`s) as the price caches, the embedded snapshots and the hosted
// staging hold them, with their decoders and writers. Decoding only checks
// shapes and integer ranges; the content rules are MarketData's and
// ConsumablePrices'. Value types and pure functions; any thread.
//
// Decoding rules (all seven records of the tracking library): an object is
// read by key, unknown keys ignored; an array by position, so a record reads
// from its required fields' count up to its full field count of elements;
// integers must be JSON integers in range; null only where the field allows
// it; the first error ends the decode.

#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Tracking::PriceRecords {

// One item at one enhancement level. JSON keys: itemId, subKey, name, price,
// sourcePrice, iconPath, trash, rare, taxRule, grade.
struct MarketItem {
  std::uint32_t ItemId = 0;
  std::uint32_t SubKey = 0;
  std::string Name;
  std::uint64_t Price = 0;
  __int128 SourcePrice = 0;           // Default 0.
  std::string IconPath;               // Default empty.
  bool Trash = false;                 // Default false.
  bool Rare = false;                  // Default false.
  std::int64_t TaxRule = 0;
  std::optional<std::uint8_t> Grade;  // null or absent: none.

  friend bool operator==(const MarketItem&, const MarketItem&) = default;
};

// One region's market prices. JSON keys: version, region, source, updatedAt,
// itemCount, items (by "<itemId>_<subKey>"), gatheringSpots (JSON objects).
struct MarketCandidate {
  std::uint32_t Version = 0;
  std::string Region;
  std::string Source;
  std::string UpdatedAt;
  std::uint64_t ItemCount = 0;
  std::map<std::string, MarketItem> Items;   // Ascending byte order of the keys.
  std::vector<Json::Value> GatheringSpots;   // Default empty.

  friend bool operator==(const MarketCandidate&, const MarketCandidate&) = default;
};

// One consumable's price. JSON keys: itemId, name, price, region, source, retrievedAt.
struct BuffQuote {
  std::uint32_t ItemId = 0;
  std::string Name;
  std::uint64_t Price = 0;
  std::string Region;
  std::string Source;
  std::string RetrievedAt;

  friend bool operator==(const BuffQuote&, const BuffQuote&) = default;
};

// One region's consumable prices. JSON keys: version, region, items (by the
// decimal item id).
struct BuffCandidate {
  std::uint32_t Version = 0;
  std::string Region;
  std::map<std::uint32_t, BuffQuote> Items;

  friend bool operator==(const BuffCandidate&, const BuffCandidate&) = default;
};

JsonRecords::Decoded<MarketItem> DecodeMarketItem(const Json::Value& value);
JsonRecords::Decoded<MarketCandidate> DecodeMarketCandidate(const Json::Value& value);
JsonRecords::Decoded<BuffQuote> DecodeBuffQuote(const Json::Value& value);
JsonRecords::Decoded<BuffCandidate> DecodeBuffCandidate(const Json::Value& value);

// The in-memory JSON object of an item with all ten keys (grade null when none).
Json::Value SerializeMarketItem(const MarketItem& item);
// The in-memory JSON object of a candidate with all seven keys.
Json::Value SerializeMarketCandidate(const MarketCandidate& candidate);

// Compact text, keys in the order listed above, maps in key order, spot
// objects with their keys in ascending byte order. False when the writer's
// cap was reached (the text is then incomplete).
bool WriteMarketCandidate(const MarketCandidate& candidate, Json::Writer& writer);
// The same text with the items written in `parts` runs at once (1: one by
// one). The form above takes up to kItemTextParts runs of at least
// kMinItemsPerTextPart items each, so that a large snapshot's save does not
// wait for one thread to write every item.
inline constexpr std::size_t kItemTextParts = 4;
inline constexpr std::size_t kMinItemsPerTextPart = 256;
bool WriteMarketCandidate(const MarketCandidate& candidate, Json::Writer& writer, std::size_t parts);
bool WriteBuffCandidate(const BuffCandidate& candidate, Json::Writer& writer);

}  // namespace Tracking::PriceRecords
