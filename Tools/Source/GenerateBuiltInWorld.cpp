// GenerateBuiltInWorld: writes the sample world that the program ships when
// no resource host or price service is reachable.
//
//   GenerateBuiltInWorld OUTPUT_DIR GRIND_TRACKER_URL MARKET_DATA_URL ITEM_DATABASE_URL
//
// Writes OUTPUT_DIR/reference.qxdata (gzip reference bundle),
// OUTPUT_DIR/signature.sigx (loot signature) and, per region,
// OUTPUT_DIR/market-data/<REGION>.qxdata and OUTPUT_DIR/buff-market/<REGION>.qxdata
// (gzip price snapshots), and OUTPUT_DIR/icons.pack: a 64 × 64 icon for every
// icon path of the world, PNG or lossless WebP as the path's extension says,
// each under its icon key (the SHA-256 of its address on the icon host, which
// is the item database's host): repeated "<key>\n<byte count>\n<bytes>".
// The hosts are baked into the snapshot `source`
// texts and icon addresses, exactly as the program builds them. Every byte
// follows from fixed seeds and dates: the build's clock is never read.

#include "Logic/Source/MarketRegions.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Platform/Source/Heap.hpp"
#include "Platform/Source/IconImages.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Tools/Source/WorldJson.hpp"
#include "Tools/Source/WorldModel.hpp"
#include "Tracking/Source/Capture/LootSignatureFile.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using Tools::WorldJson::Value;
using namespace Tools::WorldModel;

// The host addresses from the command line. main fills this struct by position, so the field order
// must stay the order of the arguments; swapping two fields would still compile and would put the
// wrong host into the files.
struct Hosts {
  std::string GrindTracker;
  std::string MarketData;
  std::string ItemDatabase;
};

