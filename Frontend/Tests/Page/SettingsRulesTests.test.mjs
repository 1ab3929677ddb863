// SettingsRulesTests: the config a change sends, combat forms, captured shortcuts and slider fills.

import { test } from "node:test";
import assert from "node:assert/strict";

import { formEntries, tierName } from "../../Source/ClassTable.mjs";
import { buildConfig, captureKey, companionScale, shortcutText, sliderFill } from "../../Source/SettingsRules.mjs";

const config = {
  Window: { Shortcut: "Ctrl+K", SessionSound: true, AlwaysOnTop: false, UiScale: 100, CompanionEnabled: false,
    CompanionScale: 100, UiFont: "", HudEnabled: true, HudPosition: "default", HudDragging: false, HudOpacity: 100,
    HudX: 10, HudY: 20, HudMonitor: "DP-1" },
  ProfileName: "Venk", ProfileLevel: 61, ClassName: "Seraph", Specialization: "Solemn", Region: "NA",
  FamilyFame: 7000, MerchantRing: false, ValuePack: true, AutoSaveOnExit: false, PersistentSession: true,
};
const form = {
  profileName: "Venk", profileClass: "Seraph", profileLevel: "61", profileSpecialization: "Solemn", region: "NA",
  familyFame: "7000", merchantRing: false, valuePack: true, alwaysOnTop: false, uiScale: "100", UiFont: "",
  CompanionEnabled: false, CompanionScale: "100", autoSaveOnExit: false, persistentSession: true, sessionSound: true,
  hudPosition: "default", hudDragging: false, hudOpacity: "100", hudEnabled: true,
};

test("an unchanged form gives back the snapshot's config, a change only its field", () => {
  assert.equal(JSON.stringify(buildConfig(config, form)), JSON.stringify(config));
  const changed = buildConfig(config, { ...form, region: "EU" });
  assert.deepEqual(changed, { ...config, Region: "EU" });
});

test("form fields and overrides", () => {
  const rows = [
    [{ profileLevel: "" }, {}, (c) => c.ProfileLevel, null],
    [{ CompanionScale: "0" }, {}, (c) => c.Window.CompanionScale, 100],
    [{ CompanionScale: "" }, {}, (c) => c.Window.CompanionScale, 100],
    [{ hudDragging: true }, {}, (c) => c.Window.HudDragging, false],
    [{ hudDragging: true, hudPosition: "custom" }, {}, (c) => c.Window.HudDragging, true],
    [{ UiFont: "Beaufort.TTF" }, {}, (c) => c.Window.UiFont, ""],
    [{}, { Shortcut: "" }, (c) => c.Window.Shortcut, ""],
    [{}, { HudX: null, HudY: null, HudMonitor: null }, (c) => [c.Window.HudX, c.Window.HudY, c.Window.HudMonitor],
      [null, null, null]],
  ];
  for (const [fields, overrides, read, value] of rows)
    assert.deepEqual(read(buildConfig(config, { ...form, ...fields }, overrides)), value, JSON.stringify(fields));
  assert.deepEqual([companionScale(150), companionScale(null)], [150, 100]);
});

test("combat forms by class", () => {
  const rows = [["Archer", [["", "Ascension"]]], ["", [["", "Select Class"]]], ["Seraph", [["Ardent", "Ardent"],
    ["Solemn", "Solemn"]]], ["Agent", [["Heritage", "Heritage"]]], ["Warrior", [["Heritage", "Heritage"],
    ["Awakening", "Awakening"]]]];
  for (const [name, entries] of rows) assert.deepEqual(formEntries(name), entries, name);
  assert.deepEqual([tierName(undefined), tierName(3), tierName(9)], ["Gray", "Yellow", "Gray"]);
});

test("captured keys give the shortcut text", () => {
  const key = (code, fields = {}) => ({ code, key: "", ctrlKey: false, altKey: false, shiftKey: false,
    metaKey: false, ...fields });
  const rows = [
    [key("F5", { ctrlKey: true, shiftKey: true }), { binding: "Ctrl+Shift+F5" }],
    [key("Digit7"), { binding: "7" }],
    [key("KeyK", { metaKey: true, altKey: true }), { binding: "Alt+Super+K" }],
    [key("NumLock"), { binding: "NumLock" }],
    [key("Numpad1"), { binding: "Numpad1" }],
    [key("Escape", { ctrlKey: true }), { cancel: true }],
    [key("ShiftLeft", { shiftKey: true, key: "Shift" }), null],
    [key("ControlRight", { ctrlKey: true, key: "Control" }), null],
  ];
  for (const [event, result] of rows) assert.deepEqual(captureKey(event), result, event.code);
  assert.deepEqual([shortcutText(""), shortcutText("Ctrl+K")], ["Not Assigned", "Ctrl+K"]);
});

test("slider fills follow the value", () => {
  assert.equal(sliderFill(75, 75, 150), "calc(7.5px + (100% - 15px) * 0)");
  assert.equal(sliderFill(150, 75, 150), "calc(7.5px + (100% - 15px) * 1)");
  assert.equal(sliderFill(55, 10, 100), "calc(7.5px + (100% - 15px) * 0.5)");
});
