// SettingsView: the Settings tab's sub-tabs and form: filled from the
// snapshot's config when it changes, and every change sent at once as a
// complete config with "Configure"; the class and combat-form lists, the
// sliders (sent on release), the start/pause shortcut capture and the HUD
// position reset. The market, network, log and notices parts have their own
// modules.

import { formEntries } from "./ClassTable.mjs";
import { buildConfig, captureKey, shortcutText, sliderFill } from "./SettingsRules.mjs";

const byId = (id) => document.getElementById(id);
const kSliders = [["UiScale", "ScaleValue"], ["CompanionScale", "CompanionScaleValue"], ["HudOpacity", "HudOpacityValue"]];
// Changes of these send nothing themselves: the class sends after its forms
// are rebuilt, and the font is sent once it has loaded (Dom.mjs).
const kOwnSenders = new Set(["ProfileClass", "UiFont", "UiFontFile"]);
const kPressAKey = "Press a key…";

function setOptions(select, entries, value) {
  select.replaceChildren(...entries.map(([optionValue, text]) =>
    Object.assign(document.createElement("option"), { value: optionValue, textContent: text })));
  select.value = value;
}

// Keeps a configured value the fixed list lacks as an entry of its own, so a
// change elsewhere sends it back unchanged.
function selectKeeping(select, value) {
  if (!Array.from(select.options).some((option) => option.value === value)) {
    select.append(Object.assign(document.createElement("option"), { value, textContent: value }));
  }
  select.value = value;
}

export class SettingsView {
  // `onTab` hears which sub-tab opened.
  constructor({ dispatch, listen, onTab }) {
    this.dispatch = dispatch;
    this.onTab = onTab;
    this.form = byId("SettingsForm");
    this.snapshot = null;
    this.busy = false;
    this.filled = null;
    this.refill = false;
    this.capturing = false;
    listen(byId("SettingsSubtabs"), "click", (event) => {
      const tab = event.target.closest?.(".SettingsSubtab");
      if (tab) this.showTab(tab.id);
    });
    listen(this.form, "change", (event) => {
      const control = event.target;
      if (kOwnSenders.has(control.id) || !control.name) return;
      this.send();
    });
    listen(this.form, "submit", (event) => {
      event.preventDefault();
      this.send();
    });
    listen(this.form, "keydown", (event) => {
      if (event.key === "Enter" && event.target.name && event.target.tagName === "INPUT") {
        event.preventDefault();
        this.send();
      }
    });
    listen(byId("ProfileClass"), "change", () => {
      this.rebuildForms(byId("ProfileSpecialization").value);
      this.send();
    });
    for (const [slider, output] of kSliders) {
      listen(byId(slider), "input", () => this.showSlider(slider, output));
    }
    listen(byId("ShortcutBinding"), "click", () => this.startCapture());
    listen(document, "keydown", (event) => this.capture(event), { capture: true });
    listen(byId("ShortcutClear"), "click", () => this.send({ Shortcut: "" }));
    listen(byId("HudResetPosition"), "click", () => this.send({ HudX: null, HudY: null, HudMonitor: null }));
  }

  showTab(id) {
    for (const tab of byId("SettingsSubtabs").querySelectorAll(".SettingsSubtab")) {
      const selected = tab.id === id;
      tab.setAttribute("aria-selected", selected ? "true" : "false");
      tab.tabIndex = selected ? 0 : -1;
      byId(tab.id.replace(/Tab$/, "Panel")).hidden = !selected;
    }
    this.onTab(id);
  }

  values() {
    const values = {};
    for (const control of this.form.elements) {
      if (control.name) values[control.name] = control.type === "checkbox" ? control.checked : control.value;
    }
    return values;
  }

  // The dragging switch only for the custom position, the companion scale only with the companion on.
  applyRules() {
    const rules = [
      ["HudDragging", byId("HudPosition").value !== "custom"],
      ["CompanionScale", !byId("CompanionEnabled").checked],
    ];
    for (const [id, off] of rules) {
      byId(id).disabled = off || this.busy;
      this.form.querySelector(`[data-row="${id}"]`).classList.toggle("SettingsDisabled", off);
    }
  }

