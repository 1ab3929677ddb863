// Dom: the document layer. It mounts the role's template, loads the role's
// stylesheets, wires the controls and reports user intentions to the application
// layer as dispatches, draws what the application layer renders, and presents the
// window (prepare, two frames, reveal) once the page is ready. It also reads the
// user's UI fonts ("venk-ui") and applies the configured one. The main window's
// views live in MainWindow.mjs and the modules beside it; the HUD's in
// HudView.mjs, the spot picker's in SpotPicker.mjs, the report's in ReportView.mjs.

import { mergeEntries } from "./ActivityLogRules.mjs";
import { hasHost, invokeCommand, listenEvent, uiAssetUrl } from "./HostBridge.mjs";
import { HudView, kHudBody } from "./HudView.mjs";
import { MainWindow } from "./MainWindow.mjs";
import { kMainBody } from "./MainTemplate.mjs";
import { kReportBody, ReportView } from "./ReportView.mjs";
import { kSpotsBody, SpotPicker } from "./SpotPicker.mjs";
import { loadStylesheet, stylesheetNames } from "./Stylesheets.mjs";

export { role } from "./Stylesheets.mjs";

const kBuiltInFont = "beaufort.ttf";
const kTitleTint = `<svg id="IconHoverTint" width="0" height="0" aria-hidden="true" focusable="false"
  style="position:absolute"><filter id="IconHoverTintFilter" color-interpolation-filters="sRGB">
  <feColorMatrix type="matrix" values="0.996 0 0 0 0  0 0.925 0 0 0  0 0 0.831 0 0  0 0 0 1 0"/>
  </filter></svg>`;
const button = (id, label, image) => `<button id="${id}" class="TitlebarButton" type="button" aria-label="${label}">
      <img class="Normal" src="Assets/images/titlebar/${image}.png" alt="" draggable="false">
      <img class="Hover" src="Assets/images/titlebar/${image}Hover.png" alt="" draggable="false">
      <img class="Pressed" src="Assets/images/titlebar/${image}Pressed.png" alt="" draggable="false">
    </button>`;
// The custom title bar; the small windows have only a close button.
const titlebar = ({ heading, tooltip = null, closeLabel, minimize }) => `<header id="Titlebar" class="Titlebar"${
  tooltip ? ` title="${tooltip}"` : ""} style="background-image:url('Assets/images/TitleTexture.png')">
  <img class="TitlebarIcon" src="Assets/images/AppIcon.png" alt="" draggable="false">
  <h1 class="TitlebarHeading">${heading}</h1>
  <div class="TitlebarButtons">
    ${minimize ? button("MinimizeWindow", "Minimize Dravel", "Minimize") : ""}
    ${button("CloseWindow", closeLabel, "Close")}
  </div>
</header>`;
const kTemplates = {
  main: `${kTitleTint}${titlebar({ heading: "Venk's Sarnwell Tracker", closeLabel: "Close Dravel", minimize: true })}${kMainBody}`,
  spots: `${kTitleTint}${titlebar({ heading: "Venk's Sarnwell Tracker", tooltip: "Select a Spot", closeLabel: "Close Dravel" })}${kSpotsBody}`,
  report: `${titlebar({ heading: "Venk’s Session Report", tooltip: "Saved session · profile captured at session start",
    closeLabel: "Close Session Report" })}${kReportBody}`,
  hud: kHudBody,
};

// The error areas of the views; those a window lacks are skipped.
const kErrorAreas = ["SessionError", "SettingsFeedback", "ZoneError", "ReportError", "LootEditError"];

const page = {
  active: false,
  generation: 0,
  pending: false,
  dispatch: () => {},
  listeners: [],
  subscriptions: [],
  stylesheets: Promise.resolve(),
  snapshot: null,
  busy: false,
  mounted: false,
  main: null,
  hud: null,
  spots: null,
  report: null,
};
const assets = {
  catalogue: { Fonts: [] },
  revision: 0,
  reads: 0,
  applies: 0,
  ready: Promise.resolve(),
  faces: new Map(),
  requested: null,
  selections: 0,
};

