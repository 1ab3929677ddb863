// LootOrderTests: trash first, then tier, then exact quantity, then item id.

import { test } from "node:test";
import assert from "node:assert/strict";

import { lootOrder } from "../../Source/LootOrder.mjs";

test("loot order: trash, higher tier (absent as 0), higher exact quantity, lower item id", () => {
  const rows = [
    { ItemId: 1, Quantity: "1", Tier: 5 },
    { ItemId: 2, Quantity: "9999999999999999999", Tier: 0 },
    { ItemId: 3, Quantity: "10000000000000000000" },
    { ItemId: 4, Quantity: "1", Trash: true },
    { ItemId: 5, Quantity: "2", Tier: 5 },
    { ItemId: 6, Quantity: "2", Tier: 5 },
    { ItemId: 7, Quantity: "1", Trash: true, Tier: 2 },
  ];
  assert.deepEqual(lootOrder(rows).map((row) => row.ItemId), [7, 4, 5, 6, 1, 3, 2]);
  assert.deepEqual(rows.map((row) => row.ItemId), [1, 2, 3, 4, 5, 6, 7]);
  assert.deepEqual(lootOrder(undefined), []);
});
