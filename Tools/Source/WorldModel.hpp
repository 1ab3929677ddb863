#pragma once
// The invented game world that the build ships as sample data: items of every
// tier and category, grinding and gathering spots, buffs, and per-region
// prices. Everything is derived from fixed seeds, so every build produces the
// same bytes. Build-time only; single thread.

#include <cstdint>
#include <string>
#include <vector>

namespace Tools::WorldModel {

// Item kinds as the tooltip table numbers them; 17 marks vendor trash.
enum class ItemKind : std::uint8_t {
  General = 0, Equipment = 1, Consumable = 2, HoldingTool = 3, Installable = 4, Socket = 5,
  Cannonball = 6, License = 7, Crafting = 8, EnterArea = 9, Special = 10, Trash = 17,
};

struct Item {
  std::uint32_t Id = 0;
  std::string Name;
  ItemKind Kind = ItemKind::General;
  std::uint8_t Tier = 0;          // 0 to 5.
  std::string IconPath;           // Below "new_icon/".
  std::uint64_t BasePrice = 0;    // Silver at factor 1,000 (before the region's factor).
  std::uint64_t VendorPrice = 0;
  int TaxRule = 1;                // 0 untaxed, 1 market, 2 reference.
  bool Rare = false;
  bool OnMarket = true;           // Listed in the regional market snapshots.
  bool Gathered = false;          // Listed in the gathering-items document.
  bool NegativeSourcePrice = false;
  int EnhancedLevels = 0;         // Extra market rows at sub-keys 1 to this.
};

struct Spot {
  std::string Id;
  std::string Name;
  std::string Category;
  std::string IconPath;
  std::string DamageType;  // Grinding spots only.
  std::vector<std::uint32_t> ItemIds;
};

struct Buff {
  std::string Id;
  std::string Name;
  std::string Category;
  std::string Group;          // Empty: no group.
  std::string IconPath;
  std::uint64_t DurationSeconds = 0;  // 0: none.
  std::uint32_t Uses = 0;             // 0: not written.
  bool HasFixedCost = false;
  std::uint64_t FixedCost = 0;
  std::uint32_t MarketItemId = 0;     // 0: none.
  std::uint64_t FallbackPrice = 0;    // With FallbackRegion.
  std::string FallbackRegion;         // Empty: no fallback cost.
  std::string Source;
  std::string UpdatedAt;              // Empty: not written.
  std::string Rate;                   // JSON number text, empty: none.
  std::string Amount;
};

struct World {
  std::vector<Item> Items;  // Ascending by id.
  std::vector<Spot> GrindingSpots;
  std::vector<Spot> GatheringSpots;
  std::vector<Buff> Buffs;
};

// The regions in their visiting order.
inline constexpr const char* kRegions[] = {"NA", "EU", "KR", "JP", "TW", "ASIA", "SA", "MENA", "RU"};

World BuildWorld();

// The price of an item in a region (permille factor and a per-item jitter).
std::uint64_t RegionalPrice(const Item& item, int region_index, int sub_key);

// A deterministic instant on the snapshot day, 2026-10-31, in the cache form
// with six fraction digits and the offset +00:00.
std::string SnapshotTime(std::uint64_t seed);

}  // namespace Tools::WorldModel