// The saved session a report window shows ("" elsewhere).
export function reportId() {
  return new URLSearchParams(globalThis.location.search).get("id") ?? "";
}

export function keepSubscription(unlisten) {
  if (page.active) page.subscriptions.push(unlisten);
  else unlisten();
}

function listen(target, type, handler, options) {
  const guarded = (event) => {
    if (page.active) handler(event);
  };
  target.addEventListener(type, guarded, options);
  page.listeners.push(() => target.removeEventListener(type, guarded, options));
}

export function setup(roleName, dispatch) {
  page.main?.dispose();
  page.hud?.dispose();
  page.generation += 1;
  resetViews();
  page.active = true;
  page.pending = false;
  page.dispatch = dispatch;
  document.body.classList.toggle("ReportWindow", roleName === "report");
  document.body.classList.toggle("GrindPicker", roleName === "spots");
  page.stylesheets = Promise.all(stylesheetNames(roleName).map(loadStylesheet));
  page.stylesheets.catch(() => {});
  // The catalogue read goes out before the template is built, so the host
  // answers it meanwhile; its reply is taken only after this set-up.
  setupUiAssets();
  const root = document.createElement("div");
  root.id = "ApplicationRoot";
  root.style.display = "contents";
  root.innerHTML = kTemplates[roleName] ?? kTemplates.main;
  document.body.replaceChildren(root);
  page.mounted = true;
  wireTitlebar();
  wireHudDrag();
  const generation = page.generation;
  const active = () => page.active && generation === page.generation;
  const parts = { dispatch: (kind, payload) => page.dispatch(kind, payload), listen, active };
  page.main = roleName === "main" ? new MainWindow(parts) : null;
  page.hud = roleName === "hud" ? new HudView(parts) : null;
  page.spots = roleName === "spots" ? new SpotPicker(parts) : null;
  page.report = roleName === "report" ? new ReportView(parts) : null;
}

// A primary-button press anywhere on the HUD asks the host to drag it (the
// host allows it only in the custom placement with dragging on).
function wireHudDrag() {
  const hud = document.getElementById("Hud");
  if (!hud) return;
  listen(hud, "mousedown", (event) => {
    if (event.button === 0) page.dispatch("hud-drag", {});
  });
}

function wireTitlebar() {
  const titlebar = document.getElementById("Titlebar");
  if (!titlebar) return;
  const action = (name) => page.dispatch("window", { action: name, id: null });
  listen(document.getElementById("CloseWindow"), "click", () => action("close"));
  const minimize = document.getElementById("MinimizeWindow");
  if (minimize) listen(minimize, "click", () => action("minimize"));
  listen(titlebar, "mousedown", (event) => {
    if (event.button !== 0 || event.target.closest("button")) return;
    action("drag");
  });
}

function showError(id, text) {
  const element = document.getElementById(id);
  if (!element) return;
  element.textContent = text;
  element.hidden = text === "";
}

// The main window's areas that show the tracker's storage problems while
// there is no error text.
const kStorageAreas = new Set(["SessionError", "SettingsFeedback"]);

// The snapshot's storage errors, those present, joined by " · ".
function storageProblems(snapshot) {
  const texts = [snapshot?.SessionStorageError, snapshot?.PreferenceStorageError];
  return texts.filter((text) => typeof text === "string" && text !== "").join(" · ");
}

export function render(roleName, snapshot, editor, error, busy) {
  if (!page.active || !page.mounted) return;
  page.snapshot = snapshot;
  page.busy = busy;
  const storage = roleName === "main" && error === "" ? storageProblems(snapshot) : "";
  for (const id of kErrorAreas) showError(id, kStorageAreas.has(id) && storage !== "" ? storage : error);
  const root = document.getElementById("ApplicationRoot");
  root.dataset.revision = snapshot && typeof snapshot.Revision === "string" ? snapshot.Revision : "";
  root.dataset.busy = busy ? "true" : "false";
  if (snapshot) applyConfiguredFont(configuredFont(snapshot));
  page.main?.render(snapshot, editor, error, busy);
  page.hud?.render(snapshot);
  page.spots?.render(error, busy);
  rebuildFontList();
  // The overlay windows appear with their first content: a snapshot, the
  // saved report, or the error that stands in for it.
  if (roleName === "main" || snapshot || error !== "" || views.report) present();
}

