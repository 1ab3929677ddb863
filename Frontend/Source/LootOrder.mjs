// LootOrder: the order every loot list shows: trash rows first, then the
// higher tier (absent as 0), then the higher quantity (exact), then the lower
// item id. Pure; node imports it without a DOM.

import { exact } from "./Formatting.mjs";

const tierOf = (row) => (Number.isInteger(row?.Tier) ? row.Tier : 0);

export function compareLoot(a, b) {
  if (Boolean(a.Trash) !== Boolean(b.Trash)) return a.Trash ? -1 : 1;
  if (tierOf(a) !== tierOf(b)) return tierOf(b) - tierOf(a);
  const quantityA = exact(a.Quantity);
  const quantityB = exact(b.Quantity);
  if (quantityA !== quantityB) return quantityA > quantityB ? -1 : 1;
  return a.ItemId - b.ItemId;
}

// A sorted copy; the rows themselves are shared.
export function lootOrder(rows) {
  return Array.isArray(rows) ? rows.slice().sort(compareLoot) : [];
}

export { tierOf };
