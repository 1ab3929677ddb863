// ViewRulesTests: the views' own rules that need no DOM: the sound cue, the
// editor's price placeholder and the history list's search and order.

import { test } from "node:test";
import assert from "node:assert/strict";

import { historyRows } from "../../Source/HistoryView.mjs";
import { pricePlaceholder } from "../../Source/LootEditor.mjs";
import { cuePlays } from "../../Source/SessionView.mjs";

test("the cue plays between known phases when one is Running and neither Recovering", () => {
  const rows = [
    [null, "Running", false], ["Idle", "Running", true], ["Running", "Paused", true], ["Paused", "Running", true],
    ["Running", "Idle", true], ["Running", "Recovering", false], ["Recovering", "Running", false],
    ["Paused", "Idle", false], ["Running", "Running", false], ["Idle", "Paused", false],
  ];
  for (const [previous, phase, plays] of rows) assert.equal(cuePlays(previous, phase), plays, `${previous} ${phase}`);
});

test("the unit-price placeholder: the session default, else the price without an override", () => {
  const rows = [
    [{ DefaultUnitPrice: "1200000", UnitPrice: "250", HasPriceOverride: true }, "1,200,000"],
    [{ DefaultUnitPrice: null, UnitPrice: "250", HasPriceOverride: false }, "250"],
    [{ DefaultUnitPrice: null, UnitPrice: "250", HasPriceOverride: true }, "Price unavailable"],
    [{ DefaultUnitPrice: null, UnitPrice: null, HasPriceOverride: false }, "Price unavailable"],
    [null, "Price unavailable"],
  ];
  for (const [row, text] of rows) assert.equal(pricePlaceholder(row), text, JSON.stringify(row));
});

test("history search trims and ignores case; Ascending reverses", () => {
  const history = [{ Id: "a", ZoneName: "Sunken Quarry" }, { Id: "b", ZoneName: "Ridge" },
    { Id: "c", ZoneName: "Old QUARRY" }];
  const rows = [
    ["", "Descending", ["a", "b", "c"]], ["  quarry ", "Descending", ["a", "c"]], ["QUARRY", "Ascending", ["c", "a"]],
    ["", "Ascending", ["c", "b", "a"]], ["nowhere", "Descending", []],
  ];
  for (const [search, sort, ids] of rows)
    assert.deepEqual(historyRows(history, search, sort).map((row) => row.Id), ids, `${search} ${sort}`);
  assert.deepEqual(history.map((row) => row.Id), ["a", "b", "c"]);
});
