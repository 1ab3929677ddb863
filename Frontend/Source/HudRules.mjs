// HudRules: the HUD's rules that need no DOM: the short rate, the order of the
// slots, the efficiency arrow, and the silver graph's points, range, ticks,
// plot area and label (the session report draws the same graph). Amounts are
// decimal texts and stay exact (BigInt); only the graph works in floating
// point. Pure; node imports it without a DOM.

import { kNoValue } from "./Formatting.mjs";

export const kMaxGraphPoints = 60;
const kMinus = "−";
const kWholeNumber = /^-?[0-9]+$/;

// The BigInt of a whole number (a decimal text or a safe integer); null otherwise.
export function wholeNumber(value) {
  if (typeof value === "string" && kWholeNumber.test(value)) return BigInt(value);
  if (typeof value === "number" && Number.isSafeInteger(value)) return BigInt(value);
  return null;
}

const kUnits = [
  [10n ** 12n, 2, "T"],
  [10n ** 9n, 2, "B"],
  [10n ** 6n, 2, "M"],
  [10n ** 3n, 1, "k"],
];

// `magnitude` / `unit` with `digits` decimals, rounded half up, exactly.
function scaled(magnitude, unit, digits) {
  const factor = 10n ** BigInt(digits);
  const rounded = (magnitude * factor + unit / 2n) / unit;
  const fraction = (rounded % factor).toString().padStart(digits, "0");
  return `${rounded / factor}.${fraction}`;
}

// Exponential notation with two decimals ("1.00e+15"), rounded half up.
function exponential(magnitude) {
  let exponent = magnitude.toString().length - 1;
  let mantissa = scaled(magnitude, 10n ** BigInt(exponent), 2);
  if (mantissa === "10.00") {
    exponent += 1;
    mantissa = "1.00";
  }
  return `${mantissa}e+${exponent}`;
}

// "999", "2.0k", "1.23M", "−2.5k", "1.00e+15"; "—" for null or anything not an integer.
export function shortRate(value) {
  const number = wholeNumber(value);
  if (number === null) return kNoValue;
  const negative = number < 0n;
  const magnitude = negative ? -number : number;
  let text = magnitude.toString();
  if (magnitude >= 10n ** 15n) {
    text = exponential(magnitude);
  } else {
    const found = kUnits.find(([unit]) => magnitude >= unit);
    if (found) text = scaled(magnitude, found[0], found[1]) + found[2];
  }
  return negative && magnitude !== 0n ? kMinus + text : text;
}

// ---- Slots ----

const grossOf = (row) => wholeNumber(row?.Gross ?? null);

// Rows with a "Gross" first, the higher first (exactly); ties and rows
// without one by ascending item id.
export function compareValue(a, b) {
  const left = grossOf(a);
  const right = grossOf(b);
  if ((left === null) !== (right === null)) return left === null ? 1 : -1;
  if (left !== null && left !== right) return left > right ? -1 : 1;
  return a.ItemId - b.ItemId;
}

export const kSecondarySlots = 7;

// The primary slot's row (or null) and the seven secondary rows. Gathering
// puts the most valuable row first; otherwise the primary slot holds the
// trash row of the highest quantity (ties by item id).
export function hudSlots(rows, activity) {
  const ordered = (Array.isArray(rows) ? rows : []).slice().sort(compareValue);
  let primary = null;
  if (activity === "gathering") {
    primary = ordered[0] ?? null;
  } else {
    for (const row of ordered) {
      if (!row.Trash) continue;
      const quantity = wholeNumber(row.Quantity) ?? 0n;
      const best = primary ? wholeNumber(primary.Quantity) ?? 0n : -1n;
      if (quantity > best || (quantity === best && row.ItemId < primary.ItemId)) primary = row;
    }
  }
  return { primary, secondary: ordered.filter((row) => row !== primary).slice(0, kSecondarySlots) };
}

// The overlay of a tier (0 to 5); none without one.
export function tierOverlay(tier) {
  return Number.isInteger(tier) && tier >= 0 && tier <= 5 ? `Assets/images/hud/SlotTier${tier + 1}.png` : null;
}

// ---- Rates ----

export const kWaitingRate = "Waiting for the session rate";

export function rateTooltip(profitPerHour, complete) {
  if (wholeNumber(profitPerHour) === null) return kWaitingRate;
  const text = "Session average silver per hour · updates every 15 active seconds";
  return complete ? text : `${text} · known profit portion, incomplete`;
}

// "flat", "up" or "down", and the arrow's label. Flat inside a 0.05 % band
// around the session's rate, and while either rate is missing.
export function efficiency(trashPerHour, sessionTrashPerHour) {
  const current = wholeNumber(trashPerHour);
  const session = wholeNumber(sessionTrashPerHour);
  if (current === null || session === null) return { direction: "flat", label: "Waiting for trash loot rate" };
  const gap = current > session ? current - session : session - current;
  const direction = gap * 2000n <= session ? "flat" : current > session ? "up" : "down";
  const words = { flat: "equal to", up: "above", down: "below" }[direction];
  return { direction, label: `Trash loot efficiency ${words} session average` };
}

// ---- The silver graph ----

// {time, value} of each point with finite numbers, the last 60 of them.
export function graphPoints(points) {
  const kept = [];
  for (const point of Array.isArray(points) ? points : []) {
    const time = Number(point?.ElapsedMilliseconds);
    const value = Number(point?.SilverPerHour);
    if (point?.ElapsedMilliseconds === null || point?.SilverPerHour === null) continue;
    if (Number.isFinite(time) && Number.isFinite(value)) kept.push({ time, value, text: point.SilverPerHour });
  }
  return kept.slice(-kMaxGraphPoints);
}

// The value range with its padding; 0 to 1 (padded) without points.
export function graphRange(values) {
  const min = values.length ? Math.min(...values) : 0;
  const max = values.length ? Math.max(...values) : 1;
  const padding = Math.max(0.18 * (max - min), 0.06 * Math.abs(max), 1);
  return { low: min - padding, high: max + padding };
}

const tickFormat = new Intl.NumberFormat("en-US", { notation: "compact", maximumFractionDigits: 1 });

export function tickLabel(value) {
  return tickFormat.format(value).replace("-", kMinus);
}

// Low, middle and high, each with its label.
export function graphTicks(range) {
  return [range.low, (range.low + range.high) / 2, range.high].map((value) => ({ value, label: tickLabel(value) }));
}

// The plot area inside a `width` x `height` canvas; `labelWidth` is the widest
// tick label (measured), `duration` the session's length for the report.
export function plotArea(width, height, labelWidth, hasPoints, duration = null) {
  return {
    left: hasPoints ? 6 + Math.ceil(labelWidth) : 6,
    right: width - 6,
    top: 8,
    bottom: duration === null ? height - 8 : height - 25,
  };
}

// The x of `time` in `area`: from the first to the last point, or from 0 to
// the duration; a single time maps to the right edge.
export function timeScale(points, area, duration = null) {
  const start = duration === null ? points[0]?.time ?? 0 : 0;
  const end = duration === null ? points[points.length - 1]?.time ?? 0 : Math.max(duration, 1);
  return (time) => (end === start ? area.right : area.left + ((time - start) / (end - start)) * (area.right - area.left));
}

export function valueScale(range, area) {
  return (value) => area.bottom - ((value - range.low) / (range.high - range.low)) * (area.bottom - area.top);
}

export function graphLabel(points) {
  if (points.length === 0) return "Silver per hour trend, waiting for a sample";
  return `Silver per hour trend, ${points.length} samples. Latest ${shortRate(points[points.length - 1].text)} silver per hour.`;
}
