// MarketData: regional snapshot checks and the regional market cache.

#include "Tracking/Source/Catalogue/MarketData.hpp"

#include <charconv>
#include <iterator>

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/PriceServices.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

namespace Tracking::MarketData {
namespace {

using Logic::DecimalText::ParseLenientU32;

// Checks a region's market snapshot and moves it between memory and one gzip JSON file per region.
// Loading reads the bytes under a size limit, unpacks and decodes them, then runs
// ValidateRegionalSnapshot, so a loaded snapshot has met the same rules as a saved one. Saving a
// plain candidate validates it first; a CheckedRegionalSnapshot has already passed and is written
// without a second check. A SavedRegionalCache lets TakeRegionalCache hand out the snapshot in
// memory and skip the disk.
Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) { return Logic::Fail(ErrorCodes::kMarketData, message); }

// Two lenient u32 decimals joined at the first `separator`.
bool IsDecimalPair(std::string_view text, char separator) {
  const std::size_t at = text.find(separator);
  // The parse results are tested for presence, not value, so a part of "0" counts: "12_0" splits
  // into "12" and "0" and passes.
  return at != std::string_view::npos && ParseLenientU32(text.substr(0, at)) && ParseLenientU32(text.substr(at + 1));
}

// Gives null both for a missing member and for one that is not a string; otherwise the pointer
// refers into `spot` and lives no longer than it.
const std::string* TextMember(const Json::Value& spot, std::string_view key) {
  const Json::Value* value = spot.Find(key);
  return value ? value->AsString() : nullptr;
}

// Must succeed before ValidateSpotContent runs, because that function dereferences these same
// members without testing them.
Logic::Expected<void> ValidateSpotShape(const Json::Value& spot) {
  if (!TextMember(spot, "id")) return Fail("Invalid gathering ID.");
  if (!TextMember(spot, "name")) return Fail("Invalid gathering name.");
  if (!TextMember(spot, "iconPath")) return Fail("Invalid gathering icon.");
  const Json::Value* keys = spot.Find("itemKeys");
  if (!keys || !keys->AsArray()) return Fail("Invalid gathering loot relationships.");
  return {};
}

// `ids` collects views of the ids seen so far, so the spots must outlive the set.
Logic::Expected<void> ValidateSpotContent(const Json::Value& spot, std::set<std::string_view>& ids) {
  const std::string& id = *TextMember(spot, "id");
  const std::string& name = *TextMember(spot, "name");
  // The insert comes last in the chain, so only an id of the right form is recorded; its `second`
  // is false for a repeated id, which fails the spot.
  const bool id_ok = id.size() >= kGatheringIdPrefix.size() && id.size() <= 128 &&
                     std::string_view(id).starts_with(kGatheringIdPrefix) && ids.insert(id).second;
  const bool name_ok = !Logic::DecimalText::IsBlank(name) && name.size() <= 1'024;
  if (!id_ok || !name_ok || !IconKeys::ResolveIconPath(*TextMember(spot, "iconPath")))
    return Fail("Invalid gathering metadata.");
  const Json::Array& keys = *spot.Find("itemKeys")->AsArray();
  if (keys.size() > kMaxSpotItemKeys) return Fail("Invalid gathering metadata.");
  for (const Json::Value& key : keys) {
    // Spot keys are joined by ":", unlike the "_" of the item map: "12:0" passes here and "12_0"
    // does not. An empty key list is accepted.
    if (!key.AsString() || !IsDecimalPair(*key.AsString(), ':')) return Fail("Invalid gathering metadata.");
  }
  return {};
}

// Ties each map key to the item stored under it and bounds the item's fields. Sizes are in bytes;
// a sub key of 0, a missing grade and an empty icon path are all allowed, but an item id of 0 is
// not.
bool IsValidItem(const std::string& key, const MarketItem& item) {
  // The range runs from the lowest signed to the highest unsigned 64-bit value, which no single
  // 64-bit type can hold, so the comparison is made in 128 bits.
  static constexpr __int128 kLowest = INT64_MIN;
  static constexpr __int128 kHighest = UINT64_MAX;
  return IsItemMapKeyOf(key, item.ItemId, item.SubKey) && item.ItemId != 0 &&
         !Logic::DecimalText::IsBlank(item.Name) && item.Name.size() <= 256 &&
         item.Name.find('\0') == std::string::npos && item.IconPath.size() <= 512 && item.TaxRule >= 0 &&
         item.TaxRule <= 2 && (!item.Grade || *item.Grade <= 5) && item.SourcePrice >= kLowest &&
         item.SourcePrice <= kHighest;
}

}  // namespace

