// LootOrder: the order every loot list shows: trash rows first, then the
// higher tier (absent as 0), then the higher quantity (exact), then the lower
// item id. Pure; node imports it without a DOM.

const tierOf = (row) => (Number.isInteger(row?.Tier) ? row.Tier : 0);

// Quantities are decimal texts without leading zeros: the longer is larger,
// and texts of one length order as numbers. Anything else counts as 0.
const quantityOf = (row) => (typeof row.Quantity === "string" && /^(0|[1-9][0-9]*)$/.test(row.Quantity) ? row.Quantity : "0");

function compareKeys(a, b) {
  if (a.trash !== b.trash) return a.trash ? -1 : 1;
  if (a.tier !== b.tier) return b.tier - a.tier;
  if (a.quantity.length !== b.quantity.length) return b.quantity.length - a.quantity.length;
  if (a.quantity !== b.quantity) return a.quantity > b.quantity ? -1 : 1;
  return a.id - b.id;
}

const keyOf = (row) => ({ row, trash: Boolean(row.Trash), tier: tierOf(row), quantity: quantityOf(row), id: row.ItemId });

export function compareLoot(a, b) {
  return compareKeys(keyOf(a), keyOf(b));
}

// A sorted copy; the rows themselves are shared. Each row's key is read once.
export function lootOrder(rows) {
  return Array.isArray(rows) ? rows.map(keyOf).sort(compareKeys).map((key) => key.row) : [];
}

export { tierOf };
