// HudRulesTests: the HUD's short rate, slot order, efficiency arrow and the
// silver graph's points, range, ticks, plot area and label.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  efficiency, graphLabel, graphPoints, graphRange, graphTicks, hudSlots, plotArea, rateTooltip, shortRate,
  tierOverlay, timeScale,
} from "../../Source/HudRules.mjs";

test("the short rate: units rounded half up exactly, a true minus, exponents from 10^15", () => {
  const rows = [
    ["0", "0"], ["999", "999"], ["-999", "−999"], ["1000", "1.0k"], ["1950", "2.0k"], ["1949", "1.9k"],
    ["-2500", "−2.5k"], ["999950", "1000.0k"], ["999949", "999.9k"], ["1000000", "1.00M"], ["1234567", "1.23M"],
    ["1235000", "1.24M"], ["999999999", "1000.00M"], ["1000000000", "1.00B"], ["2500000000000", "2.50T"],
    ["999999999999999", "1000.00T"], ["1000000000000000", "1.00e+15"], ["-1000000000000000", "−1.00e+15"],
    ["1995000000000000", "2.00e+15"], ["9995000000000000", "1.00e+16"],
    ["340282366920938463463374607431768211455", "3.40e+38"],
    [1950, "2.0k"], [null, "—"], [undefined, "—"], ["x", "—"], ["1.5", "—"], ["", "—"], [1.5, "—"], [true, "—"],
  ];
  for (const [value, text] of rows) assert.equal(shortRate(value), text, String(value));
});

test("the efficiency arrow: flat inside a 0.05 % band and without both rates", () => {
  const rows = [
    ["10005", "10000", "flat", "Trash loot efficiency equal to session average"],
    ["9995", "10000", "flat", "Trash loot efficiency equal to session average"],
    ["10006", "10000", "up", "Trash loot efficiency above session average"],
    ["9994", "10000", "down", "Trash loot efficiency below session average"],
    ["0", "0", "flat", "Trash loot efficiency equal to session average"],
    ["1", "0", "up", "Trash loot efficiency above session average"],
    [null, "10000", "flat", "Waiting for trash loot rate"],
    ["10006", undefined, "flat", "Waiting for trash loot rate"],
    ["10006.5", "10000", "flat", "Waiting for trash loot rate"],
  ];
  for (const [current, session, direction, label] of rows) {
    assert.deepEqual(efficiency(current, session), { direction, label }, `${current} ${session}`);
  }
});

test("the rate tooltip waits without a rate and says when the profit is incomplete", () => {
  assert.equal(rateTooltip(null, true), "Waiting for the session rate");
  assert.equal(rateTooltip("x", true), "Waiting for the session rate");
  assert.equal(rateTooltip("5", true), "Session average silver per hour · updates every 15 active seconds");
  assert.equal(rateTooltip("-5", false),
    "Session average silver per hour · updates every 15 active seconds · known profit portion, incomplete");
});

const row = (ItemId, Gross, extra = {}) => ({ ItemId, Gross, Quantity: "1", Trash: false, ...extra });
const ids = (rows) => rows.map((entry) => entry.ItemId);

test("slots: the most valuable seven, rows without a gross after them by item id, compared exactly", () => {
  const rows = [
    row(9, null), row(3, "18446744073709551615"), row(8, "18446744073709551616"), row(1, null), row(5, "10"),
    row(4, "10"), row(7, "2"), row(6, "900"), row(2, "3"),
  ];
  const { primary, secondary } = hudSlots(rows, "grinding");
  assert.equal(primary, null);
  assert.deepEqual(ids(secondary), [8, 3, 6, 4, 5, 2, 7]);
  assert.deepEqual(ids(hudSlots(rows.slice(0, 4), "grinding").secondary), [8, 3, 1, 9]);
});

