// SpotRulesTests: the spot picker's list, heading images and drag threshold.

import { test } from "node:test";
import assert from "node:assert/strict";

import { dragBegins, headingImage, kAutoSpot, spotEntries } from "../../Source/SpotRules.mjs";

const spot = (Id, Name, Category, Activity, extra = {}) => ({ Id, Name, Category, Activity, ...extra });
const spots = [
  spot("quarry", "Sunken Quarry", "Ruins", "grinding"), spot("coast", "Pearl Coast", "Fishing", "gathering"),
  spot("keep", "Old Keep", "Castle", "grinding"), spot("grove", "Grove", "AUTOMATON", "gathering"),
];
const names = (entries) => entries.map((entry) => entry.Name);

test("the list: the activity's spots in catalogue order, Auto first for grinding, searched over name and category", () => {
  const rows = [
    ["grinding", "", ["Auto", "Sunken Quarry", "Old Keep"]],
    ["gathering", "", ["Pearl Coast", "Grove"]],
    ["grinding", "  QUARRY ", ["Sunken Quarry"]],
    ["grinding", "castle", ["Old Keep"]],
    ["grinding", "keep castle", ["Old Keep"]],
    ["grinding", "au", ["Auto"]],
    ["gathering", "auto", ["Grove"]],
    ["grinding", "quarry ruins", ["Sunken Quarry"]],
    ["grinding", "nothing", []],
  ];
  for (const [activity, search, expected] of rows) {
    assert.deepEqual(names(spotEntries(spots, activity, search)), expected, `${activity} "${search}"`);
  }
  assert.deepEqual(spotEntries(undefined, "gathering", ""), []);
});

test("headings: Reset for Auto, the icon, the damage type's image, Diamond for another type, else none", () => {
  const url = (key) => `venk-icon://localhost/${key}`;
  const none = () => "";
  assert.equal(headingImage(kAutoSpot, url), "Assets/images/Reset.svg");
  assert.equal(headingImage({ IconKey: "a.png", MonsterDamageType: "human" }, url), "venk-icon://localhost/a.png");
  assert.equal(headingImage({ IconKey: "a.png", MonsterDamageType: "human" }, none), "Assets/images/Human.png");
  assert.equal(headingImage({ MonsterDamageType: "demiHuman" }, url), "Assets/images/DemiHuman.png");
  assert.equal(headingImage({ MonsterDamageType: "spectral" }, url), "Assets/images/Diamond.png");
  assert.equal(headingImage({ MonsterDamageType: "toString" }, url), "Assets/images/Diamond.png");
  assert.equal(headingImage({ MonsterDamageType: null }, url), null);
});

test("a drag begins at 6 px across and more across than down", () => {
  const rows = [[5, 0, false], [6, 0, true], [-6, 2, true], [6, 6, false], [6, -7, false], [40, 3, true], [0, 40, false]];
  for (const [dx, dy, begins] of rows) assert.equal(dragBegins(dx, dy), begins, `${dx} ${dy}`);
});
