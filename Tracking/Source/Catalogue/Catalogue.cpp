// Catalogue: loading the reference catalogue, merging regional caches, and
// the per-item lookups.

#include "Tracking/Source/Catalogue/Catalogue.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Catalogue/CatalogueForm.hpp"
#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"

namespace Tracking::Catalogue {

using PageRecords::SpotEntry;

namespace {

using Logic::ValuationSnapshots::ItemPriceSource;
using Logic::ValuationSnapshots::ItemTaxTreatment;
using Logic::ValuationSnapshots::PriceBaseline;

// Assembles the reference catalogue and answers questions about single items from it. Loading
// takes the first bundle that parses, then lays the region's cached consumable quotes and market
// snapshot over it. The lookups combine two maps keyed by item id: market rows, which change with
// the region, and tooltips, which the regional overlays leave alone. The overlays change the
// catalogue in place, so pointers into its spots or rows do not outlast them.
constexpr std::string_view kKindNames[] = {
    "General", "Equipment", "Consumable", "Holding Tool", "Installable Object", "Socket Item",
    "Cannonball", "License", "Crafting Material", "Enter Area", "Special Items"};

// The one item that is valued at its market price whatever its tax rule says.
constexpr std::uint32_t kMarketPricedItem = 821317;

const Json::Value* RowMember(const ReferenceCatalogue& catalogue, std::uint32_t id, std::string_view key) {
  const auto row = catalogue.MarketRows.find(id);
  return row == catalogue.MarketRows.end() ? nullptr : row->second.Find(key);
}

// Has three answers: true, false, and nothing when the row or a boolean member is missing.
// IsTrashItem needs the difference, because an explicit false overrides the tooltip.
std::optional<bool> RowTrash(const ReferenceCatalogue& catalogue, std::uint32_t id) {
  const Json::Value* trash = RowMember(catalogue, id, "trash");
  return trash && trash->AsBool() ? std::optional<bool>(*trash->AsBool()) : std::nullopt;
}

std::optional<std::uint64_t> RowUnsigned(const ReferenceCatalogue& catalogue, std::uint32_t id, std::string_view key) {
  const Json::Value* value = RowMember(catalogue, id, key);
  return value && value->AsUnsigned() ? std::optional<std::uint64_t>(*value->AsUnsigned()) : std::nullopt;
}

const ItemTooltip* FindTooltip(const ReferenceCatalogue& catalogue, std::uint32_t id) {
  const auto tooltip = catalogue.Tooltips.find(id);
  return tooltip == catalogue.Tooltips.end() ? nullptr : &tooltip->second;
}

// Kind is the index into kKindNames, so the order of the names must be kept: kind 2 is
// "Consumable". A missing tooltip or a kind of 11 or more gives "General".
std::string_view KindName(const ItemTooltip* tooltip) {
  return tooltip && tooltip->Kind < std::size(kKindNames) ? kKindNames[tooltip->Kind] : "General";
}

// A tooltip price of 0 is treated as no vendor price, so the baseline field stays empty instead of
// valuing the item at nothing.
std::optional<std::uint64_t> Nonzero(std::optional<std::uint64_t> value) {
  return value && *value != 0 ? value : std::nullopt;
}

// Missing or non-text members become empty strings; the spot is still taken. The icon path is
// recorded in `icon_paths` whether or not it resolves to a key. Activity is set here rather than
// read, which is what lets RemoveGatheringEntries find the spot when the next snapshot arrives.
SpotEntry RegionalGatheringSpot(const Json::Value& spot, std::set<std::string>& icon_paths) {
  auto text = [&](std::string_view key) {
    const Json::Value* value = spot.Find(key);
    return value && value->AsString() ? *value->AsString() : std::string();
  };
  const Json::Value* keys = spot.Find("itemKeys");
  SpotEntry entry{.Id = text("id"), .Name = text("name"), .Activity = "gathering", .Category = text("category")};
  if (const Json::Array* array = keys ? keys->AsArray() : nullptr)
    entry.ItemKeys = CollectTextValues(*array);
  const std::string icon_path = text("iconPath");
  if (const auto source = IconKeys::TryResolveIconPath(icon_path)) entry.IconKey = source->Key;
  icon_paths.insert(icon_path);
  return entry;
}

// Offers `take` the bytes of the runtime-resource folder's bundle, then those
// of the executable's "Resources", then the built-in copy, until it accepts
// one; a file that cannot be read is passed over.
template <class Take>
void OfferBundleBytes(const BundleSources& sources, Take&& take) {
  for (const auto& folder : {sources.RuntimeFolder, sources.ExecutableFolder}) {
    if (!folder) continue;
    // Asking for one byte past the limit keeps an oversized bundle distinguishable; cut at the
    // limit itself, it would look like one of exactly the allowed size.
    const auto bytes = ResourceCache::ReadFilePrefix(*folder / RuntimeResources::kReferenceFileName,
                                                     ReferenceBundle::kMaxBundleBytes + 1);
    // The view points into `bytes`, which ends with this round, so `take` must copy whatever it
    // wants to keep.
    if (bytes && take(std::string_view(*bytes), false)) return;
  }
  // The answer is ignored because no source is left. When told that the copy is built in, `take`
  // has to settle the outcome itself.
  take(sources.BuiltIn, true);
}

}  // namespace

BundleSources CurrentBundleSources() {
  const RuntimeResources::ResourceLocations locations = RuntimeResources::CurrentLocations();
  BundleSources sources;
  if (auto folder = RuntimeResources::ResolveRuntimeResourceDirectory(locations)) sources.RuntimeFolder = *folder;
  if (auto folder = RuntimeResources::ExecutableResourceDirectory(locations)) sources.ExecutableFolder = *folder;
  if (auto bytes = RuntimeResources::OpenBundledRuntimeResource(locations, RuntimeResources::kReferenceFileName))
    sources.BuiltIn = *bytes;
  return sources;
}

ReferenceCatalogue LoadReferenceCatalogue(const std::optional<std::filesystem::path>& cache_folder,
                                          std::string_view region) {
  return LoadReferenceCatalogue(CurrentBundleSources(), cache_folder, region);
}

ReferenceCatalogue LoadReferenceCatalogue(const BundleSources& sources,
                                          const std::optional<std::filesystem::path>& cache_folder,
                                          std::string_view region) {
  std::optional<ReferenceCatalogue> catalogue;
  OfferBundleBytes(sources, [&](std::string_view bytes, bool built_in) {
    auto parsed = CatalogueForm::ReadBundleCatalogue(bytes);
    if (parsed) {
      catalogue = std::move(*parsed);
    } else if (built_in) {
      // Last resort: an empty catalogue whose Status carries the parser's message. It guarantees
      // that `catalogue` is set when the offering ends, which the dereferences below depend on.
      catalogue.emplace();
      catalogue->Status = parsed.error().Message;
    }
    return catalogue.has_value();
  });
  ApplyRegionalMarketCaches(*catalogue, cache_folder, region);
  return std::move(*catalogue);
}

// Gives the bundle's items without parsing again while the bytes stay the same. The sources are
// still offered in order on each call, so a changed or newly placed folder bundle is noticed. The
// result refers into `memo`, so a later call with the same memo can change it.
const std::map<std::uint32_t, CatalogueItem>& ReadBundleItems(const BundleSources& sources, BundleItemsMemo& memo) {
  bool taken = false;
  OfferBundleBytes(sources, [&](std::string_view bytes, bool built_in) {
    // Compares the whole content, not a path or file time. Only bytes that parsed are stored, so a
    // match needs no further check; a refused bundle is parsed again on the next call.
    if (memo.Bytes && *memo.Bytes == bytes) return taken = true;
    auto parsed = CatalogueForm::ReadBundleCatalogue(bytes);
    if (parsed) {
      memo.Bytes = std::string(bytes);
      memo.Items = std::move(parsed->Items);
      return taken = true;
    }
    if (built_in) {
      // An unusable built-in copy leaves the catalogue without items.
      memo.Bytes.reset();
      memo.Items.clear();
    }
    return false;
  });
  return memo.Items;
}

void ApplyRegionalMarketCaches(ReferenceCatalogue& catalogue,
                               const std::optional<std::filesystem::path>& cache_folder, std::string_view region) {
  ApplyBuffMarketCache(catalogue, cache_folder, region);
  if (!cache_folder) return;
  if (auto snapshot = MarketData::LoadRegionalCache(*cache_folder, region)) {
    Logic::IgnoreError(ParseMarketRows(catalogue, *snapshot), "a refused snapshot leaves the catalogue as it was");
    return;
  }
  // With no cached snapshot, the present rows stay only if their metadata names this region. Rows
  // of another region, or without a region text, are cleared below so they cannot pass for this
  // region's prices.
  const Json::Value* applied = catalogue.MarketMetadata ? catalogue.MarketMetadata->Find("region") : nullptr;
  if (applied && applied->AsString() && *applied->AsString() == region) return;
  catalogue.MarketRows.clear();
  catalogue.MarketMetadata.reset();
}

void ApplyBuffMarketCache(ReferenceCatalogue& catalogue, const std::optional<std::filesystem::path>& cache_folder,
                          std::string_view region) {
  if (!cache_folder) return;
  auto snapshot = ConsumablePrices::LoadConsumableCache(*cache_folder, region);
  // Without a readable cache the earlier quotes stay, even another region's. That does no harm to
  // buff prices, because MatchingQuote in BuffPrices compares each quote's region.
  if (snapshot) catalogue.BuffQuotes = std::move(snapshot->Items);
}

// Reads the packed bytes on each call but decodes them only when the region or the bytes differ
// from the remembered ones. A failed read or decode changes neither the catalogue nor the memo.
void ApplyBuffMarketCache(ReferenceCatalogue& catalogue, const std::optional<std::filesystem::path>& cache_folder,
                          std::string_view region, BuffCacheMemo& memo) {
  if (!cache_folder || !MarketData::ValidateMarketRegion(region)) return;
  auto packed = ConsumablePrices::ReadConsumableCacheBytes(*cache_folder, region);
  if (!packed) return;
  if (memo.Bytes && memo.Region == region && *memo.Bytes == *packed) {
    catalogue.BuffQuotes = memo.Items;
    return;
  }
  auto snapshot = ConsumablePrices::DecodeConsumableCache(*packed, region);
  if (!snapshot) return;
  memo.Region = std::string(region);
  memo.Bytes = std::move(*packed);
  // Copies the items before the next line moves them out; in the other order the memo would keep a
  // moved-from map and hand it out on the next match.
  memo.Items = snapshot->Items;
  catalogue.BuffQuotes = std::move(snapshot->Items);
}

namespace {

// Takes a snapshot the check has passed.
void TakeCheckedMarketRows(ReferenceCatalogue& catalogue, const PriceRecords::MarketCandidate& snapshot) {
  std::map<std::uint32_t, Json::Value> rows;
  for (const auto& [key, item] : snapshot.Items) {
    // Rows are keyed by item id alone, so only SubKey 0 gets in; other sub keys of the same item
    // would overwrite its row.
    if (item.SubKey == 0) rows.insert_or_assign(item.ItemId, PriceRecords::SerializeMarketItem(item));
  }
  // A snapshot without spots keeps the present gathering spots. One with spots replaces the whole
  // gathering set, so applying snapshots repeatedly does not pile up duplicates; spots of other
  // activities stay.
  if (!snapshot.GatheringSpots.empty()) {
    RemoveGatheringEntries(catalogue.Spots);
    for (const Json::Value& spot : snapshot.GatheringSpots)
      catalogue.Spots.push_back(RegionalGatheringSpot(spot, catalogue.IconPaths));
  }
  catalogue.MarketRows = std::move(rows);
  // These three members are read back later: "region" decides whether the rows may stay when no
  // cache is found, while "updatedAt" and "source" become price evidence.
  catalogue.MarketMetadata = Json::Value(Json::Object::FromMembers({{"updatedAt", Json::Value(snapshot.UpdatedAt)},
                                                                    {"source", Json::Value(snapshot.Source)},
                                                                    {"region", Json::Value(snapshot.Region)}}));
  // ItemCount is the snapshot's own figure, so it can exceed the number of rows kept above.
  catalogue.Status = FormatItemId(snapshot.ItemCount) + " regional prices; retrieved " + snapshot.UpdatedAt + ".";
}

}  // namespace

// Validates before the first change, so a refusal leaves the catalogue as it was. The snapshot is
// checked against its own region, which does not show that it is the region the caller wants.
Logic::Expected<void> ParseMarketRows(ReferenceCatalogue& catalogue, const PriceRecords::MarketCandidate& snapshot) {
  TRY_VOID(MarketData::ValidateRegionalSnapshot(snapshot, snapshot.Region));
  TakeCheckedMarketRows(catalogue, snapshot);
  return {};
}

// Cannot fail and does not validate again: the parameter type stands for a check already made.
void ParseMarketRows(ReferenceCatalogue& catalogue, const MarketData::CheckedRegionalSnapshot& checked) {
  TakeCheckedMarketRows(catalogue, checked.Snapshot());
}

// Returns a pointer into Spots, which goes stale once spots are added or removed, as applying a
// snapshot with gathering spots does.
const SpotEntry* FindCatalogueEntry(const ReferenceCatalogue& catalogue, std::string_view spot_id) {
  for (const SpotEntry& spot : catalogue.Spots) {
    if (spot.Id == spot_id) return &spot;
  }
  return nullptr;
}

// The market row decides when it has a boolean, in either direction: a false there makes the item
// ordinary even if its tooltip kind is kTrashKind.
bool IsTrashItem(const ReferenceCatalogue& catalogue, std::uint32_t item_id) {
  if (const auto trash = RowTrash(catalogue, item_id)) return *trash;
  const ItemTooltip* tooltip = FindTooltip(catalogue, item_id);
  return tooltip && tooltip->Kind == kTrashKind;
}

std::string ItemCategoryName(const ReferenceCatalogue& catalogue, std::uint32_t item_id) {
  if (IsTrashItem(catalogue, item_id)) return "Trash";
  return std::string(KindName(FindTooltip(catalogue, item_id)));
}

std::optional<std::uint8_t> LookupItemGrade(const ReferenceCatalogue& catalogue, std::uint32_t item_id) {
  if (!catalogue.MarketRows.contains(item_id)) return std::nullopt;
  auto grade = RowUnsigned(catalogue, item_id, "grade");
  // "tier" is tried only when "grade" is missing or not an unsigned number. A grade of 7 is
  // refused below without a look at the tier; 0 to 5 pass.
  if (!grade) grade = RowUnsigned(catalogue, item_id, "tier");
  if (!grade || *grade >= 6) return std::nullopt;
  return static_cast<std::uint8_t>(*grade);
}

// A number is returned as it stands, so it must already be Unix milliseconds; text must be RFC
// 3339. "1970-01-01T00:00:01Z" gives 1000, and a time before 1970 gives nothing.
std::optional<std::uint64_t> ReadPriceTimestamp(const Json::Value* value) {
  if (!value) return std::nullopt;
  if (const std::uint64_t* number = value->AsUnsigned()) return *number;
  const std::string* text = value->AsString();
  const auto time = text ? Rfc3339::ParseRfc3339(*text) : std::nullopt;
  if (!time || time->UnixMilliseconds() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(time->UnixMilliseconds());
}

// Sorts the item into one of four cases, and their order matters: trash is tested before the tax
// rule, so a trash item with tax rule 1 is still valued as vendor goods. Take a row price of 500
// and a tooltip vendor price of 120. Under tax rule 1 the item and market prices are 500 and the
// vendor price 120; under tax rule 2 the item, vendor and reference prices are all 500 and the 120
// is not used.
PriceBaseline ReadItemPriceEvidence(const ReferenceCatalogue& catalogue, std::uint32_t item_id,
                                    std::string_view region) {
  const auto price = RowUnsigned(catalogue, item_id, "price");
  const auto tax_rule = RowUnsigned(catalogue, item_id, "taxRule");
  // A missing tax rule is not the same as 0: such an item counts as taxable.
  const bool untaxed = tax_rule && *tax_rule == 0;
  const ItemTooltip* tooltip = FindTooltip(catalogue, item_id);
  const std::optional<std::uint64_t> vendor = Nonzero(tooltip ? std::optional(tooltip->VendorPrice) : std::nullopt);
  PriceBaseline baseline{.ItemID = item_id};
  if (!price) {
    // Without a row price only the vendor price can be filled; item price, source and tax
    // treatment keep their defaults.
    baseline.VendorUnitPrice = vendor;
  } else if (IsTrashItem(catalogue, item_id)) {
    baseline.ItemPrice = baseline.VendorUnitPrice = price;
    baseline.ItemPriceSource = ItemPriceSource::Vendor;
    baseline.ItemTaxTreatment = untaxed ? ItemTaxTreatment::Untaxed : ItemTaxTreatment::TaxableReference;
  } else if ((tax_rule && *tax_rule == 1) || item_id == kMarketPricedItem) {
    baseline.ItemPrice = baseline.MarketUnitPrice = price;
    baseline.VendorUnitPrice = vendor;
    baseline.ItemPriceSource = ItemPriceSource::Market;
    // Untaxed can occur here only for kMarketPricedItem, because any other item reaches this
    // branch through tax rule 1.
    baseline.ItemTaxTreatment = untaxed ? ItemTaxTreatment::Untaxed : ItemTaxTreatment::TaxableMarket;
  } else {
    baseline.ItemPrice = baseline.VendorUnitPrice = baseline.ReferenceUnitPrice = price;
    baseline.ItemPriceSource = ItemPriceSource::Reference;
    baseline.ItemTaxTreatment = untaxed ? ItemTaxTreatment::Untaxed : ItemTaxTreatment::TaxableReference;
  }
  // The region is the caller's and is recorded even without a price; source and time need the
  // snapshot's metadata.
  baseline.Evidence.Region = std::string(region);
  if (catalogue.MarketMetadata) {
    const Json::Value* source = catalogue.MarketMetadata->Find("source");
    if (source && source->AsString()) baseline.Evidence.SourceId = *source->AsString();
    baseline.Evidence.SourceTimestampUnixMilliseconds = ReadPriceTimestamp(catalogue.MarketMetadata->Find("updatedAt"));
  }
  return baseline;
}

std::string FormatItemId(std::uint64_t value) { return Logic::DecimalText::FormatDecimalU64(value); }

void RemoveGatheringEntries(std::vector<SpotEntry>& spots) {
  std::erase_if(spots, [](const SpotEntry& spot) { return spot.Activity == "gathering"; });
}

// Values that are not text are dropped, so positions can shift: "a", 5, "b" gives "a", "b".
std::vector<std::string> CollectTextValues(const std::vector<Json::Value>& values) {
  std::vector<std::string> texts;
  for (const Json::Value& value : values) {
    if (const std::string* text = value.AsString()) texts.push_back(*text);
  }
  return texts;
}

}  // namespace Tracking::Catalogue
