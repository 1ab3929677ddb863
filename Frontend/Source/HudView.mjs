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

// Writes `value` to `target[key]` only when it changed.
function put(target, key, value) {
  if (target[key] !== value) target[key] = value;
}

function setSource(image, path) {
  if (image.getAttribute("src") !== path) image.setAttribute("src", path);
}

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
    this.hud = byId("Hud");
    this.graph = new TrendGraph(byId("HudTrendGraph"));
    this.primary = this.slotOf(byId("HudPrimary"));
    this.secondary = Array.from(byId("HudSecondary").children, (item) => this.slotOf(item));
    this.holders = this.secondary.map((slot) => slot.holder);
  }

  dispose() {
    this.music.disposed = true;
    this.music.remove?.();
    this.music.remove = null;
  }

  slotOf(element) {
    return {
      element,
      holder: element.querySelector(".HudSlotHolder img"),
      icon: element.querySelector(".HudSlotIcon"),
      missing: element.querySelector(".HudSlotMissing"),
      tier: element.querySelector(".HudSlotTier"),
      quantity: element.querySelector(".HudSlotQuantity"),
    };
  }

  render(snapshot) {
    if (!snapshot) return;
    const prefs = snapshot.Config?.Window ?? {};
    const custom = prefs.HudPosition === "custom";
    const gathering = snapshot.Activity === "gathering";
    const hud = this.hud;
    put(hud.dataset, "position", custom ? "custom" : "default");
    document.documentElement.classList.toggle("Custom", custom);
    hud.classList.toggle("Gathering", gathering);
    hud.classList.toggle("Draggable", custom && Boolean(prefs.HudDragging));
    const opacity = Number.isFinite(prefs.HudOpacity) ? String(prefs.HudOpacity / 100) : "1";
    put(hud.style, "opacity", opacity);
    const folder = custom ? `${kImages}custom/` : kImages;
    for (const line of hud.querySelectorAll(".HudVerticalLine")) setSource(line, `${folder}VerticalLine.png`);
    for (const holder of this.holders) setSource(holder, `${folder}ItemSlot.png`);
    setSource(this.primary.holder, gathering ? `${folder}ItemSlot.png` : `${kImages}PrimaryFrame.png`);

    put(byId("HudZone"), "textContent", String(snapshot.ZoneName ?? ""));
    put(byId("HudTime"), "textContent", `Time: ${elapsed(snapshot.ElapsedMilliseconds)}`);
    const silver = byId("HudSilver");
    put(silver, "textContent", money(snapshot.KnownProfit));
    put(silver, "title", snapshot.ProfitComplete ? "Profit" : "Known profit portion · incomplete");
    this.drawLamp(snapshot.Phase);
    this.drawSlots(snapshot.Loot, snapshot.Activity);
    this.drawRates(snapshot);
    this.graph.draw(snapshot.Trend?.Points, custom ? kGraphWidth.custom : kGraphWidth.default, kGraphHeight);
  }

  drawLamp(phase) {
    const state = lampState(phase);
    const [image, text] = kLamps[state];
    const lamp = byId("HudStatus");
    put(lamp.dataset, "status", state);
    setSource(lamp, kImages + image);
    put(lamp, "alt", text);
    put(lamp, "title", text);
  }

  drawSlots(rows, activity) {
    const { primary, secondary } = hudSlots(rows, activity);
    this.fill(this.primary, primary);
    this.secondary.forEach((slot, at) => this.fill(slot, secondary[at] ?? null));
  }

  // One slot: the item's icon (its id while the icon is missing), quantity and tier overlay; empty without a row.
  fill(slot, row) {
    const { element, icon, missing, tier, quantity } = slot;
    put(element.dataset, "itemId", row ? String(row.ItemId) : "");
    element.classList.toggle("Empty", !row);
    // The primary slot keeps its own label; a secondary slot is labelled with its item.
    if (element !== this.primary.element) {
      if (row) element.setAttribute("aria-label", row.Name ?? `Item ${row.ItemId}`);
      else element.removeAttribute("aria-label");
    }
    if (row) showItemIcon(icon, row.IconKey, String(row.ItemId), missing);
    else hideItemIcon(icon, missing);
    put(quantity, "textContent", row ? String(row.Quantity ?? "") : "");
    const overlay = row ? tierOverlay(row.Tier) : null;
    tier.hidden = overlay === null;
    if (overlay === null) tier.removeAttribute("src");
    else setSource(tier, overlay);
  }

  drawRates(snapshot) {
    const rate = byId("HudRateNumber");
    put(rate, "textContent", shortRate(snapshot.ProfitPerHour));
    put(rate, "title", rateTooltip(snapshot.ProfitPerHour, Boolean(snapshot.ProfitComplete)));
    const trend = snapshot.Trend ?? {};
    put(byId("HudTrashRate"), "textContent", `${shortRate(trend.TrashPerHour)}/hr`);
    const { direction, label } = efficiency(trend.TrashPerHour, trend.SessionTrashPerHour);
    const arrow = byId("HudEfficiency");
    put(arrow.dataset, "direction", direction);
    if (arrow.getAttribute("aria-label") !== label) arrow.setAttribute("aria-label", label);
    put(arrow, "title", label);
  }
}
