// ClassTable: the game's classes with their portrait and symbol images and the
// combat forms the settings offer, and the item tiers. Pure; node imports it
// without a DOM.

const kBoth = ["Heritage", "Awakening"];

// [name, portrait, symbol or null, forms]
const kRows = [
  ["Warrior", "Profile_03.png", null, kBoth], ["Ranger", "Profile_04.png", null, kBoth],
  ["Sorceress", "Profile_05.png", null, kBoth], ["Berserker", "Profile_06.png", null, kBoth],
  ["Tamer", "Profile_07.png", null, kBoth], ["Duelist", "Profile_08.png", null, kBoth],
  ["Blossom", "Profile_24.png", null, kBoth], ["Valkyrie", "Profile_09.png", null, kBoth],
  ["Nightblade", "Profile_10.png", null, kBoth], ["Ninja", "Profile_11.png", null, kBoth],
  ["Wizard", "Profile_12.png", null, kBoth], ["Witch", "Profile_13.png", null, kBoth],
  ["Striker", "Profile_15.png", null, kBoth], ["Mystic", "Profile_16.png", null, kBoth],
  ["Reaper", "Profile_18.png", null, kBoth], ["Archer", "Profile_01.png", "Opening.png", []],
  ["Dark Knight", "Profile_14.png", null, kBoth], ["Minstrel", "Profile_17.png", "Talent.png", []],
  ["Guardian", "Profile_19.png", null, kBoth], ["Dunewalker", "Profile_21.png", null, kBoth],
  ["Nova", "Profile_20.png", null, kBoth], ["Sage", "Profile_22.png", null, kBoth],
  ["Corsair", "Profile_23.png", null, kBoth], ["Wyrmkin", "Profile_25.png", null, kBoth],
  ["Stormcaller", "Profile_26.png", null, kBoth], ["Foxbinder", "Profile_27.png", null, kBoth],
  ["Scholar", "Profile_28.png", "PNYW.png", []], ["Hermit", "Profile_29.png", null, kBoth],
  ["Deadeye", "Profile_30.png", "PWGE.png", []], ["Staffbearer", "Profile_31.png", "PJKD.png", []],
  ["Seraph", "Profile_32.png", "PDKL.png", ["Ardent", "Solemn"]], ["Agent", "Profile_33.png", null, ["Heritage"]],
];

export const kClasses = kRows.map(([Name, Portrait, Symbol, Forms]) => ({ Name, Portrait, Symbol, Forms }));

export const kTiers = ["Gray", "Green", "Blue", "Yellow", "Red", "Purple"];

// The tier's name; a missing or unknown tier counts as 0.
export function tierName(tier) {
  return kTiers[Number.isInteger(tier) && tier >= 0 && tier < kTiers.length ? tier : 0];
}

export function classNamed(name) {
  return kClasses.find((entry) => entry.Name === name) ?? null;
}

// The combat-form list of a class: its forms, else one empty entry
// ("Ascension" for a class without forms, "Select Class" without a class).
export function formEntries(className) {
  const entry = classNamed(className);
  if (!entry) return [["", "Select Class"]];
  if (entry.Forms.length === 0) return [["", "Ascension"]];
  return entry.Forms.map((form) => [form, form]);
}