test("slots: grinding puts the trash row of the highest quantity first, gathering the most valuable", () => {
  const rows = [
    row(1, "500"), row(4, "1", { Trash: true, Quantity: "20" }), row(2, "5", { Trash: true, Quantity: "20" }),
    row(3, "9", { Trash: true, Quantity: "19" }), row(5, null, { Trash: true, Quantity: "100000000000000000000" }),
  ];
  const grinding = hudSlots(rows, "grinding");
  assert.equal(grinding.primary.ItemId, 5);
  assert.deepEqual(ids(grinding.secondary), [1, 3, 2, 4]);
  assert.equal(hudSlots(rows.slice(0, 4), "grinding").primary.ItemId, 2);
  const gathering = hudSlots(rows, "gathering");
  assert.equal(gathering.primary.ItemId, 1);
  assert.deepEqual(ids(gathering.secondary), [3, 2, 4, 5]);
  assert.deepEqual(hudSlots(null, "gathering"), { primary: null, secondary: [] });
});

test("a tier's overlay is the next SlotTier image; none without a tier", () => {
  assert.equal(tierOverlay(0), "Assets/images/hud/SlotTier1.png");
  assert.equal(tierOverlay(2), "Assets/images/hud/SlotTier3.png");
  assert.equal(tierOverlay(5), "Assets/images/hud/SlotTier6.png");
  for (const tier of [null, undefined, 6, -1, 1.5]) assert.equal(tierOverlay(tier), null, String(tier));
});

const point = (ElapsedMilliseconds, SilverPerHour) => ({ ElapsedMilliseconds, SilverPerHour });

test("graph points: non-finite ones are dropped and only the last 60 kept", () => {
  const points = graphPoints([point("1", "5"), point("x", "5"), point("2", null), point("3", "Infinity"), point("4", "-7")]);
  assert.deepEqual(points.map((p) => [p.time, p.value]), [[1, 5], [4, -7]]);
  const many = graphPoints(Array.from({ length: 61 }, (_, at) => point(String(at * 1000), String(at))));
  assert.equal(many.length, 60);
  assert.equal(many[0].value, 1);
  assert.deepEqual(graphPoints(undefined), []);
});

test("graph range and ticks: padded by the spread, the size or 1; compact labels with a true minus", () => {
  const labels = (values) => graphTicks(graphRange(values)).map((tick) => tick.label);
  assert.deepEqual(labels([1000, 1000]), ["940", "1K", "1.1K"]);
  assert.deepEqual(graphTicks(graphRange([1000])).map((tick) => tick.value), [940, 1000, 1060]);
  assert.deepEqual(graphRange([]), { low: -1, high: 2 });
  assert.deepEqual(graphRange([0, 0]), { low: -1, high: 1 });
  assert.deepEqual(graphRange([0, 100]), { low: -18, high: 118 });
  assert.deepEqual(labels([-2000000, -1000000]), ["−2.2M", "−1.5M", "−820K"]);
});

test("the plot area starts after the widest label and leaves room for the duration", () => {
  assert.deepEqual(plotArea(432, 120, 20.2, true), { left: 27, right: 426, top: 8, bottom: 112 });
  assert.deepEqual(plotArea(432, 120, 20.2, false), { left: 6, right: 426, top: 8, bottom: 112 });
  assert.deepEqual(plotArea(475, 128, 30, true, 3600000), { left: 36, right: 469, top: 8, bottom: 103 });
  const area = { left: 10, right: 110 };
  const one = [{ time: 5 }];
  assert.equal(timeScale(one, area)(5), 110);
  const two = [{ time: 1000 }, { time: 3000 }];
  assert.equal(timeScale(two, area)(1000), 10);
  assert.equal(timeScale(two, area)(2000), 60);
  assert.equal(timeScale(two, area, 4000)(2000), 60);
  assert.equal(timeScale(one, area, 0)(0), 10);
});

test("the graph's label counts the samples and names the latest rate", () => {
  assert.equal(graphLabel([]), "Silver per hour trend, waiting for a sample");
  assert.equal(graphLabel(graphPoints([point("1", "5"), point("2", "1234567")])),
    "Silver per hour trend, 2 samples. Latest 1.23M silver per hour.");
});
