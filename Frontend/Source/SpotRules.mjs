// SpotRules: the spot picker's rules that need no DOM: which entries the list
// shows, the image of each heading and when a press on an item strip becomes
// a drag. Pure; node imports it without a DOM.

import { kDiamond } from "./BuffRules.mjs";
import { damageTypeImage } from "./ItemIcons.mjs";

export const kAutoSpot = { Id: "auto", Name: "Auto", Category: "", Activity: "grinding", LootPreview: [] };
const kReset = "Assets/images/Reset.svg";
// A drag begins after this many pixels across, and more across than down.
export const kDragStart = 6;
// How long after a drag the click it ends with is swallowed.
export const kClickSuppression = 350;

const lower = (text) => String(text ?? "").toLocaleLowerCase("en-US");

// The entries of `activity` in catalogue order ("Auto" first for grinding)
// whose name, a blank and category contain the search text.
export function spotEntries(spots, activity, search) {
  const needle = lower(String(search ?? "").trim());
  const own = (Array.isArray(spots) ? spots : []).filter((spot) => spot?.Activity === activity);
  const entries = activity === "grinding" ? [kAutoSpot, ...own] : own;
  return entries.filter((spot) => lower(`${spot.Name} ${spot.Category ?? ""}`).includes(needle));
}

// The heading image of an entry: Reset.svg for "Auto", else the spot's icon
// (`iconUrl` of its key), else its damage type's image (Diamond.png for a
// type without one), else none.
export function headingImage(spot, iconUrl) {
  if (spot === kAutoSpot) return kReset;
  const icon = spot.IconKey ? iconUrl(spot.IconKey) : "";
  if (icon) return icon;
  if (typeof spot.MonsterDamageType === "string" && spot.MonsterDamageType !== "")
    return damageTypeImage(spot.MonsterDamageType) ?? kDiamond;
  return null;
}

export function dragBegins(dx, dy) {
  return Math.abs(dx) >= kDragStart && Math.abs(dx) > Math.abs(dy);
}
