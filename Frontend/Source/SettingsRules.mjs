// SettingsRules: what the settings view computes: the market regions, the
// `TrackingConfig` a change sends, the shortcut a captured key gives and the
// sliders' fill. Pure; node imports it without a DOM.

export const kRegions = [
  ["NA", "North America"], ["EU", "Europe"], ["KR", "Korea"], ["JP", "Japan"],
  ["TW", "Taiwan / Hong Kong / Macao"], ["ASIA", "Asia"], ["SA", "South America"],
  ["MENA", "Turkey / MENA"], ["RU", "Russia"],
];

export const kNotAssigned = "Not Assigned";
const kBuiltInFont = "beaufort.ttf";

// The companion's scale: 100 when empty or 0.
export function companionScale(value) {
  const number = Number(value);
  return value === "" || value === null || value === undefined || !Number.isFinite(number) || number === 0
    ? 100 : number;
}

// The form's own font key: the built-in font is the empty key.
export function formFont(key) {
  return typeof key === "string" && key.toLowerCase() !== kBuiltInFont ? key : "";
}

// The config a change sends: the snapshot's `config` with the form's fields,
// its window preferences with the form's, then `overrides` on the window.
// `form` holds the controls' values by form name; the dragging switch counts
// only with the custom HUD position.
export function buildConfig(config, form, overrides = {}) {
  const level = String(form.profileLevel ?? "").trim();
  return {
    ...config,
    ProfileName: String(form.profileName ?? ""),
    ClassName: String(form.profileClass ?? ""),
    ProfileLevel: level === "" ? null : Number(level),
    Specialization: String(form.profileSpecialization ?? ""),
    Region: String(form.region ?? ""),
    FamilyFame: Number(form.familyFame ?? 0),
    MerchantRing: Boolean(form.merchantRing),
    ValuePack: Boolean(form.valuePack),
    AutoSaveOnExit: Boolean(form.autoSaveOnExit),
    PersistentSession: Boolean(form.persistentSession),
    Window: {
      ...config.Window,
      AlwaysOnTop: Boolean(form.alwaysOnTop),
      UiScale: Number(form.uiScale),
      UiFont: formFont(form.UiFont),
      CompanionEnabled: Boolean(form.CompanionEnabled),
      CompanionScale: companionScale(form.CompanionScale),
      SessionSound: Boolean(form.sessionSound),
      HudEnabled: Boolean(form.hudEnabled),
      HudPosition: form.hudPosition === "custom" ? "custom" : "default",
      HudDragging: form.hudPosition === "custom" && Boolean(form.hudDragging),
      HudOpacity: Number(form.hudOpacity),
      ...overrides,
    },
  };
}

const kModifierCodes = new Set(["ControlLeft", "ControlRight", "ShiftLeft", "ShiftRight", "AltLeft", "AltRight",
  "MetaLeft", "MetaRight", "OSLeft", "OSRight", "AltGraph"]);
const kModifierKeys = new Set(["Control", "Shift", "Alt", "Meta", "OS", "AltGraph", "Super", "Hyper"]);

// What a key press during shortcut capture does: {cancel: true} for Escape,
// null for a lone modifier, else {binding: "Ctrl+Shift+F5"}.
export function captureKey(event) {
  if (event.code === "Escape") return { cancel: true };
  if (kModifierCodes.has(event.code) || kModifierKeys.has(event.key) || !event.code) return null;
  const key = event.code.replace(/^(Key|Digit)(?=.)/, "");
  const held = [[event.ctrlKey, "Ctrl"], [event.altKey, "Alt"], [event.shiftKey, "Shift"], [event.metaKey, "Super"]];
  return { binding: [...held.filter(([on]) => on).map(([, name]) => name), key].join("+") };
}

export function shortcutText(shortcut) {
  return typeof shortcut === "string" && shortcut !== "" ? shortcut : kNotAssigned;
}

// The slider's fill: the thumb's centre at `value` between `min` and `max`.
export function sliderFill(value, min, max) {
  const fraction = max > min ? (Number(value) - min) / (max - min) : 0;
  return `calc(7.5px + (100% - 15px) * ${fraction})`;
}
