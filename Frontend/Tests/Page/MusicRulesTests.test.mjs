// MusicRulesTests: the visualizer's key and the reading of spectrum payloads.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  bandMeans, barTable, cameraZoom, isMusicToggle, smoothBands, spectrumBands, spectrumError, sphereLayout,
} from "../../Source/MusicRules.mjs";

const press = (change = {}) => ({ code: "KeyV", key: "v", ctrlKey: true, altKey: true, shiftKey: false,
  metaKey: false, repeat: false, defaultPrevented: false, target: { tagName: "BODY" }, ...change });

test("only a fresh Ctrl+Alt+V outside a field toggles the visualizer", () => {
  const rows = [
    [{}, true], [{ key: "V" }, true], [{ target: null }, true], [{ target: { tagName: "DIV" } }, true],
    [{ code: "KeyB" }, false], [{ ctrlKey: false }, false], [{ altKey: false }, false], [{ shiftKey: true }, false],
    [{ metaKey: true }, false], [{ repeat: true }, false], [{ defaultPrevented: true }, false],
    [{ target: { tagName: "INPUT" } }, false], [{ target: { tagName: "textarea" } }, false],
    [{ target: { tagName: "SELECT" } }, false], [{ target: { tagName: "DIV", isContentEditable: true } }, false],
  ];
  for (const [change, toggles] of rows) assert.equal(isMusicToggle(press(change)), toggles, JSON.stringify(change));
});

test("a payload counts only with exactly 32 bands, each clamped and non-numbers as 0", () => {
  const bands = Array.from({ length: 32 }, (_, i) => i / 31);
  assert.deepEqual(spectrumBands({ Bands: bands }), bands);
  assert.equal(spectrumBands({ Bands: bands.slice(1) }), null);
  assert.equal(spectrumBands({ Bands: [...bands, 0] }), null);
  assert.equal(spectrumBands({ Bands: "x" }), null);
  assert.equal(spectrumBands(null), null);
  const odd = [3, "x", -1, Number.NaN, Infinity, null, 0.25, ...Array(25).fill(0)];
  assert.deepEqual(spectrumBands({ Bands: odd }).slice(0, 7), [1, 0, 0, 0, 0, 0, 0.25]);
});

test("the error text: null and non-text are none", () => {
  assert.equal(spectrumError({ Error: null }), "");
  assert.equal(spectrumError({ Error: 5 }), "");
  assert.equal(spectrumError({}), "");
  assert.equal(spectrumError({ Error: "Windows audio unavailable; retrying: x (0x80004005)" }),
               "Windows audio unavailable; retrying: x (0x80004005)");
});

const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-12, `${what}: ${actual} vs ${expected}`);

test("bands rise at rate 80 and fall at rate 32, whatever the frame lengths", () => {
  let bands = [0, 1];
  for (let frame = 0; frame < 5; frame += 1) bands = smoothBands(bands, [1, 0], 0.01);
  near(bands[0], 1 - Math.exp(-4), "50 ms up");
  for (let frame = 0; frame < 5; frame += 1) bands = smoothBands(bands, [1, 0], 0.04);
  near(bands[1], Math.exp(-32 * 0.25), "250 ms down");
});

test("Bass, Mid and High are the means of 9, 14 and 9 bands", () => {
  const bands = Array.from({ length: 32 }, (_, i) => (i < 9 ? 0.9 : i < 23 ? 0.5 : 0.2));
  bands[0] = 0;
  const means = bandMeans(bands);
  near(means.Bass, 0.8, "bass");
  near(means.Mid, 0.5, "mid");
  near(means.High, 0.2, "high");
});

test("the bar table: 224 bars on a Fibonacci sphere with their bands, widths and colours", () => {
  const bars = barTable();
  assert.equal(bars.length, 224);
  const rows = [
    [0, 0, 0.092, "#858fc7", "#bcc7fc"], [1, 13, 0.1, "#858fc7", "#bcc7fc"], [2, 26, 0.108, "#e9f67a", "#fff4bf"],
    [3, 7, 0.092, "#d0dc65", "#fff4bf"], [7, 27, 0.1, "#858fc7", "#bcc7fc"], [8, 8, 0.108, "#858fc7", "#bcc7fc"],
    [9, 21, 0.092, "#d0dc65", "#fff4bf"], [223, 19, 0.1, "#e9f67a", "#fff4bf"],
  ];
  for (const [i, band, width, colour, cap] of rows) {
    assert.equal(bars[i].Band, band, `band of ${i}`);
    near(bars[i].Width, width, `width of ${i}`);
    assert.equal(bars[i].Colour, colour, `colour of ${i}`);
    assert.equal(bars[i].Cap, cap, `cap of ${i}`);
  }
  for (const bar of bars) near(Math.hypot(...bar.Direction), 1, "unit direction");
  near(bars[0].Direction[1], 1 - 1 / 224, "first y");
  near(bars[7].Seed, Math.sin(7 * 47.13) * 0.5 + 0.5, "seed");
});

test("the layout at rest: heights, the outer bar radius and the rings around it", () => {
  const bars = barTable();
  const rest = sphereLayout(bars, { Time: 0, Bass: 0, Mid: 0, High: 0, Bands: new Array(32).fill(0) });
  const height = (bar) => 0.16 + bar.Seed * 0.33 + Math.sin(bar.Seed * 8) * 0.025;
  near(rest.Bars[7].Height, height(bars[7]), "height at rest");
  near(rest.Bars[7].Distance, 0.77 + height(bars[7]) / 2, "bar centre");
  near(rest.Bars[7].CapDistance, 0.77 + height(bars[7]), "cap");
  const outer = Math.max(...bars.map((bar) => 0.77 + height(bar) + bar.Width));
  near(rest.OuterBarRadius, outer, "outer bar radius");
  near(rest.OuterRadius, (outer + 0.24) / 0.89, "outer ring");
  assert.deepEqual(rest.Globe, [-0.28, 0.5, -0.15]);
  const loud = sphereLayout(bars, { Time: 0, Bass: 1, Mid: 1, High: 1, Bands: new Array(32).fill(1) });
  assert.ok(loud.OuterRadius > rest.OuterRadius);
});

test("the camera zoom keeps the outer ring inside and moves only beyond 0.001", () => {
  const rows = [[1, 2.0, 1], [1, 2.22, 1], [1, 3.0, 2.22 / 3.0], [0.74, 3.0, 0.74], [0.7405, 3.0, 0.7405],
    [0.7385, 3.0, 0.74]];
  for (const [current, radius, zoom] of rows) near(cameraZoom(current, radius), zoom, `${current} ${radius}`);
});