export function dispose() {
  page.generation += 1;
  page.active = false;
  page.main?.dispose();
  page.hud?.dispose();
  page.main = null;
  page.hud = null;
  page.spots = null;
  page.report = null;
  page.listeners.splice(0).forEach((remove) => remove());
  page.subscriptions.splice(0).forEach((unlisten) => unlisten());
}

// ---- Values the application layer hands over, kept for the window's views ----

const kMaxAdapters = 256;
const views = {};

function resetViews() {
  Object.assign(views, {
    catalogue: null, catalogueFailed: false, report: null, market: null, marketError: "",
    capture: null, diagnostics: null, signature: null, activity: [], activityError: "",
  });
}
resetViews();

// Values may arrive as maps; the views work on plain objects.
const plain = (value) =>
  value instanceof Map ? Object.fromEntries(Array.from(value, ([key, item]) => [key, plain(item)]))
    : Array.isArray(value) ? value.map(plain) : value;

const isDigits = (text, most) => typeof text === "string" && new RegExp(`^[0-9]{1,${most}}$`).test(text);

export function catalogue(reply) {
  if (!page.active) return;
  views.catalogue = plain(reply);
  views.catalogueFailed = false;
  page.main?.catalogue(views.catalogue);
  page.spots?.catalogue(views.catalogue);
}

export function catalogueFailure() {
  if (!page.active) return;
  views.catalogueFailed = true;
  page.main?.catalogueFailure();
  page.spots?.catalogueFailure();
}

export function report(saved) {
  if (!page.active) return;
  views.report = plain(saved);
  applyConfiguredFont(configuredFont(views.report?.Session));
  page.report?.show(views.report);
  present();
}

export function marketStatus(status) {
  if (!page.active) return;
  views.market = plain(status);
  views.marketError = "";
  page.main?.marketStatus(views.market);
}

export function marketError(text) {
  if (!page.active) return;
  views.marketError = String(text ?? "");
  page.main?.marketError(views.marketError);
}

// Taken only with a decimal revision above the one shown and at most 256 adapters.
export function CaptureStatus(value) {
  const snapshot = plain(value);
  if (!page.active || !snapshot || !isDigits(snapshot.Revision, 20) || !Array.isArray(snapshot.Adapters) ||
      snapshot.Adapters.length > kMaxAdapters) return;
  if (views.capture && BigInt(snapshot.Revision) <= BigInt(views.capture.Revision)) return;
  views.capture = snapshot;
  page.main?.captureStatus(snapshot);
}

export function DiagnosticStatus(value) {
  if (!page.active) return;
  views.diagnostics = plain(value);
  page.main?.diagnosticStatus(views.diagnostics);
}

export function SignatureUpdateStatus(value) {
  if (!page.active) return;
  views.signature = plain(value);
  page.main?.signatureStatus(views.signature);
}

// Entries (or {Error}); an entry is kept only when it reads as the log writes it.
export function ActivityLogStatus(value) {
  const entries = plain(value);
  if (!page.active || !entries) return;
  if (Array.isArray(entries)) {
    views.activityError = "";
    views.activity = mergeEntries(views.activity, entries);
  } else if (typeof entries.Error === "string") {
    views.activityError = entries.Error;
  }
  page.main?.activityLog(entries);
}

// ---- Presentation: prepare, let the page paint, reveal; once per set-up. ----

const nextFrame = () =>
  new Promise((resolve) => {
    const timer = setTimeout(resolve, 50);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });

