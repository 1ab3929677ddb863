// ItemNames: the item-name table, its disk cache and item-page names.

#include "Tracking/Source/Catalogue/ItemNames.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Logic/Source/TextChecks.hpp"
#include "Logic/Source/Utf8.hpp"
#include "Platform/Source/Files.hpp"
#include "Platform/Source/TempFile.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

namespace Tracking::ItemNames {
namespace {

using Catalogue::ItemNameTable;

// Added after the catalogue's names and before the cached files'. AddItemName does not replace, so
// a catalogue name for the same id wins.
constexpr std::pair<std::uint32_t, std::string_view> kFixedNames[] = {
    {4918, "Magical Shard"}, {616905, "Box of 100 Ward Stones"}, {860318, "Box of 100 Ward Stones"}};
constexpr std::size_t kMaxSnapshotMembers = 100'000;
constexpr std::string_view kScriptMarker = "<script type=\"application/ld+json\">";

Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) { return Logic::Fail(ErrorCodes::kItemMetadata, message); }

std::filesystem::path NamesFolder(const std::filesystem::path& cache_folder) { return cache_folder / "item-names"; }

std::optional<std::string> ReadNameFile(const std::filesystem::path& path) {
  // Asking for one byte over the limit lets IsValidItemName refuse an oversized file; a read of
  // exactly the limit would pass it off as a shortened name.
  auto bytes = ResourceCache::ReadFilePrefix(path, kMaxItemNameBytes + 1);
  if (!bytes || !IsValidItemName(*bytes)) return std::nullopt;
  return bytes;
}

// True for empty text; IsValidItemName rules out blank names before it asks.
bool IsDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One reference starting at text[at] == '&': the decoded text and its byte
// length, or nothing.
std::optional<std::pair<std::string, std::size_t>> DecodeReference(std::string_view text, std::size_t at) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"amp", "&"}, {"nbsp", " "}};
  const std::size_t end = text.find(';', at);
  // At most 15 bytes with "&" and ";", which keeps a stray "&" from pairing with a distant ";" and
  // bounds the number read below. "&amp;" counts 5.
  if (end == std::string_view::npos || end - at + 1 > 15) return std::nullopt;
  const std::string_view body = text.substr(at + 1, end - at - 1);
  for (const auto& [name, replacement] : kNamed) {
    if (body == name) return std::pair(std::string(replacement), end - at + 1);
  }
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  const bool hex = body[1] == 'x' || body[1] == 'X';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  // "&#x;" ends here. "&#x27;" goes on with the digits "27", which make 39, an apostrophe.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);  // At most 13 digits: no overflow.
  }
  // Surrogates and values above 0x10FFFF have no valid UTF-8 form; the reference then stays in the
  // text as written.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  std::string decoded;
  Logic::Utf8::AppendUtf8(decoded, static_cast<char32_t>(value));
  return std::pair(std::move(decoded), end - at + 1);
}