// Writes the whole file, replacing what was there, and prints the path on failure, so callers only
// pass the result on.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code error;
  // The error code keeps this call from throwing. It is not read, because a folder that could not
  // be made shows up as a stream that fails to open, and the test after close() catches that.
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the state has to be read after it: a write that fails
  // only at the flush, as on a full disk, would otherwise count as done.
  file.close();
  if (!file) std::fprintf(stderr, "GenerateBuiltInWorld: cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

bool WriteGzipFile(const std::filesystem::path& path, const std::string& text) {
  // Level 9, no file name, time stamp 0: the same input always gives the same bytes.
  const auto compressed = Platform::Gzip::GzipCompress(text, Platform::Gzip::GzipLevel::Smallest);
  // When compression fails nothing is written and no path is printed; the failure then shows only
  // in main's closing message.
  return compressed && WriteFile(path, *compressed);
}

// The key of an item at its base level: id 7 gives "7:0". The market snapshots use another form,
// "7_0", so the two are not interchangeable.
std::string ItemKey(std::uint32_t id) { return std::to_string(id) + ":0"; }

// Keeps the order of the spot's own item list. The keys have the form that GatheringItemsDocument
// uses for its entries, so both must go through ItemKey.
Value ItemKeys(const Spot& spot) {
  Value keys = Value::Array();
  for (const std::uint32_t id : spot.ItemIds) keys.Append(Value::Text(ItemKey(id)));
  return keys;
}

// The fields that grinding and gathering spots have in common. The reference bundle and the market
// snapshots both use this, so a field added here appears in both kinds of file.
Value GatheringSpotJson(const Spot& spot) {
  return Value::Object()
      .Set("id", Value::Text(spot.Id))
      .Set("name", Value::Text(spot.Name))
      .Set("category", Value::Text(spot.Category))
      .Set("iconPath", Value::Text(spot.IconPath))
      .Set("itemKeys", ItemKeys(spot));
}

// Lists the items at sub key 0 only; enhanced levels appear just in the market snapshots. The icon
// address is joined from the host, "/img/" and the path exactly as in IconPack, whose icon keys
// are digests of that same text.
Value ItemsDocument(const World& world, const Hosts& hosts) {
  Value items = Value::Array();
  for (const Item& item : world.Items) {
    items.Append(Value::Object()
                     .Set("sourceItemId", Value::Unsigned(item.Id))
                     .Set("subKey", Value::Unsigned(0))
                     .Set("name", Value::Text(item.Name))
                     .Set("iconUrl", Value::Text(hosts.ItemDatabase + "/img/" + item.IconPath))
                     .Set("grade", Value::Unsigned(item.Tier)));
  }
  return items;
}

// Holds the items marked as gathered and leaves out the rest. It is an object keyed by ItemKey,
// not an array, so an entry can be found straight from a spot's itemKeys.
Value GatheringItemsDocument(const World& world) {
  Value items = Value::Object();
  for (const Item& item : world.Items) {
    if (!item.Gathered) continue;
    items.Set(ItemKey(item.Id), Value::Object()
                                    .Set("name", Value::Text(item.Name))
                                    .Set("iconPath", Value::Text(item.IconPath)));
  }
  return items;
}

// Each entry is a bare pair, the kind first and the vendor price second, under the plain id
// without ":0". The kind is written as its enum number, so reordering ItemKind would change the
// meaning of the file.
Value TooltipsDocument(const World& world) {
  Value tooltips = Value::Object();
  for (const Item& item : world.Items) {
    tooltips.Set(std::to_string(item.Id), Value::Array()
                                              .Append(Value::Unsigned(static_cast<std::uint8_t>(item.Kind)))
                                              .Append(Value::Unsigned(item.VendorPrice)));
  }
  return tooltips;
}

Value GrindSpotsDocument(const World& world) {
  Value spots = Value::Array();
  for (const Spot& spot : world.GrindingSpots) {
    // A grinding spot is the common spot object with this one field added after the others.
    spots.Append(GatheringSpotJson(spot).Set("monsterDamageType", Value::Text(spot.DamageType)));
  }
  return spots;
}

Value GatheringSpotsDocument(const World& world) {
  Value spots = Value::Array();
  for (const Spot& spot : world.GatheringSpots) spots.Append(GatheringSpotJson(spot));
  return spots;
}

// Writes the five common fields first, then the optional ones only where the buff has them, so a
// missing field means "not given".
Value BuffJson(const Buff& buff) {
  Value entry = Value::Object()
                    .Set("id", Value::Text(buff.Id))
                    .Set("name", Value::Text(buff.Name))
                    .Set("category", Value::Text(buff.Category))
                    .Set("iconPath", Value::Text(buff.IconPath))
                    .Set("source", Value::Text(buff.Source));
  if (!buff.Group.empty()) entry.Set("group", Value::Text(buff.Group));
  if (buff.DurationSeconds != 0) entry.Set("durationSeconds", Value::Unsigned(buff.DurationSeconds));
  if (buff.Uses != 0) entry.Set("uses", Value::Unsigned(buff.Uses));
  // A flag decides here instead of a test for zero, so a fixed cost of 0 can be written and stays
  // distinct from having no fixed cost.
  if (buff.HasFixedCost) entry.Set("fixedCost", Value::Unsigned(buff.FixedCost));
  if (buff.MarketItemId != 0) entry.Set("marketItemId", Value::Unsigned(buff.MarketItemId));
  // The region alone decides whether there is a fallback cost. With a region set, the price goes
  // out even when it is 0 and the inner updatedAt even when it is empty, unlike the outer
  // updatedAt below.
  if (!buff.FallbackRegion.empty()) {
    entry.Set("fallbackCost", Value::Object()
                                  .Set("price", Value::Unsigned(buff.FallbackPrice))
                                  .Set("region", Value::Text(buff.FallbackRegion))
                                  .Set("source", Value::Text(buff.Source))
                                  .Set("updatedAt", Value::Text(buff.UpdatedAt)));
  }
  if (!buff.UpdatedAt.empty()) entry.Set("updatedAt", Value::Text(buff.UpdatedAt));
  if (!buff.Rate.empty()) entry.Set("rate", Value::Literal(buff.Rate));
  if (!buff.Amount.empty()) entry.Set("amount", Value::Literal(buff.Amount));
  return entry;
}

Value BuffsDocument(const World& world) {
  Value entries = Value::Array();
  for (const Buff& buff : world.Buffs) entries.Append(BuffJson(buff));
  return Value::Object().Set("version", Value::Unsigned(1)).Set("entries", entries);
}

// A document the program carries but never reads: the zones the spots lie in.
Value ZonesDocument(const World& world) {
  Value zones = Value::Object();
  for (const Spot& spot : world.GrindingSpots) {
    // Only grinding spots are entered, keyed by spot id, with the spot's category serving as its
    // zone.
    zones.Set(spot.Id, Value::Object().Set("zone", Value::Text(spot.Category)));
  }
  return zones;
}

// Each document is serialized first and then stored as a text value under its path, so the bundle
// is JSON holding JSON strings. A reader has to parse twice: once for the file table, once for
// each document.
std::string ReferenceBundle(const World& world, const Hosts& hosts) {
  Value files = Value::Object()
                    .Set("catalogue/items.json", Value::Text(ItemsDocument(world, hosts).Write()))
                    .Set("catalogue/gathering-items.json", Value::Text(GatheringItemsDocument(world).Write()))
                    .Set("catalogue/zones.json", Value::Text(ZonesDocument(world).Write()))
                    .Set("runtime/item-tooltips.json", Value::Text(TooltipsDocument(world).Write()))
                    .Set("runtime/grind-spots.json", Value::Text(GrindSpotsDocument(world).Write()))
                    .Set("runtime/gathering-spots.json", Value::Text(GatheringSpotsDocument(world).Write()))
                    .Set("runtime/buffs.json", Value::Text(BuffsDocument(world).Write()));
  return Value::Object().Set("version", Value::Unsigned(1)).Set("files", files).Write();
}

// Makes the entry of one item at one enhancement level in one region; the region is an index into
// kRegions.
Value MarketItemJson(const Item& item, int region, int sub_key) {
  const std::uint64_t price = RegionalPrice(item, region, sub_key);
  // Only the base level can carry the negative source price. It then reports price 0 with
  // sourcePrice -1, while the higher levels of the same item keep their regional price in both
  // fields.
  const bool negative = item.NegativeSourcePrice && sub_key == 0;
  return Value::Object()
      .Set("itemId", Value::Unsigned(item.Id))
      .Set("subKey", Value::Unsigned(static_cast<std::uint64_t>(sub_key)))
      .Set("name", Value::Text(item.Name))
      .Set("price", Value::Unsigned(negative ? 0 : price))
      .Set("sourcePrice", negative ? Value::Signed(-1) : Value::Unsigned(price))
      .Set("iconPath", Value::Text(item.IconPath))
      .Set("trash", Value::Bool(item.Kind == ItemKind::Trash))
      .Set("rare", Value::Bool(item.Rare))
      .Set("taxRule", Value::Unsigned(static_cast<std::uint64_t>(item.TaxRule)))
      .Set("grade", Value::Unsigned(item.Tier));
}

// Fills the text only on success. The one failure is a region for which no source address can be
// built, and that is tested before any other work.
bool MarketSnapshot(const World& world, const Hosts& hosts, int region, std::string& text) {
  const auto source = Logic::MarketRegions::GrindTrackerUrlFrom(hosts.GrindTracker, kRegions[region]);
  if (!source) return false;
  Value items = Value::Object();
  std::uint64_t count = 0;
  for (const Item& item : world.Items) {
    if (!item.OnMarket) continue;
    // The bound is inclusive because level 0 is the plain item: EnhancedLevels 0 gives one entry,
    // and 3 gives four, from "7_0" to "7_3" for item 7.
    for (int sub_key = 0; sub_key <= item.EnhancedLevels; ++sub_key) {
      items.Set(std::to_string(item.Id) + "_" + std::to_string(sub_key), MarketItemJson(item, region, sub_key));
      // Counts entries, not items, so an item with two enhanced levels adds three to itemCount.
      ++count;
    }
  }
  Value spots = Value::Array();
  for (const Spot& spot : world.GatheringSpots) spots.Append(GatheringSpotJson(spot));
  // The snapshot time is asked for with 1000 plus the region index, for example 1002 for the third
  // region, so it depends on the region and not on a clock.
  text = Value::Object()
             .Set("version", Value::Unsigned(1))
             .Set("region", Value::Text(kRegions[region]))
             .Set("source", Value::Text(*source))
             .Set("updatedAt", Value::Text(SnapshotTime(1000 + static_cast<std::uint64_t>(region))))
             .Set("itemCount", Value::Unsigned(count))
             .Set("items", items)
             .Set("gatheringSpots", spots)
             .Write();
  return true;
}

// Makes one price entry for each buff that names a market item, under the buff's own name but with
// the item's id and price.
bool ConsumableSnapshot(const World& world, const Hosts& hosts, int region, std::string& text) {
  const std::string_view code = kRegions[region];
  const auto planner = Logic::MarketRegions::ConsumablesUrlFrom(hosts.GrindTracker, code);
  const auto item_service = Logic::MarketRegions::MarketItemUrlFrom(hosts.MarketData, code);
  if (!planner || !item_service) return false;
  Value items = Value::Object();
  for (const Buff& buff : world.Buffs) {
    if (buff.MarketItemId == 0) continue;
    const Item* item = nullptr;
    // The search runs through the whole list without stopping, so the last item with a matching id
    // is the one used.
    for (const Item& candidate : world.Items) {
      if (candidate.Id == buff.MarketItemId) item = &candidate;
    }
    // A buff that names an item the world lacks fails the whole run, so the mismatch cannot ship
    // as a silently missing price.
    if (item == nullptr) return false;
    // Ids with remainder 4 after division by 5 name the item service as source and the others the
    // planner: 14 gives the service, 15 the planner. The time argument is the id times 16 plus the
    // region index, so item 100 in region 2 gives 1602; indexes below 16 never run into the next
    // id's values.
    items.Set(std::to_string(item->Id),
              Value::Object()
                  .Set("itemId", Value::Unsigned(item->Id))
                  .Set("name", Value::Text(buff.Name))
                  .Set("price", Value::Unsigned(RegionalPrice(*item, region, 0)))
                  .Set("region", Value::Text(code))
                  .Set("source", Value::Text(item->Id % 5 == 4 ? *item_service : *planner))
                  .Set("retrievedAt", Value::Text(SnapshotTime(item->Id * 16ULL + static_cast<std::uint64_t>(region)))));
  }
  text = Value::Object()
             .Set("version", Value::Unsigned(1))
             .Set("region", Value::Text(code))
             .Set("items", items)
             .Write();
  return true;
}

// The built-in signature: 683 bytes, version 7, with opaque rule bytes.
std::string Signature() {
  std::string rules;
  std::uint64_t state = 0x5347460307ULL;
  // The rules are 683 - 12 - 32 = 639 bytes; the 44 bytes taken off are left for what the file
  // builder adds around them.
  while (rules.size() < 683 - 12 - 32) {
    // A linear congruential step. The unsigned arithmetic wraps at 64 bits by definition, so the
    // sequence is the same on every machine. The top byte is taken because the low bits of such a
    // generator repeat after short periods.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    rules.push_back(static_cast<char>(state >> 56));
  }
  return Tracking::LootSignatureFile::BuildLootSignatureFile(7, rules);
}

// A 64 × 64 picture drawn from the key's digest: a two-colour gradient with
// a disc, so that neighbouring icons look apart.
Platform::IconImages::RgbaImage DrawIcon(std::string_view digest) {
  constexpr std::uint32_t kSide = 64;
  // Reads the i-th byte from its two hex digits, so byte(6) comes from characters 12 and 13.
  // Indexes up to 8 are used, which needs at least 18 digits; a SHA-256 digest has 64.
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint8_t>(std::stoi(std::string(digest.substr(i * 2, 2)), nullptr, 16));
  };
  Platform::IconImages::RgbaImage image{kSide, kSide, std::string(std::size_t{kSide} * kSide * 4, '\0')};
  // The centre lies between 16 and 47 on both axes and the radius between 8 and 19, so a disc may
  // reach past the edge. Nothing is drawn outside, because the loops test only pixels inside the
  // picture.
  const int cx = 16 + byte(6) % 32;
  const int cy = 16 + byte(7) % 32;
  const int radius = 8 + byte(8) % 12;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const bool disc = (int(x) - cx) * (int(x) - cx) + (int(y) - cy) * (int(y) - cy) <= radius * radius;
      char* pixel = image.Pixels.data() + (std::size_t{y} * kSide + x) * 4;
      for (int c = 0; c < 3; ++c) {
        // Digest bytes 0 to 2 are the first colour and 3 to 5 the second, one byte a channel.
        const int from = byte(c);
        const int to = byte(3 + c);
        // The gradient runs along x + y, from 0 at the top left to 126 at the bottom right. Going
        // from 200 to 74, the middle (63) gives 200 - 126 * 63 / 126 = 137. The int casts matter:
        // the difference can be negative, and unsigned arithmetic would wrap. The disc takes the
        // inverse of the second colour.
        const int value = disc ? 255 - to : from + (to - from) * int(x + y) / int(2 * kSide - 2);
        pixel[c] = static_cast<char>(value);
      }
      pixel[3] = static_cast<char>(0xff);
    }
  }
  return image;
}

