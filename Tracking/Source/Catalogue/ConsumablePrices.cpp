// ConsumablePrices: consumable quotes, their cache and responses.

#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Catalogue/PriceServices.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <map>
#include <set>

namespace Tracking::ConsumablePrices {
namespace {

// Reads price-service responses into checked consumable quotes, merges them into a region's set
// and keeps that set as one gzip JSON file per region. ParseConsumableQuotes makes quotes from a
// response, MergeConsumableQuotes puts quotes over a cached set, and ValidateBuffSnapshot combines
// two whole sets by date. ValidateBuffCache is the common gate: a set passes it after decoding,
// before and after a merge, and before it is written. The functions share no state but the cache
// files, and the merges return a new set without touching their inputs.
Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) { return Logic::Fail(ErrorCodes::kMarketData, message); }

// The length limit counts bytes, not characters. A NUL is looked for explicitly because a
// string_view can carry one in its middle.
bool IsValidQuoteName(std::string_view name) {
  return !Logic::DecimalText::IsBlank(name) && name.size() <= 256 && name.find('\0') == std::string_view::npos;
}

// Only the member names that differ between the two formats; "name" is spelled alike in both and
// is looked up directly.
struct ResponseKeys {
  std::string_view Id;
  std::string_view Price;
};

// The returned pointers point into `document`, which must outlive them.
Logic::Expected<std::vector<const Json::Value*>> CollectRecords(const Json::Value& document, ResponseMode mode) {
  std::vector<const Json::Value*> records;
  if (mode == ResponseMode::Planner) {
    const Json::Object* object = document.AsObject();
    if (!object || object->size() > 1'024) return Fail("Invalid planner records.");
    // The member keys are dropped here; a planner record is identified by its own "main_key".
    for (const Json::Member& member : *object) records.push_back(&member.Value);
    return records;
  }
  if (const Json::Array* array = document.AsArray()) {
    if (array->size() > 1'000) return Fail("Invalid regional consumable records.");
    for (const Json::Value& element : *array) records.push_back(&element);
    return records;
  }
  // A lone object counts as a list of one record; a scalar or null is refused.
  if (!document.AsObject()) return Fail("Invalid regional consumable records.");
  records.push_back(&document);
  return records;
}

std::optional<std::uint32_t> RecordId(const Json::Value& record, std::string_view key) {
  const Json::Value* value = record.Find(key);
  const std::uint64_t* id = value ? value->AsUnsigned() : nullptr;
  // The range is tested before the cast: 4294967297 would otherwise wrap to 1 and pass for item 1.
  // The parser skips a record without a usable ID instead of failing.
  if (!id || *id > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*id);
}

// Strictly later only. Equal times, or a time that cannot be parsed on either side, give false, so
// the current quote stays.
bool IsLaterQuote(const BuffQuote& incoming, const BuffQuote& current) {
  const auto incoming_time = Rfc3339::ParseRfc3339(incoming.RetrievedAt);
  const auto current_time = Rfc3339::ParseRfc3339(current.RetrievedAt);
  return incoming_time && current_time && *incoming_time > *current_time;
}

}  // namespace

Logic::Expected<BuffCandidate> NewConsumableCache(std::string_view region) {
  TRY_VOID(Logic::MarketRegions::ValidateMarketRegion(region));
  return BuffCandidate{.Version = 1, .Region = std::string(region), .Items = {}};
}

Logic::Expected<void> ValidateConsumableQuote(const BuffQuote& quote, std::string_view region) {
  if (quote.ItemId == 0 || !IsValidQuoteName(quote.Name) || quote.Price == 0 || quote.Region != region ||
      !MarketData::IsValidSnapshotTime(quote.RetrievedAt))
    return Fail("Invalid consumable quote.");
  // Source must equal, character for character, one of the two URLs built for this region. If a
  // URL builder's output changes, quotes stored with the former URL fail here, and the cache that
  // holds them is refused as a whole.
  const std::string planner = TRY(PriceServices::BuildConsumablesUrl(region));
  const std::string item_service = TRY(PriceServices::BuildMarketItemUrl(region));
  if (quote.Source != planner && quote.Source != item_service) return Fail("Invalid consumable quote.");
  return {};
}

Logic::Expected<void> ValidateBuffCache(const BuffCandidate& candidate) {
  TRY_VOID(Logic::MarketRegions::ValidateMarketRegion(candidate.Region));
  if (candidate.Version != 1 || candidate.Items.size() > kMaxCachedQuotes) return Fail("Invalid buff cache.");
  for (const auto& [id, quote] : candidate.Items) {
    // Merging looks quotes up by map key while the quote carries its own ID, so the two must agree
    // or one item could be replaced by another's price.
    if (id != quote.ItemId) return Fail("Mismatched buff cache ID.");
    TRY_VOID(ValidateConsumableQuote(quote, candidate.Region));
  }
  return {};
}

Logic::Expected<void> ValidateConsumableCatalogue(std::span<const ConsumableDescriptor> descriptors) {
  if (descriptors.size() > kMaxDescriptors) return Fail("Too many consumables.");
  std::set<std::uint32_t> ids;
  for (const ConsumableDescriptor& descriptor : descriptors) {
    // The insertion doubles as the duplicate test. Unique IDs matter to ParseConsumableQuotes,
    // whose name table would silently keep the first of two equal IDs.
    if (descriptor.ItemId == 0 || Logic::DecimalText::IsBlank(descriptor.Name) || descriptor.Name.size() > 256 ||
        !ids.insert(descriptor.ItemId).second)
      return Fail("Invalid consumable descriptor.");
  }
  return {};
}

Logic::Expected<std::vector<BuffQuote>> ParseConsumableQuotes(std::string_view body,
                                                              std::span<const ConsumableDescriptor> descriptors,
                                                              std::string_view region, std::string_view retrieved_at,
                                                              ResponseMode mode) {
  TRY_VOID(Logic::MarketRegions::ValidateMarketRegion(region));
  TRY_VOID(ValidateConsumableCatalogue(descriptors));
  if (!MarketData::IsValidSnapshotTime(retrieved_at)) return Fail("Invalid quote timestamp.");
  const auto document = Json::ParseJsonBytes(body, kMaxResponseBytes);
  if (!document) return Fail("Invalid consumable response.");
  // Holds views into the descriptors' names, valid because the table does not outlive this call.
  std::map<std::uint32_t, std::string_view> names;
  for (const ConsumableDescriptor& descriptor : descriptors) names.emplace(descriptor.ItemId, descriptor.Name);
  const ResponseKeys keys = mode == ResponseMode::Planner ? ResponseKeys{"main_key", "price"}
                                                          : ResponseKeys{"id", "basePrice"};
  const std::string source = TRY(mode == ResponseMode::Planner ? PriceServices::BuildConsumablesUrl(region)
                                                               : PriceServices::BuildMarketItemUrl(region));
  std::set<std::uint32_t> seen;
  std::vector<BuffQuote> quotes;
  for (const Json::Value* record : TRY(CollectRecords(*document, mode))) {
    const auto id = RecordId(*record, keys.Id);
    if (!id) continue;
    // This runs before the "sid" and name filters, so a repeated ID fails the whole response even
    // when one of its records would have been skipped.
    if (!seen.insert(*id).second) return Fail("Duplicate consumable identity.");
    if (mode == ResponseMode::RegionalRecords) {
      const Json::Value* sid = record->Find("sid");
      // A missing or non-integer "sid" is skipped just like a non-zero one.
      if (!sid || !sid->AsUnsigned() || *sid->AsUnsigned() != 0) continue;
    }
    const Json::Value* name = record->Find("name");
    const auto descriptor = names.find(*id);
    // The ID alone is not enough: the name must equal the descriptor's exactly, so a record whose
    // ID and name disagree gives no price.
    if (!name || !name->AsString() || descriptor == names.end() || descriptor->second != *name->AsString()) continue;
    const Json::Value* price = record->Find(keys.Price);
    // A zero price is skipped here because ValidateConsumableQuote below would refuse it and lose
    // the other quotes of the response too.
    if (!price || !price->AsUnsigned() || *price->AsUnsigned() == 0) continue;
    BuffQuote quote{*id, *name->AsString(), *price->AsUnsigned(), std::string(region), source, std::string(retrieved_at)};
    TRY_VOID(ValidateConsumableQuote(quote, region));
    quotes.push_back(std::move(quote));
  }
  return quotes;
}

Logic::Expected<BuffCandidate> MergeConsumableQuotes(const BuffCandidate& cached, std::span<const BuffQuote> quotes) {
  TRY_VOID(ValidateBuffCache(cached));
  BuffCandidate merged = cached;
  std::set<std::uint32_t> seen;
  for (const BuffQuote& quote : quotes) {
    TRY_VOID(ValidateConsumableQuote(quote, cached.Region));
    // Repeats are refused only within `quotes`; an item already in the cache is simply
    // overwritten.
    if (!seen.insert(quote.ItemId).second) return Fail("Duplicate candidate consumable.");
    merged.Items.insert_or_assign(quote.ItemId, quote);
  }
  // Checked again because the sum can pass the size limit: 1,020 cached items plus 5 new ones make
  // 1,025, over 1,024.
  TRY_VOID(ValidateBuffCache(merged));
  return merged;
}

Logic::Expected<BuffCandidate> ValidateBuffSnapshot(const std::optional<BuffCandidate>& cached,
                                                    const BuffCandidate& incoming) {
  TRY_VOID(ValidateBuffCache(incoming));
  // Without a cache the merge starts from an empty set of the incoming region, so the region test
  // below can fail only for a real cache.
  BuffCandidate merged = cached ? *cached : BuffCandidate{.Version = 1, .Region = incoming.Region, .Items = {}};
  TRY_VOID(ValidateBuffCache(merged));
  if (merged.Region != incoming.Region) return Fail("Mismatched buff snapshot region.");
  for (const auto& [id, quote] : incoming.Items) {
    // Reported here because IsLaterQuote would treat an unreadable date as not later and quietly
    // keep the cached quote.
    if (!Rfc3339::ParseRfc3339(quote.RetrievedAt)) return Fail("Invalid snapshot quote date.");
    const auto current = merged.Items.find(id);
    if (current == merged.Items.end()) {
      merged.Items.emplace(id, quote);
    } else if (IsLaterQuote(quote, current->second)) {
      current->second = quote;
    }
  }
  TRY_VOID(ValidateBuffCache(merged));
  return merged;
}

std::filesystem::path ConsumableCachePath(const std::filesystem::path& cache_folder, std::string_view region) {
  return cache_folder / "buff-market" / (std::string(region) + ".qxdata");
}

Logic::Expected<BuffCandidate> LoadConsumableCache(const std::filesystem::path& cache_folder, std::string_view region) {
  // The region is checked before it becomes part of a file name.
  TRY_VOID(Logic::MarketRegions::ValidateMarketRegion(region));
  const auto packed = ReadConsumableCacheBytes(cache_folder, region);
  if (!packed) return Fail("No usable consumable cache.");
  return DecodeConsumableCache(*packed, region);
}

std::optional<std::string> ReadConsumableCacheBytes(const std::filesystem::path& cache_folder, std::string_view region) {
  auto packed = StoreFiles::ReadFileLimited(ConsumableCachePath(cache_folder, region),
                                            StoreFiles::kConsumableCacheLimits.CompressedBytes);
  // The reason is dropped, so a missing file and one over the limit look the same to the caller.
  if (!packed) return std::nullopt;
  return std::move(*packed);
}

Logic::Expected<BuffCandidate> DecodeConsumableCache(std::string_view packed, std::string_view region) {
  TRY_VOID(Logic::MarketRegions::ValidateMarketRegion(region));
  const auto document = StoreFiles::ParseGzipJson(packed, StoreFiles::kConsumableCacheLimits);
  if (!document) return Fail("No usable consumable cache.");
  auto candidate = PriceRecords::DecodeBuffCandidate(*document);
  if (!candidate) return Fail("Invalid consumable cache.");
  // ValidateBuffCache compares quotes only with the candidate's own region, so a sound file of
  // another region would pass it; this line ties the content to the region asked for.
  if (candidate->Region != region) return Fail("Wrong consumable region.");
  TRY_VOID(ValidateBuffCache(*candidate));
  return std::move(*candidate);
}

Logic::Expected<void> SaveConsumableCache(const std::filesystem::path& cache_folder, const BuffCandidate& candidate) {
  // Comes first, so that an invalid set never reaches the file and its region is known to be valid
  // before the path is built.
  TRY_VOID(ValidateBuffCache(candidate));
  const auto written = StoreFiles::WriteGzipJsonAtomically(
      ConsumableCachePath(cache_folder, candidate.Region),
      [&](Json::Writer& writer) { PriceRecords::WriteBuffCandidate(candidate, writer); },
      StoreFiles::kConsumableCacheLimits);
  if (!written) return Fail("Could not save consumables; previous cache retained.");
  return {};
}

}  // namespace Tracking::ConsumablePrices