// What the reveal needs before the window is shown. A page already on screen
// (a new set-up in a shown window) paints in animation frames: two of them
// have drawn it. A hidden web view runs no animation frames and paints nothing
// until its window is mapped, so waiting for frames there would only delay the
// reveal by the two fallback timers and leave the page as unpainted as before;
// the web view paints its first picture from the page's style and layout once
// the window is shown. So a hidden page finishes its style and layout now (a
// layout read does both) and is revealed at once.
async function readyToReveal() {
  if (document.visibilityState === "visible") {
    await nextFrame();
    await nextFrame();
    return;
  }
  document.documentElement.getBoundingClientRect();
}

// Settles once the page's first presentation has ended, however it ended
// (revealed, failed, dropped by a new set-up, or impossible without the host),
// and two frames more have passed, so a revealed window has drawn itself.
let endFirstPresentation = () => {};
const firstPresentation = new Promise((resolve) => {
  endFirstPresentation = () => {
    endFirstPresentation = () => {};
    nextFrame().then(nextFrame).then(resolve);
  };
});

export function presented() {
  return firstPresentation;
}

async function present() {
  if (!hasHost()) endFirstPresentation();
  if (page.pending || !hasHost()) return;
  page.pending = true;
  const generation = page.generation;
  const documentUrl = globalThis.location.href;
  try {
    await page.stylesheets;
    await assets.ready;
    await assets.requested?.promise;
    await document.fonts.ready;
    if (generation !== page.generation) return;
    await invokeCommand("PrepareWindow", { documentUrl });
    await readyToReveal();
    if (generation !== page.generation) return;
    await invokeCommand("RevealWindow", { documentUrl });
  } catch (error) {
    if (generation !== page.generation) return;
    page.pending = false;
    page.dispatch("error", error instanceof Error ? error.message : String(error?.Message ?? error));
  } finally {
    endFirstPresentation();
  }
}

// ---- UI fonts ----

const assetKey = (path) =>
  Array.from(new TextEncoder().encode(path), (byte) => byte.toString(16).padStart(2, "0")).join("");

const fontKey = (key) => (typeof key === "string" && key.toLowerCase() !== kBuiltInFont ? key : "");

function configuredFont(snapshot) {
  return fontKey(snapshot?.Config?.Window?.UiFont ?? "");
}

function setupUiAssets() {
  readCatalogue();
  // The font controls belong to the settings view; events are taken at the
  // document so they work for whichever view mounts them.
  listen(document, "change", (event) => {
    if (event.target.id === "UiFont") selectFont(event.target.value);
    if (event.target.id === "UiFontFile") importChosenFont(event.target);
  });
  listen(document, "click", (event) => {
    if (event.target.closest?.("#ImportUiFont") && !page.busy) document.getElementById("UiFontFile")?.click();
  });
  listenEvent("ui-assets-changed", () => {
    readCatalogue().then(() => {
      assets.requested = null;
      applyConfiguredFont(configuredFont(page.snapshot ?? views.report?.Session));
    });
  }).then(keepSubscription, () => {});
}

function readCatalogue() {
  const read = ++assets.reads;
  assets.ready = invokeCommand("ReadUiAssets", {}).then(
    (catalogue) => {
      if (read !== assets.reads || !page.active) return;
      assets.catalogue = catalogue && Array.isArray(catalogue.Fonts) ? catalogue : { Fonts: [] };
      assets.revision += 1;
      for (const entry of assets.faces.values()) document.fonts.delete(entry.face);
      assets.faces.clear();
      assets.requested = null;
      rebuildFontList();
      return page.stylesheets.catch(() => {});
    },
    (error) => {
      if (read === assets.reads) showFontStatus(error instanceof Error ? error.message : error?.Message ?? "");
    },
  );
  return assets.ready;
}

function showFontStatus(text) {
  const status = document.getElementById("UiFontStatus");
  if (!status) return;
  status.textContent = text;
  status.hidden = text === "";
}