// Every icon path the reference data names.
std::set<std::string> IconPaths(const World& world) {
  // A set drops repeated paths and sorts them, so the pack's order depends on the paths alone and
  // not on the order of the world's lists.
  std::set<std::string> paths;
  for (const Item& item : world.Items) paths.insert(item.IconPath);
  for (const auto* spots : {&world.GrindingSpots, &world.GatheringSpots})
    for (const Spot& spot : *spots) paths.insert(spot.IconPath);
  for (const Buff& buff : world.Buffs) paths.insert(buff.IconPath);
  // An entry without an icon puts an empty path in the set; there is no picture to make for it.
  paths.erase("");
  return paths;
}

// Appends to the pack as it goes, so a failure leaves a partial one behind; main writes it only
// when this returns true.
bool IconPack(const World& world, const Hosts& hosts, std::string& pack) {
  for (const std::string& path : IconPaths(world)) {
    // This text must match the iconUrl of ItemsDocument byte for byte, or the icon's key would no
    // longer be the digest of its address.
    const std::string digest = Platform::Sha256::Sha256Hex(hosts.ItemDatabase + "/img/" + path);
    const bool webp = path.ends_with(".webp");
    const auto image = DrawIcon(digest);
    const auto bytes = webp ? Platform::IconImages::EncodeLosslessWebp(image) : Platform::IconImages::EncodePng(image);
    // A path that ends in neither .webp nor .png was encoded as PNG above but is refused here,
    // since its extension names neither form.
    if (!bytes || (!webp && !path.ends_with(".png"))) return false;
    // The byte count tells a reader where the image ends, which it cannot find by searching, as
    // image bytes may contain line breaks. Nothing separates one image from the next key.
    pack += digest + (webp ? ".webp" : ".png") + "\n" + std::to_string(bytes->size()) + "\n" + *bytes;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  if (argc != 5) {
    std::fprintf(stderr, "usage: GenerateBuiltInWorld OUTPUT_DIR GRIND_TRACKER_URL MARKET_DATA_URL ITEM_DATABASE_URL\n");
    return 2;
  }
  const std::filesystem::path output = argv[1];
  const Hosts hosts{argv[2], argv[3], argv[4]};
  const World world = BuildWorld();
  // The && chain stops at the first failure, so no later step runs. Files already written stay
  // where they are; the exit code is what tells the build not to use them.
  bool ok = WriteGzipFile(output / "reference.qxdata", ReferenceBundle(world, hosts)) &&
            WriteFile(output / "signature.sigx", Signature());
  for (int region = 0; ok && region < static_cast<int>(std::size(kRegions)); ++region) {
    std::string market;
    std::string consumables;
    // Both texts of a region are made before either is written, so a region whose snapshots cannot
    // be built leaves neither of its files.
    ok = MarketSnapshot(world, hosts, region, market) && ConsumableSnapshot(world, hosts, region, consumables) &&
         WriteGzipFile(output / "market-data" / (std::string(kRegions[region]) + ".qxdata"), market) &&
         WriteGzipFile(output / "buff-market" / (std::string(kRegions[region]) + ".qxdata"), consumables);
  }
  std::string icons;
  ok = ok && IconPack(world, hosts, icons) && WriteFile(output / "icons.pack", icons);
  if (!ok) std::fprintf(stderr, "GenerateBuiltInWorld: generation failed\n");
  return ok ? 0 : 1;
}