// One pass from left to right that does not scan its own output: "&amp;lt;" becomes "&lt;". An "&"
// that starts no known reference is copied like other bytes.
std::string DecodePass(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      if (auto reference = DecodeReference(text, i)) {
        out += reference->first;
        i += reference->second;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

// The name in one script block, provided its "url" is the wanted item's page, relative or full. A
// missing or non-text "url" counts as empty and matches neither, so a block about something else
// on the page cannot supply the name.
std::optional<std::string> NameFromBlock(std::string_view block, std::string_view address, std::string_view full_address) {
  const auto document = Json::ParseStrictJson(block);
  if (!document) return std::nullopt;
  const Json::Value* url = document->Find("url");
  const std::string_view url_text = url && url->AsString() ? std::string_view(*url->AsString()) : std::string_view();
  if (url_text != address && url_text != full_address) return std::nullopt;
  const Json::Value* name = document->Find("name");
  if (!name || !name->AsString() || name->AsString()->size() > 1'023) return std::nullopt;
  const std::string decoded = DecodeHtmlEntities(*name->AsString());
  if (!IsValidItemName(decoded)) return std::nullopt;
  // Trimming comes after the check: a name that is not blank keeps at least one character, while
  // the outer spaces still count towards the size limit.
  return std::string(Logic::DecimalText::TrimWhiteSpace(decoded));
}

using IconPathKeys = std::unordered_map<std::string, std::optional<std::string>>;

// The icon key of a snapshot's icon path, or none. With `known`, the keys of
// the paths met before are taken from it, and it ends holding the keys of
// this snapshot's paths only.
class IconKeysOfPaths {
 public:
  explicit IconKeysOfPaths(IconPathKeys* known) : known_(known) {}
  // Runs when ApplySnapshotNames ends. Replacing the memo, not merging into it, drops paths the
  // snapshot no longer has, so it does not grow from one refresh to the next.
  ~IconKeysOfPaths() {
    if (known_) *known_ = std::move(seen_);
  }
  // A copy's destructor would write to the same memo a second time.
  IconKeysOfPaths(const IconKeysOfPaths&) = delete;
  IconKeysOfPaths& operator=(const IconKeysOfPaths&) = delete;

  std::optional<std::string> operator()(const std::string& path) {
    if (!known_) return Resolve(path);
    if (const auto found = seen_.find(path); found != seen_.end()) return found->second;
    const auto earlier = known_->find(path);
    // Refused paths are remembered too, as an empty key, so they are not resolved again for the
    // next item or snapshot.
    std::optional<std::string> key = earlier != known_->end() ? earlier->second : Resolve(path);
    seen_.emplace(path, key);
    return key;
  }

 private:
  static std::optional<std::string> Resolve(const std::string& path) {
    auto source = IconKeys::TryResolveIconPath(path);
    if (!source) return std::nullopt;
    return std::move(source->Key);
  }

  IconPathKeys* known_;
  IconPathKeys seen_;
};

// Lays the snapshot's names over the table. Unlike AddItemName it replaces names already there, so
// it has to run last. Members it skips count towards the limit as well.
void ApplySnapshotNames(ItemNameTable& table, const PriceRecords::MarketCandidate& snapshot,
                        IconPathKeys* known_icon_keys) {
  IconKeysOfPaths icon_key_of(known_icon_keys);
  std::size_t visited = 0;
  for (const auto& [key, item] : snapshot.Items) {
    if (visited++ >= kMaxSnapshotMembers) break;
    const std::string_view name = item.Name;
    // An item gives its name only through its base record, sub key 0, filed under the matching map
    // key; enhanced variants are passed over.
    if (item.ItemId == 0 || item.SubKey != 0 || !MarketData::IsItemMapKeyOf(key, item.ItemId, 0) ||
        name.size() > kMaxItemNameBytes || Logic::DecimalText::IsBlank(name) || name.find('\0') != std::string_view::npos)
      continue;
    Catalogue::ItemNameEntry entry{std::string(name), std::nullopt};
    if (auto key = icon_key_of(item.IconPath)) {
      // Without a usable icon path the entry keeps the icon the table had for this id, so a
      // snapshot can rename an item without losing its picture. An id new to the table gets no
      // icon.
      entry.IconKey = std::move(*key);
    } else if (const auto previous = table.Names.find(item.ItemId); previous != table.Names.end()) {
      entry.IconKey = previous->second.IconKey;
    }
    table.Names.insert_or_assign(item.ItemId, std::move(entry));
  }
}

}  // namespace

bool IsValidItemName(std::string_view name) {
  // Size is tested first, so the scans run on short text only. A name of digits alone, such as
  // "4918", is refused, as it would read like an id.
  return name.size() <= kMaxItemNameBytes && Logic::Utf8::IsValidUtf8(name) && !Logic::DecimalText::IsBlank(name) &&
         !Logic::TextChecks::TextHasControlCharacter(name) && !IsDigits(name);
}

std::optional<std::string> ReadCachedItemName(const std::filesystem::path& cache_folder, std::uint32_t id) {
  return ReadNameFile(NamesFolder(cache_folder) / (std::to_string(id) + ".txt"));
}

Logic::Expected<void> SaveItemName(const std::filesystem::path& cache_folder, std::uint32_t id, std::string_view name) {
  if (id == 0 || !IsValidItemName(name)) return Fail("Invalid item identity.");
  const std::filesystem::path folder = NamesFolder(cache_folder);
  if (!Platform::Files::CreateDirectories(folder)) return Fail("Item name cache unavailable.");
  // Created in the destination folder, so the replacement below stays on one file system. The data
  // is flushed before the move, which keeps a half-written name from being published.
  auto temp = Platform::TempFile::CreateTempFileBeside(folder, ".name-", "", 6);
  if (!temp) return Fail("Item name cache unavailable.");
  if (!temp->Write(name) || !temp->SyncAndClose()) return Fail("Could not save item name.");
  if (!StoreFiles::ReplaceFileAtomically(temp->Path(), folder / (std::to_string(id) + ".txt")))
    return Fail("Could not publish item name.");
  // From here the file belongs to the cache. Disarming before the replacement succeeded would
  // leave the temporary file behind on failure.
  temp->Disarm();
  return {};
}

std::optional<std::pair<std::uint32_t, std::string>> ReadItemNameCacheEntry(
    const std::optional<std::filesystem::path>& cache_folder, const std::filesystem::directory_entry& entry) {
  if (!cache_folder) return std::nullopt;
  const std::string file_name = entry.path().filename().string();
  const std::string_view text = file_name;
  // More than 4 bytes means there is text before ".txt": "4918.txt" has 8 and leaves "4918" for
  // the id.
  if (!Logic::Utf8::IsValidUtf8(text) || text.size() <= 4 || !text.ends_with(".txt")) return std::nullopt;
  const auto id = Logic::DecimalText::ParseLenientU32(text.substr(0, text.size() - 4));
  if (!id || *id == 0) return std::nullopt;
  // The entry's own file: "+7.txt" and "007.txt" name item 7 too.
  auto name = ReadNameFile(entry.path());
  if (!name) return std::nullopt;
  return std::pair(*id, std::move(*name));
}

std::vector<std::pair<std::uint32_t, std::string>> CollectItemNameEntries(const std::filesystem::path& cache_folder,
                                                                          std::size_t limit) {
  std::vector<std::pair<std::uint32_t, std::string>> names;
  std::error_code error;
  std::filesystem::directory_iterator entries(cache_folder / "item-names", error);
  if (error) return names;
  std::size_t seen = 0;
  // The limit counts entries looked at, usable or not, so a folder full of other files cannot
  // prolong the scan. A missing folder gives an empty list, and an error midway keeps the names
  // read so far.
  for (const std::filesystem::directory_iterator end; entries != end && seen < limit; entries.increment(error)) {
    if (error) break;
    ++seen;
    if (auto entry = ReadItemNameCacheEntry(cache_folder, *entries)) names.push_back(std::move(*entry));
  }
  return names;
}

bool AddItemName(ItemNameTable& table, std::uint32_t id, std::string_view name) {
  // The first name for an id stays, so the order of the calls decides which source wins. False
  // means refused or already present.
  if (id == 0 || !IsValidItemName(name) || table.Names.contains(id)) return false;
  table.Names.emplace(id, Catalogue::ItemNameEntry{std::string(name), IconKeys::DeriveItemIconKey(id)});
  return true;
}

namespace {

// Names and Status for the region; `snapshot` is the region's cached market
// snapshot as LoadRegionalCache gives it, read only when it is needed.
template <class LoadSnapshot>
void BuildItemNameTableWith(ItemNameTable& table, std::string_view region, LoadSnapshot&& load_snapshot,
                            IconPathKeys* known_icon_keys = nullptr) {
  table.Status = "Using bundled item names and on-demand icons.";
  table.Names.clear();
  // Sources go in by rank: catalogue, fixed names, cached files, each filling only the ids still
  // free; the snapshot then overrides them. Clearing first lets the same table be rebuilt for
  // another region.
  for (const auto& [id, item] : table.CatalogueItems)
    table.Names.emplace(id, Catalogue::ItemNameEntry{item.Name, item.IconKey});
  for (const auto& [id, name] : kFixedNames) AddItemName(table, id, name);
  if (table.CacheFolder) {
    for (const auto& [id, name] : CollectItemNameEntries(*table.CacheFolder, kMaxCacheEntriesRead))
      AddItemName(table, id, name);
  }
  // With an unknown region or no cache folder the table is complete here, the first status stands
  // and the snapshot is not loaded.
  if (!Logic::MarketRegions::IsMarketRegion(region) || !table.CacheFolder) return;
  const PriceRecords::MarketCandidate* snapshot = load_snapshot(*table.CacheFolder);
  if (!snapshot) {
    table.Status = "Using bundled item names and on-demand icons; no usable " + std::string(region) + " market cache.";
    return;
  }
  ApplySnapshotNames(table, *snapshot, known_icon_keys);
  table.Status = "Using " + std::to_string(table.Names.size()) + " bundled/cached " + std::string(region) +
                 " item names and on-demand icons.";
}

}  // namespace

void BuildItemNameTable(ItemNameTable& table, std::string_view region) {
  // Declared outside the lambda because the pointer returned refers to it and is used after the
  // lambda has ended.
  std::optional<PriceRecords::MarketCandidate> snapshot;
  BuildItemNameTableWith(table, region, [&](const std::filesystem::path& folder) -> const PriceRecords::MarketCandidate* {
    auto loaded = MarketData::LoadRegionalCache(folder, region);
    if (!loaded) return nullptr;
    snapshot = std::move(*loaded);
    return &*snapshot;
  });
}

ItemNameTable ReportItemAssetStatus(std::optional<std::filesystem::path> cache_folder, std::string_view region,
                                    const Catalogue::ReferenceCatalogue& catalogue) {
  ItemNameTable table;
  table.CacheFolder = std::move(cache_folder);
  table.CatalogueItems = catalogue.Items;
  BuildItemNameTable(table, region);
  return table;
}

ItemNameTable LoadItemCatalogue(const std::optional<std::filesystem::path>& cache_folder, std::string_view region) {
  const Catalogue::ReferenceCatalogue catalogue = Catalogue::LoadReferenceCatalogue(std::nullopt, region);
  return ReportItemAssetStatus(cache_folder, region, catalogue);
}

ItemNameTable LoadItemCatalogue(const std::filesystem::path& cache_folder, std::string_view region,
                                const PriceRecords::MarketCandidate& snapshot, Catalogue::ItemNameMemo& memo) {
  return LoadItemCatalogue(cache_folder, region, snapshot, memo, ItemNameTable{});
}

ItemNameTable LoadItemCatalogue(const std::filesystem::path& cache_folder, std::string_view region,
                                const PriceRecords::MarketCandidate& snapshot, Catalogue::ItemNameMemo& memo,
                                ItemNameTable&& replaced) {
  ItemNameTable table;
  table.CacheFolder = cache_folder;
  const auto& items = Catalogue::ReadBundleItems(Catalogue::CurrentBundleSources(), memo.Bundle);
  // Comparing costs less than copying thousands of items and freeing the old ones.
  if (replaced.CatalogueItems == items) {
    // Takes the old table's items over when they equal the bundle's, which leaves `replaced`
    // without usable items; its names are not reused but built anew.
    table.CatalogueItems = std::move(replaced.CatalogueItems);
  } else {
    table.CatalogueItems = items;
  }
  // The caller's snapshot stands in for the regional cache file, so none is loaded and the "no
  // usable" status cannot occur. Cached name files are still read, and the memo spares resolving
  // icon paths seen in the previous snapshot.
  BuildItemNameTableWith(table, region, [&](const std::filesystem::path&) { return &snapshot; }, &memo.IconKeys);
  return table;
}

Logic::Expected<std::string> ParseItemNamePage(std::string_view page, std::uint32_t id) {
  if (!Logic::Utf8::IsValidUtf8(page)) return Fail("Invalid item metadata encoding.");
  const std::string address = "/us/item/" + std::to_string(id) + "/";
  const std::string full_address = std::string(HostSettings::ItemDatabaseBase()) + address;
  std::size_t marker = page.find(kScriptMarker);
  while (marker != std::string_view::npos) {
    const std::size_t start = marker + kScriptMarker.size();
    const std::size_t next = page.find(kScriptMarker, start);
    // A block ends at the next marker or at its closing tag, whichever comes first, so one left
    // unclosed cannot swallow the block after it. With neither, it runs to the end of the page.
    std::string_view piece = page.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    piece = piece.substr(0, piece.find("</script>"));
    // The first matching block wins; blocks that do not parse or describe another address are
    // passed over.
    if (auto name = NameFromBlock(piece, address, full_address)) return std::move(*name);
    marker = next;
  }
  return Fail("No matching item name in Quillmere metadata.");
}

std::string DecodeHtmlEntities(std::string_view text) {
  std::string once = DecodePass(text);
  // An unchanged text holds nothing for a second pass. Otherwise one more undoes double escaping:
  // "&amp;#39;" becomes "&#39;", then an apostrophe. Deeper nesting stays: "&amp;amp;lt;" ends as
  // "&lt;".
  if (once == text) return once;
  return DecodePass(once);
}

}  // namespace Tracking::ItemNames
