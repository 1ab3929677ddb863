// ActivityLogRulesTests: entry guards, merging by sequence and the row texts.

import { test } from "node:test";
import assert from "node:assert/strict";

import { mergeEntries, rowTexts, validEntry } from "../../Source/ActivityLogRules.mjs";

const entry = (sequence, fields = {}) => ({ Sequence: String(sequence), Level: "Info",
  Timestamp: "2024-05-01T15:04:05Z", Message: `entry ${sequence}`, ...fields });

test("an entry is taken only when it reads as the log writes it", () => {
  const rows = [
    [entry(1), true], [entry(1, { Sequence: 1 }), false], [entry(1, { Sequence: "" }), false],
    [entry(1, { Sequence: "123456789012345678901" }), false], [entry(1, { Level: "Debug" }), false],
    [entry(1, { Message: 5 }), false], [entry(1, { Timestamp: "never" }), false], [null, false],
  ];
  for (const [value, taken] of rows) assert.equal(validEntry(value) !== null, taken, JSON.stringify(value));
  assert.equal(validEntry(entry(1, { Message: "x".repeat(600) })).Message.length, 512);
});

test("merging keeps the 500 highest sequences in order and never replaces a shown entry", () => {
  let shown = mergeEntries([], Array.from({ length: 500 }, (_, index) => entry(index + 2)));
  assert.equal(shown.length, 500);
  shown = mergeEntries(shown, [entry(502), entry(3, { Message: "again" }), { Sequence: "x" }]);
  assert.equal(shown.length, 500);
  assert.equal(shown[0].Sequence, "3");
  assert.equal(shown[0].Message, "entry 3");
  assert.equal(shown.at(-1).Sequence, "502");
  assert.deepEqual(mergeEntries([], [entry(10), entry(9), entry(100)]).map((e) => e.Sequence), ["9", "10", "100"]);
});

test("a row reads level, local time and message", () => {
  assert.deepEqual(rowTexts(validEntry(entry(1, { Message: "Started." }))),
    { level: "[INFO]", time: "<3:04:05 PM>", message: "Started." });
  assert.equal(rowTexts(validEntry(entry(1, { Level: "Warning" }))).level, "[WARNING]");
});
