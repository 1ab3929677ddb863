// MarketRulesTests: which statuses are taken per region and what the status line shows.

import { test } from "node:test";
import assert from "node:assert/strict";

import { acceptMarketStatus, isMarketLoading, kNoPrices, kRefreshFailed, loadingText, marketText, newMarketState,
  rememberMarketError } from "../../Source/MarketRules.mjs";

const status = (fields) => ({ Region: "NA", Phase: "Complete", Revision: "1", ItemCount: 1369,
  UpdatedAt: "2024-05-01T12:30:00Z", Message: "Regional prices refreshed.", ...fields });

test("a status is taken only with a known phase and a decimal revision above its region's last", () => {
  const state = newMarketState();
  const rows = [
    [status({ Revision: "5" }), true],
    [status({ Revision: "4" }), false],
    [status({ Revision: "5" }), false],
    [status({ Revision: "6", Phase: "Resting" }), false],
    [status({ Revision: "6x" }), false],
    [status({ Revision: 7 }), false],
    [status({ Region: "EU", Revision: "1" }), true],
    [status({ Revision: "18446744073709551616" }), true],
  ];
  for (const [value, taken] of rows) assert.equal(acceptMarketStatus(state, value), taken, JSON.stringify(value));
  assert.equal(state.statuses.get("EU").Revision, "1");
});

test("the status line of the configured region", () => {
  const rows = [
    [[], "NA", kNoPrices],
    [[status({})], "NA", "NA: 1,369 prices saved · 5/1/2024, 12:30:00 PM"],
    [[status({})], "EU", kNoPrices],
    [[status({ UpdatedAt: undefined })], "NA", kNoPrices],
    [[status({ Phase: "Failed", Message: "Source returned HTTP 503. Previous usable caches retained." })], "NA",
      "Source returned HTTP 503. Previous saved prices are unchanged. Use Refresh Item Prices to retry."],
    [[status({ Phase: "Failed", Message: "Invalid market region." })], "NA",
      "Invalid market region. Use Refresh Item Prices to retry."],
    [[status({}), status({ Revision: "2", Phase: "Downloading" })], "NA", "NA: 1,369 prices saved · 5/1/2024, 12:30:00 PM"],
  ];
  for (const [statuses, region, text] of rows) {
    const state = newMarketState();
    let shown = kNoPrices;
    for (const value of statuses) {
      acceptMarketStatus(state, value);
      shown = marketText(state, region, shown);
    }
    assert.equal(shown, text, JSON.stringify(statuses));
  }
});

test("loading, a failed refresh and the next status", () => {
  const state = newMarketState();
  acceptMarketStatus(state, status({ Phase: "Downloading", Revision: "3" }));
  assert.equal(isMarketLoading(state, "NA"), true);
  assert.equal(loadingText("NA"), "Downloading NA item prices…");
  rememberMarketError(state, "NA", kRefreshFailed);
  assert.equal(isMarketLoading(state, "NA"), false);
  assert.equal(marketText(state, "NA"), kRefreshFailed);
  assert.equal(acceptMarketStatus(state, status({ Revision: "4" })), true);
  assert.equal(marketText(state, "NA"), "NA: 1,369 prices saved · 5/1/2024, 12:30:00 PM");
});
