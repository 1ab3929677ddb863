// Placement: where pop-up panels, the item tooltip and the buff dialogs go,
// from the anchor's rectangle and the window's size. Pure; node imports it
// without a DOM. Rectangles are {left, top, right, bottom} in CSS pixels.

const kMargin = 4;
const kGap = 8;

// Beside the anchor's right edge, kept 4 px inside the window; (4, 4) without an anchor.
export function panelPosition(anchor, width, height, windowWidth, windowHeight) {
  if (!anchor) return { left: kMargin, top: kMargin };
  return {
    left: Math.max(kMargin, Math.min(anchor.right + kGap, windowWidth - width - kMargin)),
    top: Math.max(kMargin, Math.min(anchor.top, windowHeight - height - kMargin)),
  };
}

// 8 px right of the anchor when the width fits there, else 8 px left of it;
// at least 4 px from the edges, top aligned with the anchor.
export function tooltipPosition(anchor, width, height, windowWidth, windowHeight) {
  const right = anchor.right + kGap;
  const left = right + width <= windowWidth - kMargin ? right : Math.max(kMargin, anchor.left - kGap - width);
  return { left, top: Math.max(kMargin, Math.min(anchor.top, windowHeight - height - kMargin)) };
}

// A buff dialog above its button: its width, largest height, left edge and
// the distance of its bottom edge from the window's bottom.
export function buffDialogPosition(button, windowWidth, windowHeight) {
  const width = Math.min(368, windowWidth - 16);
  return {
    width,
    maxHeight: Math.max(120, Math.min(560, button.top - 16)),
    left: Math.max(8, Math.min(button.right - width, windowWidth - width - 8)),
    bottom: windowHeight - button.top + 8,
  };
}