// One face per key and catalogue read; every caller waits for the same load,
// so a second request never sees a face that is still loading.
async function loadFont(key) {
  if (key === "") return "";
  const index = assets.catalogue.Fonts.findIndex((font) => font.Key === key);
  if (index < 0) throw new Error(`Font ${key} is unavailable. Import it or choose another font.`);
  let entry = assets.faces.get(key);
  if (!entry) {
    const family = `DravelUi${assets.revision}_${index}`;
    const url = `${uiAssetUrl(assetKey(`Fonts/${key}`))}?revision=${assets.revision}`;
    const face = new FontFace(family, `url("${url}")`, {
      ascentOverride: "100.6%",
      descentOverride: "25.8%",
      lineGapOverride: "0%",
    });
    const revision = assets.revision;
    const loaded = face.load().then(() => {
      if (revision === assets.revision) document.fonts.add(face);
      return face.family;
    });
    entry = { face, loaded };
    assets.faces.set(key, entry);
  }
  return entry.loaded;
}

function applyConfiguredFont(key) {
  if (assets.requested && assets.requested.key === key) return;
  const apply = ++assets.applies;
  const promise = assets.ready
    .then(() => loadFont(key))
    .then(
      (family) => {
        if (apply !== assets.applies) return;
        const root = document.documentElement;
        root.classList.toggle("UiFontActive", family !== "");
        if (family) root.style.setProperty("--UiFontFamily", `"${family}"`);
        else root.style.removeProperty("--UiFontFamily");
        showFontStatus("");
      },
      (error) => {
        if (apply !== assets.applies) return;
        document.documentElement.classList.remove("UiFontActive");
        document.documentElement.style.removeProperty("--UiFontFamily");
        showFontStatus(error instanceof Error ? error.message : String(error));
      },
    );
  assets.requested = { key, promise };
}

const messageOf = (error) => (error instanceof Error ? error.message : String(error?.Message ?? error));

// The list `UiFont`: the built-in font, every catalogue font but the built-in
// one, and the configured font when the catalogue lacks it; the configured
// font is selected.
function rebuildFontList() {
  const list = document.getElementById("UiFont");
  if (!list) return;
  const configured = configuredFont(page.snapshot);
  const entries = [["", "Beaufort"]];
  for (const font of assets.catalogue.Fonts) {
    if (fontKey(font.Key) !== "") entries.push([font.Key, String(font.Name ?? font.Key)]);
  }
  if (configured !== "" && !assets.catalogue.Fonts.some((font) => font.Key === configured)) {
    entries.push([configured, `${configured} (unavailable)`]);
  }
  list.replaceChildren(...entries.map(([value, text]) => Object.assign(document.createElement("option"), { value, textContent: text })));
  list.value = configured;
}

// The user picked a font: it must load before the settings carry it.
async function selectFont(choice) {
  const selection = ++assets.selections;
  const key = fontKey(choice);
  try {
    await assets.ready;
    await loadFont(key);
    if (selection !== assets.selections || !page.active || page.busy) return;
    showFontStatus("");
    const config = page.snapshot?.Config;
    if (config) page.dispatch("command", { Action: "Configure", Config: { ...config, Window: { ...config.Window, UiFont: key } } });
  } catch (error) {
    if (selection !== assets.selections || !page.active) return;
    rebuildFontList();
    showFontStatus(messageOf(error));
  }
}

const kFontFile = /\.(ttf|otf|woff|woff2)$/i;
const kMaxFontBytes = 16 * 1024 * 1024;

// Checks the chosen file before anything reaches the host, lets the web view
// try it as a font, imports it and selects it.
async function importChosenFont(chooser) {
  const file = chooser.files?.[0];
  chooser.value = "";
  const button = document.getElementById("ImportUiFont");
  if (!file || page.busy) return;
  if (button) button.disabled = true;
  try {
    if (!kFontFile.test(file.name) || file.size > kMaxFontBytes) {
      throw new Error("Choose a TTF, OTF, WOFF, or WOFF2 font, 16 MiB or smaller.");
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    await new FontFace("DravelImportCheck", bytes).load();
    const key = await invokeCommand("ImportUiFont", { name: file.name, bytes: Array.from(bytes) });
    await readCatalogue();
    await selectFont(String(key));
  } catch (error) {
    if (page.active) showFontStatus(messageOf(error));
  } finally {
    if (button && page.active) button.disabled = page.busy;
  }
}
