// ReportRulesTests: the session report's heights, texts, portrait and symbol.

import { test } from "node:test";
import assert from "node:assert/strict";

import { kClasses } from "../../Source/ClassTable.mjs";
import { classPortrait, classSymbol, classText, playerText, reportHeights, zoneText } from "../../Source/ReportRules.mjs";

test("heights: rows of 8 items, 2 to 8 rows, with the buffs and the graph added", () => {
  const rows = [
    [0, false, false, { report: 535, loot: 148, graph: 0 }],
    [16, false, false, { report: 535, loot: 148, graph: 0 }],
    [17, false, false, { report: 595, loot: 208, graph: 0 }],
    [17, true, true, { report: 950, loot: 208, graph: 180 }],
    [16, true, true, { report: 890, loot: 148, graph: 180 }],
    [25, false, true, { report: 835, loot: 268, graph: 180 }],
    [64, true, true, { report: 1250, loot: 508, graph: 180 }],
    [4096, true, false, { report: 1070, loot: 508, graph: 0 }],
  ];
  for (const [count, buffs, graph, heights] of rows) {
    assert.deepEqual(reportHeights(count, buffs, graph), heights, `${count} ${buffs} ${graph}`);
  }
});

test("the portrait is the class table's; a class outside it has none", () => {
  assert.equal(classPortrait("Archer"), "Assets/images/classes/portraits/Profile_01.png");
  assert.equal(classPortrait("Agent"), "Assets/images/classes/portraits/Profile_33.png");
  assert.equal(classPortrait("Mage"), null);
  assert.equal(classPortrait(""), null);
  assert.equal(new Set(kClasses.map((entry) => classPortrait(entry.Name))).size, 32);
});

test("the symbol: the class's own whatever the form, else Awaken for Awakening, else Heritage", () => {
  const forms = "Assets/images/classes/forms/";
  const rows = [
    ["Archer", "Awakening", "Opening.png"], ["Archer", "", "Opening.png"], ["Minstrel", "Heritage", "Talent.png"],
    ["Seraph", "Solemn", "PDKL.png"], ["Warrior", "Awakening", "Awaken.png"], ["Warrior", "Heritage", "Heritage.png"],
    ["Warrior", "Ascension", "Heritage.png"], ["Mage", "Awakening", "Awaken.png"], ["Warrior", "", null],
    ["", "", null], ["Warrior", null, null],
  ];
  for (const [name, form, file] of rows) {
    assert.equal(classSymbol(name, form), file === null ? null : forms + file, `${name} ${form}`);
  }
});

test("the sheet's texts: level and name, class, and the zone by activity", () => {
  assert.equal(playerText(62, "Venk"), "Lv.62 Venk");
  assert.equal(playerText(null, "Venk"), "Venk");
  assert.equal(playerText(undefined, ""), "Unnamed profile");
  assert.equal(playerText(0, ""), "Lv.0 Unnamed profile");
  assert.equal(classText(""), "Class not selected");
  assert.equal(classText("Sage"), "Sage");
  assert.equal(zoneText("gathering", "Coast"), "Gathering Spot: Coast");
  assert.equal(zoneText("grinding", "Quarry"), "Monster Zone: Quarry");
});
