// ReportRules: the session report's rules that need no DOM: its heights (the
// host sizes the window by the same rule), the texts of the character sheet
// and the class portrait and symbol. Pure; node imports it without a DOM.

import { classNamed } from "./ClassTable.mjs";

const kPortraits = "Assets/images/classes/portraits/";
const kForms = "Assets/images/classes/forms/";

// The page's heights in px: the whole report, its loot list and its graph.
// Loot rows of 8 items, 2 to 8 of them; the buffs block adds 175 and a
// graph 180.
export function reportHeights(lootCount, hasBuffs, hasGraph) {
  const rows = Math.min(8, Math.max(2, Math.ceil(lootCount / 8)));
  const extra = (rows - 2) * 60;
  const graph = hasGraph ? 180 : 0;
  return { report: 535 + extra + (hasBuffs ? 175 : 0) + graph, loot: 148 + extra, graph };
}

// The portrait of a class of the table; null for any other class.
export function classPortrait(className) {
  const entry = classNamed(className);
  return entry ? kPortraits + entry.Portrait : null;
}

// The class's own symbol, else the saved form's; null without either.
export function classSymbol(className, form) {
  const symbol = classNamed(className)?.Symbol;
  if (symbol) return kForms + symbol;
  if (form === "Awakening") return kForms + "Awaken.png";
  return typeof form === "string" && form !== "" ? kForms + "Heritage.png" : null;
}

export function playerText(level, profileName) {
  const prefix = Number.isInteger(level) ? `Lv.${level} ` : "";
  return prefix + (profileName || "Unnamed profile");
}

export function classText(className) {
  return className || "Class not selected";
}

export function zoneText(activity, zoneName) {
  return `${activity === "gathering" ? "Gathering Spot" : "Monster Zone"}: ${zoneName ?? ""}`;
}