bool IsValidSnapshotTime(std::string_view text) { return Rfc3339::IsRfc3339AtOrAfterEpoch(text); }

bool ParseItemMapKey(std::string_view text) { return IsDecimalPair(text, '_'); }

// Accepts only the plain decimal spelling, compared digit by digit without building a string: for
// id 12 and sub key 3 that is "12_3", while "012_3" fails on length.
bool IsItemMapKeyOf(std::string_view key, std::uint32_t id, std::uint32_t sub_key) {
  char id_text[10];  // The digits of any u32.
  char sub_text[10];
  const char* id_end = std::to_chars(std::begin(id_text), std::end(id_text), id).ptr;
  const char* sub_end = std::to_chars(std::begin(sub_text), std::end(sub_text), sub_key).ptr;
  // to_chars writes no terminating null, so the length has to come from the end pointer it
  // returns.
  const std::string_view id_digits(id_text, static_cast<std::size_t>(id_end - id_text));
  const std::string_view sub_digits(sub_text, static_cast<std::size_t>(sub_end - sub_text));
  // The size test comes first: it keeps the separator index in range and makes the two digit runs
  // and the "_" cover the whole key, so "12_13" cannot pass for sub key 3 by its ending alone.
  return key.size() == id_digits.size() + 1 + sub_digits.size() && key.starts_with(id_digits) &&
         key[id_digits.size()] == '_' && key.ends_with(sub_digits);
}

// True at the first key whose sub key is written exactly "0" and whose id is in the set: "12:0"
// matches item 12, while "12:3" is passed over. An empty set never matches.
bool ParseSpotItemKeys(std::span<const std::string> item_keys, const std::set<std::uint32_t>& items) {
  for (const std::string& key : item_keys) {
    const std::string_view text = key;
    // Three characters is the shortest useful key, one digit and ":0"; the substr below then has
    // an id part to parse.
    if (text.size() < 3 || !text.ends_with(":0")) continue;
    const auto id = ParseLenientU32(text.substr(0, text.size() - 2));
    if (id && items.contains(*id)) return true;
  }
  return false;
}

// Stops at the first broken rule, going from the header fields to the spots and then the items, so
// the cheap checks come before the loops.
Logic::Expected<void> ValidateRegionalSnapshot(const MarketCandidate& candidate, std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  if (candidate.Version != 1 || candidate.Region != region) return Fail("Invalid or incomplete regional snapshot.");
  // The source must equal the address built for this region, so a snapshot fetched from elsewhere
  // is refused even if its Region field matches.
  if (candidate.Source != TRY(PriceServices::BuildGrindTrackerUrl(region)))
    return Fail("Invalid or incomplete regional snapshot.");
  if (!IsValidSnapshotTime(candidate.UpdatedAt)) return Fail("Invalid or incomplete regional snapshot.");
  // The stated count must agree with the items present, which catches a snapshot that lost
  // entries, and must also lie within the allowed range.
  if (candidate.ItemCount != candidate.Items.size() || candidate.ItemCount < kMinSnapshotItems ||
      candidate.ItemCount > kMaxSnapshotItems)
    return Fail("Invalid or incomplete regional snapshot.");
  if (candidate.GatheringSpots.size() > kMaxGatheringSpots) return Fail("Too many gathering spots.");
  // One set serves the whole loop, so an id repeated in a later spot is caught.
  std::set<std::string_view> ids;
  for (const Json::Value& spot : candidate.GatheringSpots) {
    TRY_VOID(ValidateSpotShape(spot));
    TRY_VOID(ValidateSpotContent(spot, ids));
  }
  for (const auto& [key, item] : candidate.Items) {
    if (!IsValidItem(key, item)) return Fail("Invalid cached item record.");
  }
  return {};
}

// Decoding only gives the document its types; the limits and cross-checks come from the validation
// that follows, so callers receive a candidate that has passed both.
Logic::Expected<MarketCandidate> ReadRegionalCandidate(const Json::Value& document, std::string_view region) {
  auto candidate = PriceRecords::DecodeMarketCandidate(document);
  if (!candidate) return Fail("Invalid regional cache.");
  TRY_VOID(ValidateRegionalSnapshot(*candidate, region));
  return std::move(*candidate);
}

// The region goes into the file name as given, so it should have passed ValidateMarketRegion
// before it gets here.
std::filesystem::path RegionalCachePath(const std::filesystem::path& cache_folder, std::string_view region) {
  return cache_folder / "market-data" / (std::string(region) + ".qxdata");
}

Logic::Expected<MarketCandidate> LoadRegionalCache(const std::filesystem::path& cache_folder,
                                                   std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  const auto packed = ReadRegionalCacheBytes(cache_folder, region);
  if (!packed) return Fail("No usable regional cache.");
  return DecodeRegionalCache(*packed, region);
}

