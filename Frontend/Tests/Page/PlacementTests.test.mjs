// PlacementTests: pop-up panels, the item tooltip and the buff dialogs.

import { test } from "node:test";
import assert from "node:assert/strict";

import { buffDialogPosition, panelPosition, tooltipPosition } from "../../Source/Placement.mjs";

const rect = (left, top, width, height) => ({ left, top, right: left + width, bottom: top + height });

test("panels sit right of their anchor, inside the window", () => {
  const rows = [
    [rect(10, 100, 50, 20), 240, 80, { left: 68, top: 100 }],
    [rect(400, 100, 50, 20), 240, 80, { left: 357, top: 100 }],
    [rect(10, 780, 50, 20), 240, 80, { left: 68, top: 736 }],
    [rect(10, -30, 50, 20), 240, 80, { left: 68, top: 4 }],
    [null, 240, 80, { left: 4, top: 4 }],
  ];
  for (const [anchor, width, height, place] of rows)
    assert.deepEqual(panelPosition(anchor, width, height, 601, 820), place, JSON.stringify(anchor));
});

test("the tooltip opens 8 px left of its anchor when 380 px do not fit on the right", () => {
  const rows = [
    [rect(10, 200, 100, 40), { left: 118, top: 200 }],
    [rect(209, 200, 0, 40), { left: 217, top: 200 }],
    [rect(210, 200, 0, 40), { left: 4, top: 200 }],
    [rect(214, 200, 100, 40), { left: 4, top: 200 }],
    [rect(450, 200, 100, 40), { left: 62, top: 200 }],
    [rect(450, 700, 100, 40), { left: 62, top: 616 }],
  ];
  for (const [anchor, place] of rows) assert.deepEqual(tooltipPosition(anchor, 380, 200, 601, 820), place);
});

test("buff dialogs open above their button", () => {
  assert.deepEqual(buffDialogPosition(rect(20, 760, 120, 30), 601, 820),
    { width: 368, maxHeight: 560, left: 8, bottom: 68 });
  assert.deepEqual(buffDialogPosition(rect(400, 100, 150, 30), 601, 820),
    { width: 368, maxHeight: 120, left: 182, bottom: 728 });
  assert.deepEqual(buffDialogPosition(rect(300, 400, 150, 30), 300, 820),
    { width: 284, maxHeight: 384, left: 8, bottom: 428 });
});
