// FormattingTests: money, elapsed time, session dates and the valuation line.

import { test } from "node:test";
import assert from "node:assert/strict";

import { compact, difference, elapsed, money, sessionDate, localTime, titleCase, valuation } from
  "../../Source/Formatting.mjs";

test("money groups exact digits and shows a minus sign", () => {
  const rows = [
    ["-1234567", "−1,234,567"],
    [null, "—"],
    [undefined, "—"],
    ["0", "0"],
    ["999", "999"],
    ["1000", "1,000"],
    ["340282366920938463463374607431768211455", "340,282,366,920,938,463,463,374,607,431,768,211,455"],
    ["abc", "abc"],
  ];
  for (const [value, shown] of rows) assert.equal(money(value), shown, String(value));
});

test("elapsed time counts whole seconds and unbounded hours", () => {
  const rows = [["3599999", "0h 59m 59s"], ["90061000", "25h 1m 1s"], ["", "0h 0m 0s"], ["999", "0h 0m 0s"],
    ["18446744073709551615", "5124095576030h 25m 51s"]];
  for (const [milliseconds, shown] of rows) assert.equal(elapsed(milliseconds), shown, milliseconds);
});

test("session dates in RFC 3339 form show in en-US local form, others unchanged", () => {
  const rows = [
    ["2024-05-01T12:30:00Z", "5/1/2024, 12:30:00 PM"],
    ["2024-05-01T12:30:00.250+02:00", "5/1/2024, 10:30:00 AM"],
    ["Yesterday", "Yesterday"],
    ["2024-05-01 12:30:00Z", "2024-05-01 12:30:00Z"],
    ["2024-13-01T12:30:00Z", "2024-13-01T12:30:00Z"],
    ["12/18/2026, 2:07:33 PM", "12/18/2026, 2:07:33 PM"],
  ];
  for (const [text, shown] of rows) assert.equal(sessionDate(text), shown, text);
});

test("the valuation line multiplies exactly, only for decimal texts of 1 to 20 digits", () => {
  const rows = [
    ["3", "18446744073709551615", "3 × 18,446,744,073,709,551,615 = 55,340,232,221,128,654,845"],
    ["1", "0", "1 × 0 = 0"],
    ["3", null, ""],
    ["123456789012345678901", "1", ""],
    ["-3", "1", ""],
  ];
  for (const [quantity, price, shown] of rows) assert.equal(valuation(quantity, price), shown, `${quantity} ${price}`);
});

test("differences of money texts are exact", () => {
  assert.equal(difference("18446744073709551616", "1"), "18,446,744,073,709,551,615");
  assert.equal(difference("300", "196"), "104");
});

test("compact numbers, log times and title case", () => {
  assert.deepEqual([compact(250000), compact(1666667), compact(2500000), compact(950)], ["250K", "1.7M", "2.5M", "950"]);
  assert.equal(localTime("2024-05-01T15:04:05Z"), "3:04:05 PM");
  assert.equal(localTime("2024-05-01T00:00:09Z"), "12:00:09 AM");
  assert.equal(titleCase("combat buffs"), "Combat Buffs");
});
