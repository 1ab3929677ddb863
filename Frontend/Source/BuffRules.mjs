// BuffRules: what the buff dialogs compute: which dialog a buff belongs to,
// its cost label, the hourly cost and drop summary of a selection, the
// selection a tile click makes, and the icon a buff shows. Pure; node imports
// it without a DOM.

import { compact, oneDecimal } from "./Formatting.mjs";

export const kSavedBuffs = "Saved Buffs";
export const kDiamond = "Assets/images/Diamond.png";

// Buffs with an image of their own, under "Assets/images/buffs/".
export const kLocalBuffImages = {
  "event-hot-time-50": "DropEvent50.png",
  "event-hot-time-100": "DropEvent.png",
  "velsorn-46": "DawnlandBoss.png",
  "velsorn-30": "castle.svg",
  "velsorn-36": "crest.svg",
  "velsorn-37": "old-moon-token.svg",
  "velsorn-38": "night.svg",
};
const kAlwaysLocal = new Set(["event-hot-time-50", "event-hot-time-100", "velsorn-46"]);

const kHour = 3_600_000;
const numberOf = (value) => {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
};
const denominatorOf = (buff) => (numberOf(buff.ChargeDenominator) > 0 ? numberOf(buff.ChargeDenominator) : 1);

export function isDropBuff(buff) {
  return numberOf(buff?.Rate) > 0 || numberOf(buff?.Amount) > 0;
}

// "drop" or "grinding".
export function dialogOf(buff) {
  const savedDrop = buff.Category === kSavedBuffs && String(buff.Id).startsWith("velsorn-");
  return isDropBuff(buff) || savedDrop ? "drop" : "grinding";
}

// The catalogue's buffs, then every selected buff the catalogue lacks, as a
// "Saved Buffs" entry.
export function buffRows(catalogueBuffs, selectedBuffs) {
  const rows = Array.isArray(catalogueBuffs) ? catalogueBuffs.slice() : [];
  const known = new Set(rows.map((buff) => buff.Id));
  for (const buff of Array.isArray(selectedBuffs) ? selectedBuffs : []) {
    if (known.has(buff.Id)) continue;
    known.add(buff.Id);
    rows.push({ ...buff, Category: kSavedBuffs });
  }
  return rows;
}

// "1 day", "45 sec", "90 min" of a milliseconds text; "" without a duration.
export function durationLabel(milliseconds) {
  const seconds = numberOf(milliseconds) / 1000;
  if (!(seconds > 0)) return "";
  if (seconds >= 86_400 && seconds % 86_400 === 0) return `${seconds / 86_400} day`;
  if (seconds < 60) return `${oneDecimal(seconds)} sec`;
  return `${oneDecimal(seconds / 60)} min`;
}

const hasCost = (buff) => buff.CostPerUse !== null && buff.CostPerUse !== undefined && numberOf(buff.CostPerUse) !== 0;

// The duration and the cost per charge ("90 min | 2.5M"), either alone when the other is missing.
export function costLabel(buff) {
  const duration = durationLabel(buff.DurationMilliseconds);
  if (!hasCost(buff)) return duration;
  const cost = compact(numberOf(buff.CostPerUse) / denominatorOf(buff));
  return duration === "" ? cost : `${duration} | ${cost}`;
}

// Silver per hour of the buffs with a cost and a positive duration, rounded.
export function hourlyCost(buffs) {
  let total = 0;
  for (const buff of buffs) {
    const duration = numberOf(buff.DurationMilliseconds);
    if (!hasCost(buff) || !(duration > 0)) continue;
    total += (numberOf(buff.CostPerUse) * kHour) / (duration * denominatorOf(buff));
  }
  return Math.round(total);
}

export function hourlyCostText(buffs) {
  return `Hourly Cost: ${compact(hourlyCost(buffs))} silver`;
}

// The sums of "Rate" and "Amount", each with at most one decimal.
export function dropTotals(buffs) {
  const sum = (key) => buffs.reduce((total, buff) => total + numberOf(buff[key]), 0);
  return { rate: oneDecimal(sum("Rate")), amount: oneDecimal(sum("Amount")) };
}

export function dropSummary(buffs) {
  const { rate, amount } = dropTotals(buffs);
  return `Drop Rate: +${rate}% | Drop Amount: +${amount}%`;
}

// A drop tile's figure: "Rate", else "Amount", with "%".
export function dropFigure(buff) {
  const value = numberOf(buff.Rate) > 0 ? numberOf(buff.Rate) : numberOf(buff.Amount);
  return `${oneDecimal(value)}%`;
}

// The ids a click on `buff` selects: a selected buff leaves; another one
// joins and pushes out the selected buffs of its group.
export function toggleSelection(selectedIds, buff, rowsById) {
  const ids = Array.from(new Set(selectedIds)).filter((id) => id !== buff.Id);
  if (selectedIds.includes(buff.Id)) return ids;
  const group = buff.Group ?? null;
  const kept = group === null ? ids : ids.filter((id) => (rowsById.get(id)?.Group ?? null) !== group);
  return [...kept, buff.Id];
}

// The name followed by a blank and the category contains the trimmed, lower-case search.
export function matchesSearch(buff, search) {
  const needle = String(search ?? "").trim().toLowerCase();
  return `${buff.Name} ${buff.Category}`.toLowerCase().includes(needle);
}

// How many distinct selected ids fall into the dialog.
export function selectedCount(selectedIds, rowsById, dialog) {
  return Array.from(new Set(selectedIds)).filter((id) => rowsById.has(id) && dialogOf(rowsById.get(id)) === dialog)
    .length;
}

const localImage = (buff) => (kLocalBuffImages[buff.Id] ? `Assets/images/buffs/${kLocalBuffImages[buff.Id]}` : "");

// The image a buff shows and the one it falls back to once when that fails.
export function buffIcon(buff, iconUrl) {
  const local = localImage(buff);
  const fallback = local || kDiamond;
  if (kAlwaysLocal.has(buff.Id)) return { source: local, fallback };
  const remote = buff.IconKey ? iconUrl(buff.IconKey) : "";
  return { source: remote || local || kDiamond, fallback };
}