  send(overrides = {}) {
    if (!this.snapshot?.Config || this.busy) return;
    this.applyRules();
    const Config = buildConfig(this.snapshot.Config, this.values(), overrides);
    // Once the reply is in, the form shows the saved config again, even
    // when a refusal left it as it was.
    this.refill = true;
    this.dispatch("command", { Action: "Configure", Config });
  }

  rebuildForms(chosen) {
    const entries = formEntries(byId("ProfileClass").value);
    const offered = entries.some(([value]) => value === chosen && value !== "");
    setOptions(byId("ProfileSpecialization"), entries, offered ? chosen : entries[0][0]);
    this.enableForms();
  }

  // The combat-form list is off while busy or when the class has no forms.
  enableForms() {
    const select = byId("ProfileSpecialization");
    select.disabled = this.busy || Array.from(select.options).every((option) => option.value === "");
  }

  showSlider(slider, output) {
    const input = byId(slider);
    byId(output).textContent = `${input.value}%`;
    input.style.setProperty("--slider-fill", sliderFill(input.value, Number(input.min), Number(input.max)));
  }

  startCapture() {
    if (this.busy || !this.snapshot) return;
    this.capturing = true;
    byId("ShortcutBinding").textContent = kPressAKey;
  }

  capture(event) {
    if (!this.capturing || event.repeat) return;
    const result = captureKey(event);
    event.preventDefault();
    event.stopPropagation();
    if (result === null) return;
    this.capturing = false;
    byId("ShortcutBinding").textContent = shortcutText(this.snapshot?.Config?.Window?.Shortcut);
    if (result.binding) this.send({ Shortcut: result.binding });
  }

  render(snapshot, busy) {
    this.busy = busy;
    if (snapshot) this.snapshot = snapshot;
    const config = this.snapshot?.Config;
    const key = config ? JSON.stringify(config) : null;
    if (this.refill && !busy) {
      this.refill = false;
      this.filled = null;
    }
    if (config && key !== this.filled) {
      this.filled = key;
      this.fill(config);
    }
    for (const control of this.form.elements) {
      if (control.name && control.id !== "HudDragging" && control.id !== "CompanionScale" &&
          control.id !== "ProfileSpecialization" && control.id !== "MarketRegion") control.disabled = busy;
    }
    for (const id of ["ShortcutBinding", "ShortcutClear", "HudResetPosition", "ImportUiFont"]) byId(id).disabled = busy;
    this.enableForms();
    this.applyRules();
  }

  fill(config) {
    const window = config.Window ?? {};
    const named = (name) => this.form.elements.namedItem(name);
    named("profileName").value = config.ProfileName ?? "";
    selectKeeping(byId("ProfileClass"), config.ClassName ?? "");
    named("profileLevel").value = config.ProfileLevel ?? "";
    this.rebuildForms(config.Specialization ?? "");
    if ((config.Specialization ?? "") !== byId("ProfileSpecialization").value)
      selectKeeping(byId("ProfileSpecialization"), config.Specialization);
    selectKeeping(byId("MarketRegion"), config.Region ?? "");
    named("familyFame").value = String(config.FamilyFame ?? 0);
    const checks = { merchantRing: config.MerchantRing, valuePack: config.ValuePack, alwaysOnTop: window.AlwaysOnTop,
      CompanionEnabled: window.CompanionEnabled ?? false, autoSaveOnExit: config.AutoSaveOnExit,
      persistentSession: config.PersistentSession, sessionSound: window.SessionSound, hudDragging: window.HudDragging,
      hudEnabled: window.HudEnabled };
    for (const [name, value] of Object.entries(checks)) named(name).checked = Boolean(value);
    byId("UiScale").value = String(window.UiScale ?? 100);
    byId("CompanionScale").value = String(window.CompanionScale ?? 100);
    byId("HudOpacity").value = String(window.HudOpacity ?? 100);
    byId("HudPosition").value = window.HudPosition === "custom" ? "custom" : "default";
    if (!this.capturing) byId("ShortcutBinding").textContent = shortcutText(window.Shortcut);
    for (const [slider, output] of kSliders) this.showSlider(slider, output);
  }
}