// A failed read, including one refused by the size limit, gives nothing and no reason;
// LoadRegionalCache turns that into its own error.
std::optional<std::string> ReadRegionalCacheBytes(const std::filesystem::path& cache_folder, std::string_view region) {
  auto packed = StoreFiles::ReadFileLimited(RegionalCachePath(cache_folder, region),
                                            StoreFiles::kRegionalMarketCacheLimits.CompressedBytes);
  if (!packed) return std::nullopt;
  return std::move(*packed);
}

Logic::Expected<MarketCandidate> DecodeRegionalCache(std::string_view packed, std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  // The limits are the ones WriteRegionalCache uses, so reading and writing agree on how large a
  // cache may be.
  const auto document = StoreFiles::ParseGzipJson(packed, StoreFiles::kRegionalMarketCacheLimits);
  if (!document) return Fail("No usable regional cache.");
  return ReadRegionalCandidate(*document, region);
}

Logic::Expected<std::shared_ptr<const MarketCandidate>> TakeRegionalCache(
    const std::filesystem::path& cache_folder, std::string_view region, const SavedRegionalCache* saved) {
  TRY_VOID(ValidateMarketRegion(region));
  // Both the region and the path must match, since the same region can also be cached under
  // another folder. On a match the file is not opened, so `saved` has to be kept in step with it.
  if (saved && saved->Snapshot && saved->Snapshot->Region == region &&
      saved->File == RegionalCachePath(cache_folder, region))
    return saved->Snapshot.Shared();
  // A load makes a new shared object, which CheckedTakenSnapshot will not recognise as the saved
  // one.
  return std::make_shared<const MarketCandidate>(TRY(LoadRegionalCache(cache_folder, region)));
}

namespace {

// Writes the file and gives back its bytes as written.
Logic::Expected<std::string> WriteRegionalCache(const std::filesystem::path& cache_folder,
                                                const MarketCandidate& candidate) {
  // Does no validation of its own: callers pass a candidate that has gone through
  // ValidateRegionalSnapshot, whose region check also covers the file name used here.
  auto written = StoreFiles::WriteGzipJsonKeepingBytes(
      RegionalCachePath(cache_folder, candidate.Region),
      [&](Json::Writer& writer) { PriceRecords::WriteMarketCandidate(candidate, writer); },
      StoreFiles::kRegionalMarketCacheLimits);
  if (!written) return Fail("Could not save regional cache; previous data retained.");
  return std::move(*written);
}

}  // namespace

Logic::Expected<void> SaveRegionalCache(const std::filesystem::path& cache_folder, const MarketCandidate& candidate) {
  TRY_VOID(SaveRegionalCacheKeepingBytes(cache_folder, candidate));
  return {};
}

Logic::Expected<std::string> SaveRegionalCacheKeepingBytes(const std::filesystem::path& cache_folder,
                                                           const MarketCandidate& candidate) {
  // The candidate is checked against its own region, so the comparison of regions cannot fail
  // here, but the region itself must still be a valid one.
  TRY_VOID(ValidateRegionalSnapshot(candidate, candidate.Region));
  return WriteRegionalCache(cache_folder, candidate);
}

Logic::Expected<CheckedRegionalSnapshot> CheckRegionalSnapshot(MarketCandidate candidate, std::string_view region) {
  TRY_VOID(ValidateRegionalSnapshot(candidate, region));
  // The candidate is moved in only after passing and is held as const, so later holders cannot
  // change it and undo the check.
  return CheckedRegionalSnapshot(std::make_shared<const MarketCandidate>(std::move(candidate)));
}

Logic::Expected<void> SaveRegionalCache(const std::filesystem::path& cache_folder,
                                        const CheckedRegionalSnapshot& checked) {
  // Skips validation, because the argument type already stands for a snapshot that passed it.
  TRY_VOID(WriteRegionalCache(cache_folder, checked.Snapshot()));
  return {};
}

const CheckedRegionalSnapshot* CheckedTakenSnapshot(const SavedRegionalCache* saved,
                                                    const std::shared_ptr<const MarketCandidate>& taken) {
  if (!saved || !taken) return nullptr;
  const CheckedRegionalSnapshot* checked = saved->Snapshot.Checked();
  // Compares the shared pointers and not the contents: an equal snapshot loaded separately gives
  // null, and the caller then has to treat it as unchecked. The returned pointer comes from
  // `saved` and should not be kept beyond it.
  return checked && checked->Shared() == taken ? checked : nullptr;
}

}  // namespace Tracking::MarketData
