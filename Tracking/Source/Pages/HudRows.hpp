#pragma once
// HudRows: picks the at most 8 loot rows the HUD overlay shows from the rows
// of a tracker snapshot. Pure; any thread.

#include "Tracking/Source/Pages/PageRecords.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace Tracking::HudRows {

inline constexpr size_t kMaxHudRows = 8;

// The lead row first (for "gathering" the row of largest gross, otherwise the
// trash row of largest quantity; ties to the smaller item id), then the other
// rows by gross, largest first, rows without a gross last, ties by item id;
// at most 8 rows in all. `activity` is compared byte for byte.
std::vector<PageRecords::LootRow> ChooseHudLootRows(const std::vector<PageRecords::LootRow>& rows,
                                                     std::string_view activity);

// The same choice, ranked by the numbers the rows were written from:
// `numbers[i]` belongs to `rows[i]`. Numbers that do not pair with the rows,
// by count or item id, are not used: the rows' texts are read instead.
std::vector<PageRecords::LootRow> ChooseHudLootRows(const std::vector<PageRecords::LootRow>& rows,
                                                     std::span<const PageRecords::LootRowNumbers> numbers,
                                                     std::string_view activity);

}  // namespace Tracking::HudRows
