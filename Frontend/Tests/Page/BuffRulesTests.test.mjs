// BuffRulesTests: cost labels, hourly costs, dialogs, selection and icons.

import { test } from "node:test";
import assert from "node:assert/strict";

import { buffIcon, buffRows, costLabel, dialogOf, dropFigure, dropSummary, hourlyCostText, matchesSearch,
  selectedCount, toggleSelection } from "../../Source/BuffRules.mjs";

const buff = (fields) => ({ Id: "b", Name: "Buff", Category: "food", Group: null, IconKey: null,
  DurationMilliseconds: null, CostPerUse: null, ChargeDenominator: 1, Rate: null, Amount: null, ...fields });

test("cost labels and hourly costs", () => {
  const rows = [
    [{ DurationMilliseconds: "7200000", CostPerUse: "1000000", ChargeDenominator: 2 }, "120 min | 500K", "Hourly Cost: 250K silver"],
    [{ DurationMilliseconds: "5400000", CostPerUse: "2500000" }, "90 min | 2.5M", "Hourly Cost: 1.7M silver"],
    [{ DurationMilliseconds: "86400000" }, "1 day", "Hourly Cost: 0 silver"],
    [{ DurationMilliseconds: "45000", CostPerUse: "0" }, "45 sec", "Hourly Cost: 0 silver"],
    [{ DurationMilliseconds: "172800000", CostPerUse: "100" }, "2 day | 100", "Hourly Cost: 2 silver"],
    [{ DurationMilliseconds: "90000000", CostPerUse: "100" }, "1,500 min | 100", "Hourly Cost: 4 silver"],
    [{ CostPerUse: "1500" }, "1.5K", "Hourly Cost: 0 silver"],
    [{ DurationMilliseconds: "0", CostPerUse: "10" }, "10", "Hourly Cost: 0 silver"],
  ];
  for (const [fields, label, hourly] of rows) {
    assert.equal(costLabel(buff(fields)), label, JSON.stringify(fields));
    assert.equal(hourlyCostText([buff(fields)]), hourly, JSON.stringify(fields));
  }
  assert.equal(hourlyCostText([buff({ DurationMilliseconds: "3600000", CostPerUse: "1" }),
    buff({ DurationMilliseconds: "7200000", CostPerUse: "1" })]), "Hourly Cost: 2 silver");
});

test("drop buffs and saved velsorn buffs go to the drop dialog", () => {
  const rows = [
    [{ Rate: 12.5 }, "drop"], [{ Amount: 1 }, "drop"], [{ Rate: 0, Amount: 0 }, "grinding"],
    [{ Id: "velsorn-30", Category: "Saved Buffs" }, "drop"], [{ Id: "velsorn-30", Category: "food" }, "grinding"],
    [{ Id: "elixir", Category: "Saved Buffs" }, "grinding"],
  ];
  for (const [fields, dialog] of rows) assert.equal(dialogOf(buff(fields)), dialog, JSON.stringify(fields));
  assert.equal(dropSummary([buff({ Rate: 12.25 }), buff({ Rate: 10, Amount: 5.05 })]), "Drop Rate: +22.3% | Drop Amount: +5.1%");
  assert.deepEqual([dropFigure(buff({ Rate: 12.25 })), dropFigure(buff({ Amount: 50 }))], ["12.3%", "50%"]);
});

test("a selected buff missing from the catalogue is a saved buff, listed once", () => {
  const rows = buffRows([buff({ Id: "a" })], [buff({ Id: "a" }), buff({ Id: "velsorn-30", Category: "event" })]);
  assert.deepEqual(rows.map((row) => [row.Id, row.Category]), [["a", "food"], ["velsorn-30", "Saved Buffs"]]);
  assert.equal(dialogOf(rows[1]), "drop");
  const byId = new Map(rows.map((row) => [row.Id, row]));
  assert.equal(selectedCount(["a", "a", "velsorn-30", "gone"], byId, "grinding"), 1);
  assert.equal(selectedCount(["a", "velsorn-30"], byId, "drop"), 1);
});

test("a click replaces the selected buff of the same group, or removes a selected one", () => {
  const rows = [buff({ Id: "x", Group: "3" }), buff({ Id: "y", Group: "3" }), buff({ Id: "z", Group: "1" }),
    buff({ Id: "n" }), buff({ Id: "m" })];
  const byId = new Map(rows.map((row) => [row.Id, row]));
  assert.deepEqual(toggleSelection(["x", "z"], byId.get("y"), byId), ["z", "y"]);
  assert.deepEqual(toggleSelection(["x", "z"], byId.get("x"), byId), ["z"]);
  assert.deepEqual(toggleSelection(["n"], byId.get("m"), byId), ["n", "m"]);
});

test("search looks in the name and category, trimmed and without case", () => {
  const item = buff({ Name: "Elixir of Might", Category: "Elixirs" });
  for (const [search, found] of [["  MIGHT ", true], ["might elixirs", true], ["food", false], ["", true]])
    assert.equal(matchesSearch(item, search), found, search);
});

test("buff icons: local images first for events, the catalogue icon, the local image, the diamond", () => {
  const url = (key) => `venk-icon://localhost/${key}`;
  const rows = [
    [{ Id: "event-hot-time-50", IconKey: "k.png" }, "Assets/images/buffs/DropEvent50.png", "Assets/images/buffs/DropEvent50.png"],
    [{ Id: "velsorn-30", IconKey: "k.png" }, "venk-icon://localhost/k.png", "Assets/images/buffs/castle.svg"],
    [{ Id: "velsorn-30" }, "Assets/images/buffs/castle.svg", "Assets/images/buffs/castle.svg"],
    [{ Id: "elixir", IconKey: "k.png" }, "venk-icon://localhost/k.png", "Assets/images/Diamond.png"],
    [{ Id: "elixir" }, "Assets/images/Diamond.png", "Assets/images/Diamond.png"],
  ];
  for (const [fields, source, fallback] of rows) assert.deepEqual(buffIcon(buff(fields), url), { source, fallback });
  assert.deepEqual(buffIcon(buff({ Id: "elixir", IconKey: "k.png" }), () => ""),
    { source: "Assets/images/Diamond.png", fallback: "Assets/images/Diamond.png" });
});
