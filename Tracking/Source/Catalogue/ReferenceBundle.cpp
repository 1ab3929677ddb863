// ReferenceBundle: the reference bundle reader.

#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"

#include <set>

namespace Tracking::ReferenceBundle {
namespace {

using Catalogue::ReferenceCatalogue;
using PageRecords::BuffSummary;
using PageRecords::SpotEntry;
using Logic::DecimalText::ParseLenientU32;

// The limits act differently. Item and tooltip documents are read up to this many entries and the
// rest is silently left out, while too many spots or buffs fail the whole bundle.
constexpr std::size_t kMaxDocumentEntries = 100'000;
constexpr std::size_t kMaxSpotsPerDocument = 1'000;
constexpr std::size_t kMaxBuffs = 512;

// Gives every failure of this reader the same code, so callers can tell the cases apart only by
// the message.
Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) {
  return Logic::Fail(ErrorCodes::kReferenceData, message);
}

// Null means either no such member or one that is not a string; the callers treat both alike. The
// pointer refers into the object and is valid only as long as the object is.
const std::string* Text(const Json::Value& object, std::string_view key) {
  const Json::Value* value = object.Find(key);
  return value ? value->AsString() : nullptr;
}

std::string TextOr(const Json::Value& object, std::string_view key, std::string_view fallback) {
  const std::string* text = Text(object, key);
  return text ? *text : std::string(fallback);
}

std::optional<std::string> OptionalText(const Json::Value& object, std::string_view key) {
  const std::string* text = Text(object, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

const std::uint64_t* Unsigned(const Json::Value& object, std::string_view key) {
  const Json::Value* value = object.Find(key);
  return value ? value->AsUnsigned() : nullptr;
}

// A value over 32 bits gives nothing instead of being cut: 4294967296 would otherwise turn into id
// 0.
std::optional<std::uint32_t> UnsignedId(const Json::Value& object, std::string_view key) {
  const std::uint64_t* value = Unsigned(object, key);
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Declared ahead because the readers below use both functions, whose bodies stand in the second
// unnamed namespace near the end.
void AddItem(ReferenceCatalogue& catalogue, std::uint32_t id, std::string_view name, std::string_view icon_path,
             IconKeys::KeyMemo* memo);
std::optional<std::string> IconKeyOf(std::string_view icon_path, IconKeys::KeyMemo* memo);

void ReadItemCandidates(const Json::Value& document, ReferenceCatalogue& catalogue, IconKeys::KeyMemo& memo) {
  const Json::Array* items = document.AsArray();
  if (!items) return;
  // Icon addresses in this document are absolute. The prefix is both the test for the configured
  // host and the part cut off, so "<base>/img/a/b.webp" is handed on as "a/b.webp".
  const std::string prefix = std::string(HostSettings::IconHostBase()) + "/img/";
  const std::size_t count = std::min(items->size(), kMaxDocumentEntries);
  for (std::size_t i = 0; i < count; ++i) {
    const Json::Value& item = (*items)[i];
    const std::uint64_t* sub_key = Unsigned(item, "subKey");
    const auto id = UnsignedId(item, "sourceItemId");
    const std::string* url = Text(item, "iconUrl");
    // Unfit entries are skipped, not reported. Only sub-key 0 is taken because the catalogue holds
    // one entry per id, and other sub-keys of the same id would overwrite it.
    if (!sub_key || *sub_key != 0 || !id || !url || !std::string_view(*url).starts_with(prefix)) continue;
    AddItem(catalogue, *id, TextOr(item, "name", ""), std::string_view(*url).substr(prefix.size()), &memo);
  }
}

void ReadGatheringItems(const Json::Value& document, ReferenceCatalogue& catalogue, IconKeys::KeyMemo& memo) {
  const Json::Object* items = document.AsObject();
  if (!items) return;
  const std::size_t count = std::min(items->size(), kMaxDocumentEntries);
  for (std::size_t i = 0; i < count; ++i) {
    const Json::Member& member = (*items)[i];
    const std::string_view key = member.Key;
    // Keys have the form "<id>:<sub-key>", and again only sub-key 0 counts: "5401:0" gives id
    // 5401, "5401:1" is passed over.
    if (!key.ends_with(":0")) continue;
    const auto id = ParseLenientU32(key.substr(0, key.size() - 2));
    const std::string* icon_path = Text(member.Value, "iconPath");
    if (!id || !icon_path) continue;
    AddItem(catalogue, *id, TextOr(member.Value, "name", ""), *icon_path, &memo);
  }
}

void ReadTooltips(const Json::Value& document, ReferenceCatalogue& catalogue) {
  const Json::Object* tooltips = document.AsObject();
  if (!tooltips) return;
  const std::size_t count = std::min(tooltips->size(), kMaxDocumentEntries);
  for (std::size_t i = 0; i < count; ++i) {
    const Json::Member& member = (*tooltips)[i];
    const auto id = ParseLenientU32(member.Key);
    const Json::Array* pair = member.Value.AsArray();
    // The value is an array with the kind first and the vendor number second. Further elements are
    // ignored; a shorter array or an unreadable id skips this entry only.
    if (!id || !pair || pair->size() < 2) continue;
    const std::uint64_t* kind = (*pair)[0].AsUnsigned();
    const std::uint64_t* vendor = (*pair)[1].AsUnsigned();
    // The kind is stored in 8 bits, so a larger number is skipped here rather than cut by the cast
    // below.
    if (!kind || *kind > 255 || !vendor) continue;
    catalogue.Tooltips.insert_or_assign(*id, Catalogue::ItemTooltip{static_cast<std::uint8_t>(*kind), *vendor});
  }
}

// A missing list and one that is not an array both give an empty result, and elements that are not
// strings are dropped without failing the spot.
std::vector<std::string> TextElements(const Json::Value* value) {
  std::vector<std::string> texts;
  if (const Json::Array* array = value ? value->AsArray() : nullptr) {
    for (const Json::Value& element : *array) {
      if (const std::string* text = element.AsString()) texts.push_back(*text);
    }
  }
  return texts;
}

// Unlike the item readers, this one fails on the first bad spot. The caller passes the same id set
// for both activities, so a gathering spot may not reuse a grinding spot's id either.
Logic::Expected<void> ReadSpots(const Json::Value& document, std::string_view activity, std::set<std::string>& ids,
                                ReferenceCatalogue& catalogue, IconKeys::KeyMemo& memo) {
  const Json::Array* spots = document.AsArray();
  if (!spots) return Fail("Invalid spot list.");
  if (spots->size() > kMaxSpotsPerDocument) return Fail("Too many spots.");
  for (const Json::Value& spot : *spots) {
    const std::string* icon_path = Text(spot, "iconPath");
    // The path is recorded even when IconKeyOf later refuses it; the spot then simply has no icon
    // key.
    if (icon_path) catalogue.IconPaths.insert(*icon_path);
    std::string id = TextOr(spot, "id", "");
    std::string name = TextOr(spot, "name", "");
    // Sizes are in bytes. The insert stands last so that an id enters the set only after the other
    // checks passed; it reports false for a duplicate. The set keeps its own copy, which is why
    // the id can be moved into the entry afterwards.
    if (id.empty() || id.size() > 128 || name.empty() || name.size() > 1'024 || !ids.insert(id).second)
      return Fail("Invalid spot identity.");
    catalogue.Spots.push_back(SpotEntry{
        .Id = std::move(id),
        .Name = std::move(name),
        .Activity = std::string(activity),
        .Category = TextOr(spot, "category", ""),
        .MonsterDamageType = OptionalText(spot, "monsterDamageType"),
        .IconKey = icon_path ? IconKeyOf(*icon_path, &memo) : std::nullopt,
        .ItemKeys = TextElements(spot.Find("itemKeys")),
        .LootPreview = {},
    });
  }
  return {};
}

// Keeps a number as its JSON text instead of converting it. A number given as a string, such as
// "0.5" in quotes, counts as absent.
std::optional<std::string> NumberText(const Json::Value& entry, std::string_view key) {
  const Json::Value* value = entry.Find(key);
  if (!value || !(value->IsInteger() || value->AsDouble())) return std::nullopt;
  return Json::WriteText(*value);
}

Logic::Expected<BuffSummary> ReadBuff(const Json::Value& entry, std::set<std::string>& ids,
                                      ReferenceCatalogue& catalogue, IconKeys::KeyMemo& memo) {
  BuffSummary buff;
  buff.Id = TextOr(entry, "id", "");
  buff.Name = TextOr(entry, "name", "");
  if (buff.Id.empty() || buff.Id.size() > 128 || buff.Name.empty() || buff.Name.size() > 256 ||
      !ids.insert(buff.Id).second)
    return Fail("Invalid buff identity.");
  const std::uint64_t* seconds = Unsigned(entry, "durationSeconds");
  // The bound keeps the multiplication from wrapping: 900 seconds become 900000 milliseconds,
  // while a count too large to multiply leaves the duration unset.
  if (seconds && *seconds <= UINT64_MAX / 1'000) buff.DurationMilliseconds = Catalogue::FormatItemId(*seconds * 1'000);
  const std::uint64_t* uses = Unsigned(entry, "uses");
  // Uses become the divisor of the cost, so 0 is refused. The upper bound is what makes the 32-bit
  // cast further down lossless. A missing count is no error.
  if (uses && (*uses == 0 || *uses > UINT32_MAX)) return Fail("Invalid buff denominator.");
  const std::uint64_t* fixed_cost = Unsigned(entry, "fixedCost");
  const Json::Value* fallback = entry.Find("fallbackCost");
  const std::uint64_t* fallback_price = fallback ? Unsigned(*fallback, "price") : nullptr;
  // A fixed cost wins over the fallback price; with neither, the cost stays unset.
  if (const std::uint64_t* cost = fixed_cost ? fixed_cost : fallback_price) buff.CostPerUse = Catalogue::FormatItemId(*cost);
  const std::string* icon_path = Text(entry, "iconPath");
  buff.IconKey = icon_path ? IconKeyOf(*icon_path, &memo) : std::nullopt;
  // The icon key can be set only when a path was found, so testing it also makes the dereference
  // of icon_path valid. Buffs are read last, hence the buff's name and icon replace an item
  // already stored under that id.
  if (const auto market_item = UnsignedId(entry, "marketItemId"); market_item && buff.IconKey)
    AddItem(catalogue, *market_item, buff.Name, *icon_path, &memo);
  catalogue.BuffEntries.insert_or_assign(buff.Id, entry);
  // A fixed cost is already per use and is not divided: with fixedCost 500 and uses 10 the
  // denominator is 1. With a fallback price and uses 10 it is 10, and without uses it is 1.
  buff.ChargeDenominator = fixed_cost ? 1 : uses ? static_cast<std::uint32_t>(*uses) : 1;
  buff.CostSource = TextOr(entry, "source", "");
  buff.Group = OptionalText(entry, "group");
  if (const std::string* region = fallback ? Text(*fallback, "region") : nullptr; region && !region->empty())
    buff.CostRegion = *region;
  buff.RetrievedAt = TextOr(entry, "retrievedAt", "");
  buff.Rate = NumberText(entry, "rate");
  buff.Amount = NumberText(entry, "amount");
  buff.Category = TextOr(entry, "category", "");
  return buff;
}

Logic::Expected<void> ReadBuffs(const Json::Value& document, ReferenceCatalogue& catalogue, IconKeys::KeyMemo& memo) {
  const Json::Value* entries_value = document.Find("entries");
  const Json::Array* entries = entries_value ? entries_value->AsArray() : nullptr;
  if (!entries) return Fail("Invalid buff list.");
  if (entries->size() > kMaxBuffs) return Fail("Too many buffs.");
  // The set is local to the buffs, so a buff may carry the same id as a spot but not that of
  // another buff.
  std::set<std::string> ids;
  for (const Json::Value& entry : *entries) catalogue.Buffs.push_back(TRY(ReadBuff(entry, ids, catalogue, memo)));
  return {};
}

Logic::Expected<Json::Value> ReadBundleDocument(std::string_view bytes) {
  // The limit applies twice: here to the packed bytes, and in GunzipLimited to the expanded ones,
  // so a small file cannot expand without bound in memory.
  if (bytes.size() > kMaxBundleBytes) return Fail("Reference bundle exceeds limit.");
  auto expanded = Platform::Gzip::GunzipLimited(bytes, kMaxBundleBytes);
  if (!expanded) {
    return expanded.error() == Platform::Gzip::GunzipError::TooLarge ? Fail("Expanded reference bundle exceeds limit.")
                                                                     : Fail("Invalid compressed reference bundle.");
  }
  auto document = Json::ParseStrictJson(*expanded);
  if (!document) return Fail("Invalid reference JSON.");
  return std::move(*document);
}

}  // namespace

Logic::Expected<Catalogue::ReferenceCatalogue> ReadReferenceBundleFile(const std::filesystem::path& path) {
  // Asks for one byte more than allowed. A file over the limit then arrives too long and is
  // reported as such, instead of being cut to the limit and failing as damaged data.
  auto bytes = ResourceCache::ReadFilePrefix(path, kMaxBundleBytes + 1);
  if (!bytes) return Fail("Could not read reference bundle.");
  return ParseReferenceBundle(*bytes);
}

Logic::Expected<Catalogue::ReferenceCatalogue> ParseReferenceBundle(std::string_view bytes) {
  const Json::Value document = TRY(ReadBundleDocument(bytes));
  const Json::Value* version = document.Find("version");
  if (!version || !version->AsUnsigned() || *version->AsUnsigned() != 1) return Fail("Unsupported reference version.");
  const Json::Value* files_value = document.Find("files");
  const Json::Object* files = files_value ? files_value->AsObject() : nullptr;
  if (!files) return Fail("Missing reference entries.");
  // Filled step by step by the readers below. Any failure returns before the end, so a caller gets
  // a complete catalogue or an error.
  ReferenceCatalogue catalogue;
  IconKeys::KeyMemo memo;  // Most icons are named by more than one entry.
  // The order of the readers decides conflicts, since AddItem replaces an existing id: gathering
  // items override the item list, and buffs override both.
  ReadItemCandidates(TRY(ReadBundleEntry(*files, "catalogue/items.json")), catalogue, memo);
  ReadGatheringItems(TRY(ReadBundleEntry(*files, "catalogue/gathering-items.json")), catalogue, memo);
  ReadTooltips(TRY(ReadBundleEntry(*files, "runtime/item-tooltips.json")), catalogue);
  std::set<std::string> spot_ids;
  TRY_VOID(ReadSpots(TRY(ReadBundleEntry(*files, "runtime/grind-spots.json")), "grinding", spot_ids, catalogue, memo));
  TRY_VOID(
      ReadSpots(TRY(ReadBundleEntry(*files, "runtime/gathering-spots.json")), "gathering", spot_ids, catalogue, memo));
  TRY_VOID(ReadBuffs(TRY(ReadBundleEntry(*files, "runtime/buffs.json")), catalogue, memo));
  catalogue.Status = "Reference data loaded; regional refresh is available.";
  return catalogue;
}

// Each entry is a JSON document stored as a string inside the outer one, so it needs a parse of
// its own. An entry that is present but not a string is reported as missing.
Logic::Expected<Json::Value> ReadBundleEntry(const Json::Object& files, std::string_view path) {
  const Json::Value* entry = files.Find(path);
  if (!entry || !entry->AsString()) return Fail("Missing runtime reference entry.");
  auto document = Json::ParseStrictJson(*entry->AsString());
  if (!document) return Fail("Invalid runtime reference entry.");
  return std::move(*document);
}

namespace {

void AddItem(ReferenceCatalogue& catalogue, std::uint32_t id, std::string_view name, std::string_view icon_path,
             IconKeys::KeyMemo* memo) {
  // Returns quietly, so one unusable name costs one item and not the bundle. The length limit
  // counts bytes, not characters.
  if (id == 0 || name.size() > 255 || Logic::DecimalText::IsBlank(name) || name.find('\0') != std::string_view::npos)
    return;
  auto source = memo ? IconKeys::ResolveIconPath(icon_path, *memo) : IconKeys::ResolveIconPath(icon_path);
  if (!source) return;
  // Reached only once the path has resolved, so a refused icon leaves neither a path nor an item
  // behind.
  catalogue.IconPaths.insert(std::string(icon_path));
  catalogue.Items.insert_or_assign(id, Catalogue::CatalogueItem{std::string(name), std::move(source->Key)});
}

std::optional<std::string> IconKeyOf(std::string_view icon_path, IconKeys::KeyMemo* memo) {
  // Refuses two dots in a row anywhere, so "a..b.webp" gets no key either, although it does not
  // step out of a folder.
  if (icon_path.find("..") != std::string_view::npos) return std::nullopt;
  for (const char c : icon_path) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                         c == '-' || c == '.' || c == '/' || c == '_';
    if (!allowed) return std::nullopt;
  }
  // The extension is the text after the last dot, "png" for "items/a.png"; a path without a dot
  // counts as "webp".
  const std::size_t point = icon_path.rfind('.');
  const std::string_view extension = point == std::string_view::npos ? "webp" : icon_path.substr(point + 1);
  // An empty memo for callers without one, so that both cases take the same Key call; it is gone
  // when the function returns.
  IconKeys::KeyMemo once;
  return (memo ? *memo : once).Key(std::string(HostSettings::IconHostBase()) + "/img/" + std::string(icon_path), extension);
}

}  // namespace

// For single additions outside a bundle read: the same checks and replacement as there, but with
// no memo to keep between calls.
void AddCatalogueItem(Catalogue::ReferenceCatalogue& catalogue, std::uint32_t id, std::string_view name,
                      std::string_view icon_path) {
  AddItem(catalogue, id, name, icon_path, nullptr);
}

std::optional<std::string> ReferenceIconKey(std::string_view icon_path) { return IconKeyOf(icon_path, nullptr); }

}  // namespace Tracking::ReferenceBundle
