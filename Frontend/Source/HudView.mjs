// HudView: the HUD overlay: zone, time, profit and the tracking lamp, the
// trash slot and the seven most valuable items, the rates with the
// efficiency arrow, and the silver graph. The layout (default or custom),
// dragging and opacity follow the snapshot's window preferences. Every host
// text is set as text.

import { elapsed, money } from "./Formatting.mjs";
import { efficiency, hudSlots, kSecondarySlots, rateTooltip, shortRate, tierOverlay } from "./HudRules.mjs";
import { hideItemIcon, showItemIcon } from "./ItemIcons.mjs";
import { TrendGraph } from "./TrendGraph.mjs";

const kImages = "Assets/images/hud/";
const kGraphHeight = 120;
const kGraphWidth = { default: 432, custom: 506 };
const kLamps = {
  recovering: ["TrackerActive.png", "Recovering tracking"],
  running: ["TrackerActive.png", "Tracking running"],
  paused: ["TrackerInactive.png", "Tracking paused"],
};

// A slot: its holder image, the item's icon or its id while the icon is
// missing, the tier overlay and the quantity.
const slotMarkup = (holder) => `<span class="HudSlotHolder"><img src="${holder}" alt=""
  draggable="false"></span><img class="HudSlotIcon" alt="" draggable="false" hidden><span class="HudSlotMissing"
  hidden></span><img class="HudSlotTier" alt="" draggable="false" hidden><span class="HudSlotQuantity"></span>`;

const kSecondary = Array.from({ length: kSecondarySlots }, () =>
  `<li class="HudSlot">${slotMarkup(`${kImages}ItemSlot.png`)}</li>`).join("");

export const kHudBody = `<main id="Hud" class="Hud" aria-label="Current tracking session" data-position="default">
<div id="HudCanvas" class="HudCanvas">
  <img class="HudFrame" src="${kImages}HuntPlaceFrame.png" alt="" draggable="false">
  <img class="HudFrame HudFrameMirror" src="${kImages}HuntPlaceFrame.png" alt="" draggable="false">
  <img class="HudZoneIcon" src="${kImages}HuntPlaceIcon.png" alt="" draggable="false">
  <p id="HudZone" class="HudZone">None</p>
  <img id="HudStatus" class="HudStatus" src="${kImages}TrackerInactive.png" alt="Tracking paused"
    title="Tracking paused" data-status="paused" draggable="false">
  <img class="HudTimeIcon" src="${kImages}Clock.png" alt="" draggable="false">
  <p id="HudTime" class="HudTime">Time: 0h 0m</p>
  <p id="HudTotal" class="HudTotal"><img src="${kImages}Silver.png" alt="" draggable="false"><span
    id="HudSilver">0</span></p>
  <img class="HudGoldLine HudGoldLineTop" src="${kImages}GoldLineUpscaled.png" alt="" draggable="false">
  <div id="HudPrimary" class="HudSlot HudPrimary" aria-label="Trash loot slot">${slotMarkup(`${kImages}PrimaryFrame.png`)}</div>
  <img class="HudVerticalLine HudVerticalLineLeft" src="${kImages}VerticalLine.png" alt="" draggable="false">
  <ol id="HudSecondary" class="HudSecondary" aria-label="Highest-value acquired loot">${kSecondary}</ol>
  <img class="HudVerticalLine HudVerticalLineRight" src="${kImages}VerticalLine.png" alt="" draggable="false">
  <img class="HudGoldLine HudGoldLineBottom" src="${kImages}GoldLineUpscaled.png" alt="" draggable="false">
  <section id="HudTrend" class="HudTrend">
    <div class="HudRates">
      <div class="HudRate"><h2 class="HudRateTitle">Silver Per Hour</h2>
        <p class="HudRateLine"><span id="HudRateNumber" class="HudRateNumber">—</span><img
          src="${kImages}Silver.png" alt="" draggable="false"><span class="HudRateUnit">/hr</span></p></div>
      <div class="HudRate"><h2 class="HudRateTitle">TL / Hour</h2>
        <p class="HudRateLine"><span id="HudEfficiency" class="HudEfficiency" role="img" data-direction="flat"
          aria-label="Waiting for trash loot rate" title="Waiting for trash loot rate"></span><span
          id="HudTrashRate" class="HudTrashRate">—/hr</span></p></div>
    </div>
    <canvas id="HudTrendGraph" class="HudTrendGraph" role="img"></canvas>
  </section>
  <p id="SessionError" class="ErrorText HudError" hidden></p>
</div>
</main>`;

