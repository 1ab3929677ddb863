// MusicRulesTests: the visualizer's key and the reading of spectrum payloads.

import { test } from "node:test";
import assert from "node:assert/strict";

import { isMusicToggle, spectrumBands, spectrumError } from "../../Source/MusicRules.mjs";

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
