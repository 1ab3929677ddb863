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

}  // namespace

std::vector<LootRow> ChooseHudLootRows(const std::vector<LootRow>& rows, std::string_view activity) {
  std::vector<RowKey> keys;
  keys.reserve(rows.size());
  for (const LootRow& row : rows) keys.push_back(KeyOf(row));

  const std::optional<RowKey> lead = FindLead(keys, activity == "gathering");
  std::vector<RowKey> others;
  others.reserve(keys.size());
  for (const RowKey& key : keys) {
    if (!lead || key.Row->ItemId != lead->Row->ItemId) others.push_back(key);
  }
  const size_t wanted = std::min(others.size(), kMaxHudRows - 1);
  std::partial_sort(others.begin(), others.begin() + static_cast<ptrdiff_t>(wanted), others.end(),
                    GrossBefore);

  std::vector<LootRow> chosen;
  chosen.reserve(wanted + 1);
  if (lead) chosen.push_back(*lead->Row);
  for (size_t i = 0; i < wanted; ++i) chosen.push_back(*others[i].Row);
  return chosen;
}

}  // namespace Tracking::HudRows