const byId = (id) => document.getElementById(id);

// "recovering", "running" or "paused" (any other phase).
function lampState(phase) {
  if (phase === "Recovering") return "recovering";
  return phase === "Running" ? "running" : "paused";
}

// An element with what this view last wrote to it. Each snapshot rewrites
// the whole HUD, so a write is made only where the value differs from the
// one written before: the DOM is never read back to compare, and unchanged
// parts cost no DOM work. The attributes the view changes are taken from the
// template once, so the first render writes only what differs from it.
class Shown {
  constructor(element, attributes = []) {
    this.element = element;
    this.values = new Map();
    for (const name of attributes) this.values.set(`@${name}`, element.getAttribute(name));
  }

  // Writes `value` with `write` unless it is what was last written under `key`.
  change(key, value, write) {
    if (this.values.has(key) && this.values.get(key) === value) return;
    this.values.set(key, value);
    write(value);
  }

  // A text replaces the one in the text node this view made, when that node
  // is still the element's: replacing the node (textContent) costs the page
  // a removal and an insertion on every snapshot. An empty text removes it.
  text(value) {
    this.change("textContent", value, (text) => {
      if (text !== "" && this.node?.parentNode === this.element) {
        this.node.data = text;
        return;
      }
      this.element.textContent = text;
      this.node = this.element.firstChild;
    });
  }

  property(name, value) {
    this.change(name, value, (item) => { this.element[name] = item; });
  }

  // The attribute `name` set to `value`, or removed for null.
  attribute(name, value) {
    this.change(`@${name}`, value, (item) => {
      if (item === null) this.element.removeAttribute(name);
      else this.element.setAttribute(name, item);
    });
  }

  data(name, value) {
    this.change(`data-${name}`, value, (item) => { this.element.dataset[name] = item; });
  }

  toggle(className, on) {
    this.change(`.${className}`, on, (item) => this.element.classList.toggle(className, item));
  }
}

const shownById = (id, attributes) => new Shown(byId(id), attributes);

export class HudView {
  // The press that drags the HUD is wired by the document layer. The music
  // visualizer's module loads with the view and follows the host's switch.
  constructor({ dispatch, active }) {
    this.music = { remove: null, disposed: false };
    import("./Effects/MusicVisualizer.mjs").then((module) => {
      if (!this.music.disposed) this.music.remove = module.InstallHudMusic(document);
    }, (failure) => {
      if (!this.music.disposed && active()) dispatch("error", failure instanceof Error ? failure.message : String(failure));
    });
    const hud = byId("Hud");
    this.hud = new Shown(hud);
    this.root = new Shown(document.documentElement);
    this.graph = new TrendGraph(byId("HudTrendGraph"));
    this.primary = this.slotOf(byId("HudPrimary"));
    this.secondary = Array.from(byId("HudSecondary").children, (item) => this.slotOf(item));
    this.lines = Array.from(hud.querySelectorAll(".HudVerticalLine"), (line) => new Shown(line, ["src"]));
    this.zone = shownById("HudZone");
    this.time = shownById("HudTime");
    this.silver = shownById("HudSilver");
    this.lamp = shownById("HudStatus", ["src"]);
    this.rate = shownById("HudRateNumber");
    this.trashRate = shownById("HudTrashRate");
    this.arrow = shownById("HudEfficiency", ["aria-label"]);
  }

  dispose() {
    this.music.disposed = true;
    this.music.remove?.();
    this.music.remove = null;
  }

