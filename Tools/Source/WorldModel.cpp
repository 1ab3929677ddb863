// WorldModel: the invented items, spots and buffs of the built-in world.

#include "Tools/Source/WorldModel.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string_view>

namespace Tools::WorldModel {
namespace {

// splitmix64: a tiny, well-mixed hash so every value follows from its inputs.
std::uint64_t Mix(std::uint64_t value) {
  // Unsigned wrap-around is part of the hash. Without this addition an input of 0 would stay 0
  // through every later step.
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

// Both ends are inclusive, and low must not exceed high. Equal seeds give equal hashes, so callers
// that want unrelated values offset the seed.
std::uint64_t Pick(std::uint64_t seed, std::uint64_t low, std::uint64_t high) {
  return low + Mix(seed) % (high - low + 1);
}

// Each adjective is a single word, because BuffCategoryFor takes everything after the first space
// as the noun. Reordering the list renames items and so changes the buff ids derived from their
// names.
constexpr std::string_view kAdjectives[] = {
    "Ashen", "Briny", "Cinder", "Dusky", "Emberlit", "Frosted", "Gilded", "Hollow", "Ivory",
    "Jagged", "Kindled", "Lunar", "Mossy", "Nether", "Obsidian", "Pale", "Quiet", "Rusted",
    "Sunken", "Thorned", "Umber", "Verdant", "Withered", "Yellowed", "Zephyr", "Amber",
    "Bramble", "Copper", "Drifting", "Elder", "Fallow", "Gloam", "Hearth", "Iron", "Juniper",
    "Knotted", "Lichen", "Marsh", "Nimbus", "Opal", "Pewter", "Quill", "Russet", "Slate",
    "Tidal", "Vesper", "Wild", "Cobalt"};

// Item i of a category gets the id FirstId + i * IdStep. The first MarketCount items are on the
// market and the ExtraCount items follow them.
struct Category {
  ItemKind Kind;
  int MarketCount;
  int ExtraCount;  // Listed in the bundle only.
  std::uint32_t FirstId;
  std::uint32_t IdStep;
  std::string_view Folder;
  std::array<std::string_view, 10> Nouns;
};

// The id ranges must stay disjoint, as nothing checks for clashes; Trash, for example, runs from
// 760001 to 760118. AddSpots and AddBuffs index into these categories by position, so they need at
// least 24 Trash, 248 Crafting and 224 Consumable market items.
const Category kCategories[] = {
    {ItemKind::Trash, 40, 0, 760001, 3, "03_etc/04_dropitem",
     {"Fang", "Claw", "Scale", "Husk", "Tooth", "Horn", "Feather", "Bone Charm", "Tusk", "Pelt Scrap"}},
    {ItemKind::Equipment, 120, 0, 10010, 10, "06_pc_equipitem/00_common",
     {"Blade", "Longbow", "Buckler", "Helm", "Gauntlets", "Greaves", "Cuirass", "Amulet", "Ring", "Belt"}},
    {ItemKind::Consumable, 284, 0, 540000, 3, "03_etc/08_potion",
     {"Elixir", "Draught", "Stew", "Tonic", "Perfume", "Broth", "Salve", "Pie", "Cordial", "Tea"}},
    {ItemKind::Crafting, 330, 0, 44000, 5, "03_etc/07_productmaterial",
     {"Ore", "Timber", "Sap", "Hide", "Resin", "Bark", "Fiber", "Herb", "Stone", "Blood"}},
    {ItemKind::General, 120, 0, 20000, 7, "03_etc/00_general",
     {"Coin Pouch", "Trinket", "Token", "Letter", "Map Fragment", "Lantern", "Rope", "Bell", "Candle", "Key"}},
    {ItemKind::HoldingTool, 24, 0, 7000, 11, "03_etc/02_tool",
     {"Hoe", "Pickaxe", "Hatchet", "Sickle", "Tapping Knife", "Butcher Knife", "Net", "Rod", "Flute", "Lure"}},
    {ItemKind::Installable, 36, 0, 690000, 13, "03_etc/05_furniture",
     {"Bookshelf", "Wardrobe", "Brazier", "Workbench", "Rug", "Chandelier", "Bed", "Cabinet", "Stove", "Clock"}},
    {ItemKind::Socket, 64, 0, 730000, 7, "03_etc/06_crystal",
     {"Crystal", "Gem", "Prism", "Geode", "Jewel", "Spinel", "Agate", "Quartz", "Beryl", "Garnet"}},
    {ItemKind::Cannonball, 12, 0, 610000, 9, "03_etc/09_ship",
     {"Cannonball", "Grapeshot", "Chainshot", "Flare Shot", "Iron Shot", "Stone Shot", "Fire Shot",
      "Net Shot", "Smoke Shot", "Harpoon"}},
    {ItemKind::License, 20, 10, 620000, 9, "03_etc/10_license",
     {"Trade Permit", "Hunting License", "Fishing Charter", "Mining Writ", "Logging Deed",
      "Caravan Pass", "Harbor Seal", "Guild Warrant", "Ferry Ticket", "Stall Lease"}},
    {ItemKind::EnterArea, 12, 20, 640000, 9, "03_etc/12_pass",
     {"Gate Sigil", "Vault Key", "Rift Stone", "Cavern Pass", "Tower Seal", "Crypt Token",
      "Arena Badge", "Shrine Charm", "Keep Writ", "Portal Shard"}},
    {ItemKind::Special, 88, 20, 821300, 1, "03_etc/13_special",
     {"Relic", "Coffer", "Idol", "Chalice", "Scroll", "Tablet", "Reliquary", "Orb", "Sigil", "Lockbox"}},
};

// Indexed by tier, 0 to 5.
constexpr std::uint64_t kEquipmentPrices[] = {12'000, 150'000, 1'200'000, 18'000'000, 240'000'000, 1'900'000'000};

// Pads with leading zeros and never truncates: 10010 at width 8 becomes "00010010". The longest
// 32-bit id has ten digits, which fits the buffer at the widths used here.
std::string IdText(std::uint32_t id, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*u", width, id);
  return text;
}

// The insertion doubles as the test: the first candidate not yet in the set is claimed and
// returned.
std::string UniqueName(std::set<std::string>& taken, std::string name) {
  static constexpr std::string_view kSuffixes[] = {"", " II", " III", " IV", " V", " VI", " VII"};
  for (const std::string_view suffix : kSuffixes) {
    std::string candidate = name + std::string(suffix);
    if (taken.insert(candidate).second) return candidate;
  }
  return name + " of Many";  // Not reached with the lists above.
}

// Reads the tier, so it must be set on the item first. Equipment adds up to a fifth to its tier's
// price, so tier 0 costs 12,000 to 14,400. Socket prices grow with the square of tier + 1, making
// tier 5 cost 36 times its draw.
std::uint64_t BasePriceFor(const Category& category, const Item& item, std::uint64_t seed) {
  switch (category.Kind) {
    case ItemKind::Equipment: return kEquipmentPrices[item.Tier] + Pick(seed, 0, kEquipmentPrices[item.Tier] / 5);
    case ItemKind::Consumable: return Pick(seed, 1'800, 220'000);
    case ItemKind::Crafting: return Pick(seed, 180, 26'000);
    case ItemKind::Trash: return Pick(seed, 310, 42'000);
    case ItemKind::Socket: return Pick(seed, 90'000, 900'000) * (item.Tier + 1) * (item.Tier + 1);
    case ItemKind::Special: return Pick(seed, 5'000, 4'800'000);
    default: return Pick(seed, 900, 560'000);
  }
}

int TaxRuleFor(ItemKind kind, std::uint64_t seed) {
  switch (kind) {
    case ItemKind::Trash:
    case ItemKind::EnterArea: return 0;
    case ItemKind::Equipment:
    case ItemKind::Consumable:
    case ItemKind::Crafting:
    case ItemKind::Socket: return 1;
    case ItemKind::Special: return static_cast<int>(Mix(seed) % 3);
    default: return 2;
  }
}

void AddCategory(const Category& category, std::set<std::string>& names, std::vector<Item>& items) {
  const int total = category.MarketCount + category.ExtraCount;
  const std::size_t noun_count = category.Nouns.size();
  const std::size_t adjective_count = std::size(kAdjectives);
  for (int i = 0; i < total; ++i) {
    // The first ids lie so far apart that, multiplied by 131, no two categories share a seed. The
    // ULL factor makes the product 64-bit.
    const std::uint64_t seed = category.FirstId * 131ULL + static_cast<std::uint64_t>(i);
    Item item;
    item.Id = category.FirstId + static_cast<std::uint32_t>(i) * category.IdStep;
    item.Kind = category.Kind;
    // Equipment cycles evenly through the six tiers. Other kinds draw from tiers 0 to 2 about 70%
    // of the time and from all six otherwise, so tiers 3 to 5 together make up roughly 15%.
    item.Tier = category.Kind == ItemKind::Equipment ? static_cast<std::uint8_t>(i % 6)
                                                     : static_cast<std::uint8_t>(Mix(seed + 7) % 100 < 70 ? Mix(seed) % 3 : Mix(seed) % 6);
    if (category.Kind == ItemKind::Trash) item.Tier = 0;
    // Items ten apart share a noun, and their adjective index moves by 71, which is 23 modulo 48.
    // As 23 and 48 have no common factor, a pair repeats only after 480 items, more than any
    // category holds. For Trash, item 0 is "Ashen Fang" and item 10 is "Yellowed Fang".
    const std::string_view adjective = kAdjectives[(i * 7 + i / static_cast<int>(noun_count)) % adjective_count];
    const std::string_view noun = category.Nouns[i % noun_count];
    item.Name = UniqueName(names, std::string(adjective) + " " + std::string(noun));
    const bool webp = Mix(seed + 3) % 9 == 0;
    item.IconPath = "new_icon/" + std::string(category.Folder) + "/" + IdText(item.Id, 8) + (webp ? ".webp" : ".png");
    item.BasePrice = BasePriceFor(category, item, seed);
    // Trash sells to vendors at its full base price, which RegionalPrice later returns unchanged.
    // Of the rest, about one in eight gets 0, and the others get a tenth of the base price but at
    // least 1.
    item.VendorPrice = category.Kind == ItemKind::Trash ? item.BasePrice
                       : Mix(seed + 11) % 8 == 0 ? 0
                                                  : std::max<std::uint64_t>(1, item.BasePrice / 10);
    item.TaxRule = TaxRuleFor(category.Kind, seed);
    item.Rare = (category.Kind == ItemKind::Special || category.Kind == ItemKind::Socket) && item.Tier >= 4;
    item.OnMarket = i < category.MarketCount;
    // The limit of 168 must match the gathering loop in AddSpots, which hands out exactly these
    // items.
    item.Gathered = category.Kind == ItemKind::Crafting && i < 168;
    // With 120 General items this selects indices 5, 46 and 87.
    item.NegativeSourcePrice = category.Kind == ItemKind::General && i % 41 == 5;
    item.EnhancedLevels = category.Kind == ItemKind::Equipment && i < 73 ? 3 : 0;
    if (item.Id == 821317) item.TaxRule = 0;  // The one market-priced item that is untaxed.
    items.push_back(std::move(item));
  }
}

// The pointers refer into the given vector, so it must not grow or be reordered while they are in
// use. Results keep the vector's order, which is ascending id once BuildWorld has sorted it.
std::vector<const Item*> OfKind(const std::vector<Item>& items, ItemKind kind) {
  std::vector<const Item*> result;
  for (const Item& item : items) {
    if (item.Kind == kind && item.OnMarket) result.push_back(&item);
  }
  return result;
}

// Each run of other characters becomes one hyphen, with none at either end: "Scholar's Lectern"
// gives "scholar-s-lectern".
std::string Slug(std::string_view name) {
  std::string slug;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') slug.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) slug.push_back(c);
    else if (!slug.empty() && slug.back() != '-') slug.push_back('-');
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

// The list length sets the number of grinding spots. AddSpots reads trash[i] without a bounds
// check, so there may be no more names than Trash items on the market.
constexpr std::string_view kGrindingNames[] = {
    "Gloomfang Hollow", "Saltmarsh Ruins", "Cinderveil Quarry", "Thornwick Barrows", "Ashgrove Camp",
    "Mirewatch Fen", "Brightspire Outpost", "Hollowmere Caves", "Duskridge Pass", "Emberfall Crater",
    "Stormholt Keep", "Wyrmrest Gorge", "Palecrest Shrine", "Rustwater Delta", "Sunken Vigil",
    "Verdant Maw", "Ironroot Mine", "Frostbarrow Peaks", "Lanternfell Woods", "Oldmoon Catacombs",
    "Sablecoast Wreck", "Glasswind Dunes", "Hearthless Manor", "Nightbloom Grotto"};
// Five damage types against six regions repeat a pairing only after 30 spots, so the 24 spots all
// differ in it.
constexpr std::string_view kDamageTypes[] = {"frontier", "sylvan", "human", "demiHuman", "monster"};
constexpr std::string_view kRegionsOfSpots[] = {"Lowlands", "Highlands", "Coast", "Desert", "Deepwood", "Underways"};

constexpr std::string_view kGatheringPlaces[] = {
    "Whispering Pines", "Redcliff", "Mistvale", "Stonebrook", "Goldmeadow", "Blackwater",
    "Windmere", "Fernhollow", "Crowhill", "Silverrun", "Oakheart", "Dunmarch",
    "Brackenfield", "Larkspur Vale", "Cold Spring", "Amberfen"};
constexpr std::string_view kGatheringCategories[] = {"Meat", "Timber", "Sap", "Blood", "Herb", "Stone", "Tanning"};
// Runs parallel to kGatheringCategories: the same index picks both, so the two lists must keep the
// same length and order.
constexpr std::string_view kGatheringNouns[] = {"Hunting Grounds", "Logging Site", "Sap Grove", "Blood Marsh",
                                                "Herb Garden", "Quarry", "Tannery Camp"};

// Needs the items already sorted by id, because every pick below is by position within a kind.
// Spots store ids rather than pointers, so they stay valid when the world is moved.
void AddSpots(World& world) {
  const auto trash = OfKind(world.Items, ItemKind::Trash);
  const auto sockets = OfKind(world.Items, ItemKind::Socket);
  const auto equipment = OfKind(world.Items, ItemKind::Equipment);
  const auto specials = OfKind(world.Items, ItemKind::Special);
  const auto crafting = OfKind(world.Items, ItemKind::Crafting);
  for (std::size_t i = 0; i < std::size(kGrindingNames); ++i) {
    Spot spot;
    spot.Name = kGrindingNames[i];
    spot.Id = "grind-" + Slug(spot.Name);
    spot.Category = kRegionsOfSpots[i % std::size(kRegionsOfSpots)];
    spot.IconPath = "other/spots/" + Slug(spot.Name) + ".webp";
    spot.DamageType = kDamageTypes[i % std::size(kDamageTypes)];
    spot.ItemIds.push_back(trash[i]->Id);
    // With 40 Trash items only the first 16 spots get a second one, and each Trash item ends up at
    // exactly one spot.
    if (i + 24 < trash.size()) spot.ItemIds.push_back(trash[i + 24]->Id);
    spot.ItemIds.push_back(sockets[(i * 2) % sockets.size()]->Id);
    spot.ItemIds.push_back(sockets[(i * 2 + 1) % sockets.size()]->Id);
    spot.ItemIds.push_back(equipment[(i * 5) % equipment.size()]->Id);
    spot.ItemIds.push_back(specials[(i * 3) % specials.size()]->Id);
    // Positions 200 to 247 lie beyond the 168 gathered materials, so grinding and gathering spots
    // share no crafting item.
    spot.ItemIds.push_back(crafting[200 + i * 2]->Id);
    spot.ItemIds.push_back(crafting[201 + i * 2]->Id);
    world.GrindingSpots.push_back(std::move(spot));
  }
  for (std::size_t i = 0; i < 48; ++i) {
    Spot spot;
    const std::size_t category = i % std::size(kGatheringCategories);
    spot.Id = "velmora-life-" + std::to_string(1001 + i * 7);
    spot.Name = std::string(kGatheringPlaces[i % std::size(kGatheringPlaces)]) + " " +
                std::string(kGatheringNouns[category]);
    // The 16 places come round three times: spots 0 to 15 have the plain name, 16 to 31 are
    // "(Upper)" and 32 to 47 "(Deep)".
    if (i >= std::size(kGatheringPlaces)) spot.Name += i >= 32 ? " (Deep)" : " (Upper)";
    spot.Category = kGatheringCategories[category];
    spot.IconPath = "new_icon/09_gathering/" + Slug(spot.Category) + "_" + IdText(static_cast<std::uint32_t>(i + 1), 2) + ".png";
    for (std::size_t k = 0; k < 168; ++k) {
      // Puts material k at spots k % 48 and 7k % 48, so none is left out. Material 1 goes to spots
      // 1 and 7; for multiples of 8 both conditions name the same spot, and the "or" keeps it from
      // being listed twice.
      if (k % 48 == i || (k * 7) % 48 == i) spot.ItemIds.push_back(crafting[k]->Id);
    }
    world.GatheringSpots.push_back(std::move(spot));
  }
}

// Matches by prefix, so a numeral added by UniqueName does no harm. Nouns not named here, such as
// Stew or Tea, fall through to Food.
std::string_view BuffCategoryFor(std::string_view name) {
  const std::string_view noun = name.substr(name.find(' ') + 1);
  if (noun.starts_with("Elixir") || noun.starts_with("Tonic") || noun.starts_with("Salve") ||
      noun.starts_with("Cordial")) return "Elixir";
  if (noun.starts_with("Draught")) return "Draught";
  if (noun.starts_with("Perfume")) return "Perfume";
  return "Food";
}

std::uint64_t BuffDurationFor(std::string_view category, std::uint64_t seed) {
  if (category == "Food") return 5400;
  if (category == "Perfume") return 7200;
  if (category == "Draught") return 3600;
  // Only Elixir gets here; the seed splits it between half an hour and a quarter.
  return Mix(seed) % 2 == 0 ? 1800 : 900;
}

Buff NamedBuff(std::string id, std::string name, std::string category, std::uint64_t duration) {
  Buff buff;
  buff.Id = std::move(id);
  buff.Name = std::move(name);
  buff.Category = std::move(category);
  buff.DurationSeconds = duration;
  // Reads buff.Id because the id parameter has already been moved from.
  buff.IconPath = "other/buffs/" + buff.Id + ".webp";
  return buff;
}

// The separate flag tells a real cost of 0, as the seasonal events have, from a buff without a
// fixed cost.
Buff FixedBuff(Buff buff, std::uint64_t cost, std::string source) {
  buff.HasFixedCost = true;
  buff.FixedCost = cost;
  buff.Source = std::move(source);
  buff.UpdatedAt = "2026-10-30T00:00:00.000000+00:00";
  return buff;
}

// Leaves HasFixedCost alone, so a fallback price is not mistaken for a fixed one.
Buff FallbackBuff(Buff buff, std::uint64_t price, std::string region) {
  buff.FallbackPrice = price;
  buff.FallbackRegion = std::move(region);
  buff.Source = "Quartermaster ledger";
  buff.UpdatedAt = "2026-10-29T18:30:00.000000+00:00";
  return buff;
}

// Consumable buffs come first and refer to their market item; the hand-written ones after them
// carry a fixed cost, a fallback price or neither. The loop takes the first 224 consumables by id,
// so the remaining ones have no buff.
void AddBuffs(World& world) {
  const auto consumables = OfKind(world.Items, ItemKind::Consumable);
  for (std::size_t i = 0; i < 224; ++i) {
    const Item& item = *consumables[i];
    Buff buff;
    buff.Name = item.Name;
    buff.Id = "consumable-" + Slug(item.Name);
    buff.Category = BuffCategoryFor(item.Name);
    // Four neighbouring positions share a group number, but only elixirs join: positions 0 and 3
    // form "elixir-0", while 1 and 2 stay ungrouped.
    if (buff.Category == "Elixir" && i < 120) buff.Group = "elixir-" + std::to_string(i / 4);
    buff.IconPath = item.IconPath;
    buff.DurationSeconds = BuffDurationFor(buff.Category, item.Id);
    // Nouns repeat every ten items, so position 3 always falls on a Tonic.
    if (i % 10 == 3) buff.Uses = 5;
    buff.MarketItemId = item.Id;
    buff.Source = "Central market";
    world.Buffs.push_back(std::move(buff));
  }

  Buff surge50 = FixedBuff(NamedBuff("event-hot-time-50", "Festival Drop Surge (+50%)", "Event", 3600), 0, "Seasonal event");
  // Both surge strengths carry the same group, tying them together as variants of one event.
  surge50.Group = "event-hot-time";
  surge50.Rate = "0.5";
  Buff surge100 = FixedBuff(NamedBuff("event-hot-time-100", "Festival Drop Surge (+100%)", "Event", 3600), 0, "Seasonal event");
  surge100.Group = "event-hot-time";
  surge100.Rate = "1";
  Buff warden = FixedBuff(NamedBuff("velsorn-46", "Dawnland Warden's Boon", "Territory", 5400), 0, "Territory reward");
  warden.Amount = "2";
  world.Buffs.push_back(std::move(surge50));
  world.Buffs.push_back(std::move(surge100));
  world.Buffs.push_back(std::move(warden));
  world.Buffs.push_back(FixedBuff(NamedBuff("velsorn-30", "Velsorn Castle Blessing", "Territory", 86400), 1'500'000, "Castle steward"));
  world.Buffs.push_back(FallbackBuff(NamedBuff("velsorn-36", "Velsorn Crest of Plenty", "Territory", 3600), 2'750'000, "EU"));
  world.Buffs.push_back(FallbackBuff(NamedBuff("velsorn-37", "Old Moon Token", "Territory", 1800), 640'000, "NA"));
  // The one buff here with no price, source or update time at all.
  world.Buffs.push_back(NamedBuff("velsorn-38", "Nightfall Vigil", "Territory", 1800));

  constexpr std::string_view kFurniture[] = {"Hearthstone Brazier", "Scholar's Lectern", "Gilded Trophy Rack",
                                             "Moonlit Fountain", "Oakheart Workbench", "Harvest Altar",
                                             "Cartographer's Table", "Ironwood Armory", "Songbird Cage",
                                             "Lantern of Vigil"};
  for (std::size_t i = 0; i < std::size(kFurniture); ++i) {
    // Durations cycle through one to four hours, and costs rise from 300,000 to 8,130,000. The
    // first five entries are Furniture; the other five are Villa and share the "villa" group.
    Buff buff = FixedBuff(NamedBuff("villa-" + Slug(kFurniture[i]), std::string(kFurniture[i]),
                                    i < 5 ? "Furniture" : "Villa", 3600 * (1 + i % 4)),
                          300'000 + i * 870'000, "Vendor price");
    if (i % 3 == 0) buff.Uses = 10;
    buff.Group = i >= 5 ? "villa" : "";
    world.Buffs.push_back(std::move(buff));
  }
  constexpr const char* kFallbackRegions[] = {"EU", "KR", "JP", "TW", "ASIA", "SA", "MENA", "RU"};
  for (std::size_t i = 0; i < std::size(kFallbackRegions); ++i) {
    // Steps through adjectives 2, 7 and so on up to 37; a longer region list must keep this index
    // below 48.
    const std::string name = std::string(kAdjectives[i * 5 + 2]) + " Guild Ration";
    world.Buffs.push_back(FallbackBuff(NamedBuff("guild-ration-" + std::to_string(i + 1), name, "Food", 5400),
                                       45'000 + i * 3'250, kFallbackRegions[i]));
  }
}

}  // namespace

// The order matters: sorting moves items, so it must finish before AddSpots and AddBuffs take
// pointers and positions. Ids are unique, so the sort has one possible result, and with no outside
// input every call builds the same world.
World BuildWorld() {
  World world;
  std::set<std::string> names;
  for (const Category& category : kCategories) AddCategory(category, names, world.Items);
  std::sort(world.Items.begin(), world.Items.end(), [](const Item& a, const Item& b) { return a.Id < b.Id; });
  AddSpots(world);
  AddBuffs(world);
  return world;
}

// The region index must be 0 to 8 and sub_key must not be negative; neither is checked. The price
// grows with the square of sub_key + 1, so sub_key 3 costs 16 times the base. Trash costs the same
// in every region.
std::uint64_t RegionalPrice(const Item& item, int region_index, int sub_key) {
  // Factors are in thousandths, with region 0 as the reference.
  static constexpr std::uint64_t kFactors[] = {1000, 1040, 930, 1110, 970, 890, 840, 910, 1070};
  if (item.Kind == ItemKind::Trash) return item.VendorPrice;
  const std::uint64_t level = static_cast<std::uint64_t>(sub_key) + 1;
  const std::uint64_t base = item.BasePrice * level * level;
  // Gives 970 to 1030 thousandths, a spread of 3% either way that is fixed for each item, region
  // and sub_key. A base of 10,000 in region 1 becomes 10,400, and a jitter of 985 then makes it
  // 10,244.
  const std::uint64_t jitter = 970 + Mix(item.Id * 31ULL + region_index * 7ULL + sub_key) % 61;
  // Equipment reaches 1.9e9 x 16: well inside 64 bits after the two factors.
  return std::max<std::uint64_t>(1, base * kFactors[region_index] / 1000 * jitter / 1000);
}

// The date is fixed and only the time of day follows the seed, with a different offset for each
// field so they vary independently. The result is always 32 characters, which fits the buffer.
std::string SnapshotTime(std::uint64_t seed) {
  char text[40];
  std::snprintf(text, sizeof text, "2026-10-31T%02u:%02u:%02u.%06u+00:00",
                static_cast<unsigned>(Pick(seed, 0, 23)), static_cast<unsigned>(Pick(seed + 1, 0, 59)),
                static_cast<unsigned>(Pick(seed + 2, 0, 59)), static_cast<unsigned>(Pick(seed + 3, 0, 999'999)));
  return text;
}

}  // namespace Tools::WorldModel
