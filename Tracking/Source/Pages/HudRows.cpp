// HudRows: the HUD's choice of loot rows.

#include "Tracking/Source/Pages/HudRows.hpp"

#include "Tracking/Source/Json/DecimalReading.hpp"

#include <algorithm>
#include <optional>

namespace Tracking::HudRows {
namespace {

using PageRecords::LootRow;

// A row's two sort readings, taken once.
struct RowKey {
  const LootRow* Row;
  std::optional<unsigned __int128> Gross;  // Absent: no gross, ranks below any gross.
  uint64_t Quantity;                       // Unreadable text counts as 0.
};

RowKey KeyOf(const LootRow& row) {
  std::optional<unsigned __int128> gross;
  if (row.Gross) gross = DecimalReading::ReadUnsigned128(*row.Gross);
  return RowKey{&row, gross, DecimalReading::ReadUnsigned64(row.Quantity).value_or(0)};
}

// Larger gross first; rows without gross after all others; then smaller id.
bool GrossBefore(const RowKey& a, const RowKey& b) {
  if (a.Gross.has_value() != b.Gross.has_value()) return a.Gross.has_value();
  if (a.Gross && *a.Gross != *b.Gross) return *a.Gross > *b.Gross;
  return a.Row->ItemId < b.Row->ItemId;
}

// Trash rows only; larger quantity first, then smaller id.
bool QuantityBefore(const RowKey& a, const RowKey& b) {
  if (a.Quantity != b.Quantity) return a.Quantity > b.Quantity;
  return a.Row->ItemId < b.Row->ItemId;
}

std::optional<RowKey> FindLead(const std::vector<RowKey>& keys, bool gathering) {
  std::optional<RowKey> lead;
  for (const RowKey& key : keys) {
    if (!gathering && !key.Row->Trash) continue;
    const bool better = !lead || (gathering ? GrossBefore(key, *lead) : QuantityBefore(key, *lead));
    if (better) lead = key;
  }
  return lead;
}

// The lead and the seven best others, from the rows' sort readings. The
// others are the best of all rows with the lead left out, so the eight best
// of all, sorted, hold them: no copy of the rest is needed.
std::vector<LootRow> ChooseFromKeys(std::vector<RowKey> keys, std::string_view activity) {
  const std::optional<RowKey> lead = FindLead(keys, activity == "gathering");
  const size_t wanted = std::min(keys.size() - (lead ? 1 : 0), kMaxHudRows - 1);
  const size_t sorted = std::min(keys.size(), wanted + 1);
  std::partial_sort(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(sorted), keys.end(), GrossBefore);

  std::vector<LootRow> chosen;
  chosen.reserve(wanted + 1);
  if (lead) chosen.push_back(*lead->Row);
  for (size_t i = 0; i < sorted && chosen.size() < wanted + (lead ? 1 : 0); ++i) {
    if (!lead || keys[i].Row->ItemId != lead->Row->ItemId) chosen.push_back(*keys[i].Row);
  }
  return chosen;
}

bool PairsWithRows(const std::vector<LootRow>& rows, std::span<const PageRecords::LootRowNumbers> numbers) {
  return rows.size() == numbers.size() &&
         std::equal(rows.begin(), rows.end(), numbers.begin(),
                    [](const LootRow& row, const auto& row_numbers) { return row.ItemId == row_numbers.ItemId; });
}

}  // namespace

std::vector<LootRow> ChooseHudLootRows(const std::vector<LootRow>& rows, std::string_view activity) {
  std::vector<RowKey> keys;
  keys.reserve(rows.size());
  for (const LootRow& row : rows) keys.push_back(KeyOf(row));
  return ChooseFromKeys(std::move(keys), activity);
}

std::vector<LootRow> ChooseHudLootRows(const std::vector<LootRow>& rows,
                                       std::span<const PageRecords::LootRowNumbers> numbers,
                                       std::string_view activity) {
  if (!PairsWithRows(rows, numbers)) return ChooseHudLootRows(rows, activity);
  std::vector<RowKey> keys;
  keys.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keys.push_back(RowKey{&rows[i], numbers[i].Gross, numbers[i].Quantity});
  return ChooseFromKeys(std::move(keys), activity);
}

}  // namespace Tracking::HudRows