  slotOf(element) {
    return {
      element,
      shown: new Shown(element, ["aria-label"]),
      holder: new Shown(element.querySelector(".HudSlotHolder img"), ["src"]),
      icon: element.querySelector(".HudSlotIcon"),
      missing: element.querySelector(".HudSlotMissing"),
      tier: new Shown(element.querySelector(".HudSlotTier"), ["src"]),
      quantity: new Shown(element.querySelector(".HudSlotQuantity")),
    };
  }

  render(snapshot) {
    if (!snapshot) return;
    const prefs = snapshot.Config?.Window ?? {};
    const custom = prefs.HudPosition === "custom";
    const gathering = snapshot.Activity === "gathering";
    const hud = this.hud;
    hud.data("position", custom ? "custom" : "default");
    this.root.toggle("Custom", custom);
    hud.toggle("Gathering", gathering);
    hud.toggle("Draggable", custom && Boolean(prefs.HudDragging));
    const opacity = Number.isFinite(prefs.HudOpacity) ? String(prefs.HudOpacity / 100) : "1";
    hud.change("opacity", opacity, (value) => { hud.element.style.opacity = value; });
    const folder = custom ? `${kImages}custom/` : kImages;
    for (const line of this.lines) line.attribute("src", `${folder}VerticalLine.png`);
    for (const slot of this.secondary) slot.holder.attribute("src", `${folder}ItemSlot.png`);
    this.primary.holder.attribute("src", gathering ? `${folder}ItemSlot.png` : `${kImages}PrimaryFrame.png`);

    this.zone.text(String(snapshot.ZoneName ?? ""));
    this.time.text(`Time: ${elapsed(snapshot.ElapsedMilliseconds)}`);
    this.silver.text(money(snapshot.KnownProfit));
    this.silver.property("title", snapshot.ProfitComplete ? "Profit" : "Known profit portion · incomplete");
    this.drawLamp(snapshot.Phase);
    this.drawSlots(snapshot.Loot, snapshot.Activity);
    this.drawRates(snapshot);
    this.graph.draw(snapshot.Trend?.Points, custom ? kGraphWidth.custom : kGraphWidth.default, kGraphHeight);
  }

  drawLamp(phase) {
    const state = lampState(phase);
    const [image, text] = kLamps[state];
    const lamp = this.lamp;
    lamp.data("status", state);
    lamp.attribute("src", kImages + image);
    lamp.property("alt", text);
    lamp.property("title", text);
  }

  drawSlots(rows, activity) {
    const { primary, secondary } = hudSlots(rows, activity);
    this.fill(this.primary, primary);
    this.secondary.forEach((slot, at) => this.fill(slot, secondary[at] ?? null));
  }

  // One slot: the item's icon (its id while the icon is missing), quantity and tier overlay; empty without a row.
  fill(slot, row) {
    const { shown, icon, missing, tier, quantity } = slot;
    shown.data("itemId", row ? String(row.ItemId) : "");
    shown.toggle("Empty", !row);
    // The primary slot keeps its own label; a secondary slot is labelled with its item.
    if (slot !== this.primary) shown.attribute("aria-label", row ? row.Name ?? `Item ${row.ItemId}` : null);
    if (row) showItemIcon(icon, row.IconKey, String(row.ItemId), missing);
    else hideItemIcon(icon, missing);
    quantity.text(row ? String(row.Quantity ?? "") : "");
    const overlay = row ? tierOverlay(row.Tier) : null;
    tier.property("hidden", overlay === null);
    tier.attribute("src", overlay);
  }

  drawRates(snapshot) {
    this.rate.text(shortRate(snapshot.ProfitPerHour));
    this.rate.property("title", rateTooltip(snapshot.ProfitPerHour, Boolean(snapshot.ProfitComplete)));
    const trend = snapshot.Trend ?? {};
    this.trashRate.text(`${shortRate(trend.TrashPerHour)}/hr`);
    const { direction, label } = efficiency(trend.TrashPerHour, trend.SessionTrashPerHour);
    const arrow = this.arrow;
    arrow.data("direction", direction);
    arrow.attribute("aria-label", label);
    arrow.property("title", label);
  }
}
