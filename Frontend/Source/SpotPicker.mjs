// SpotPicker: the spot picker window's view: the Grinding and Gathering tabs,
// the search, and one button per spot with its heading and item strip; a
// strip wider than its space scrolls by dragging. A click chooses the spot
// (or automatic detection); Escape closes the window. Every host text is set
// as text.

import { spotPreviewIcon } from "./ItemIcons.mjs";
import { iconUrl } from "./HostBridge.mjs";
import { ItemTooltip } from "./ItemTooltip.mjs";
import { dragBegins, headingImage, kAutoSpot, kClickSuppression, spotEntries } from "./SpotRules.mjs";

export const kSpotsBody = `<main id="GrindContent" class="WindowBody GrindContent" aria-label="Select grind spot">
  <div id="GrindTabs" class="Tabs GrindTabs" role="tablist" aria-label="Activity type">
    <button id="GrindingTab" class="Tab" type="button" role="tab" aria-selected="true"
      data-activity="grinding">Grinding</button>
    <button id="GatheringTab" class="Tab" type="button" role="tab" aria-selected="false"
      data-activity="gathering">Gathering</button>
  </div>
  <div class="GrindSearch"><input id="ZoneSearch" type="search" placeholder="Search Zone Name" autocomplete="off"></div>
  <ul id="ZoneList" class="ZoneList" aria-label="Grind spots"></ul>
  <p id="ZoneEmpty" class="ZoneEmpty" hidden>No matches found.</p>
  <p id="ZoneError" class="ErrorText" hidden>Try again.</p>
</main>
<div id="ItemTooltip" class="ItemTooltip" role="tooltip" hidden data-tier="Gray"></div>`;

export const kCatalogueFailed = "Could not load spot catalogue.";
const byId = (id) => document.getElementById(id);

export class SpotPicker {
  constructor({ dispatch, listen }) {
    this.dispatch = dispatch;
    this.activity = "grinding";
    this.spots = [];
    this.failed = false;
    this.busy = false;
    this.drag = null;
    this.suppressUntil = 0;
    this.tooltip = new ItemTooltip(byId("ItemTooltip"), listen, () => false);
    listen(document, "keydown", (event) => {
      if (event.key === "Escape") dispatch("window", { action: "close", id: null });
    });
    listen(byId("GrindTabs"), "click", (event) => {
      const tab = event.target.closest?.('[role="tab"]');
      if (!tab) return;
      this.activity = tab.dataset.activity;
      for (const each of byId("GrindTabs").children) each.setAttribute("aria-selected", each === tab ? "true" : "false");
      this.draw();
    });
    listen(byId("ZoneSearch"), "input", () => this.draw());
    const list = byId("ZoneList");
    listen(list, "pointerdown", (event) => this.press(event));
    listen(list, "pointermove", (event) => this.move(event));
    listen(list, "pointerup", (event) => this.release(event));
    listen(list, "pointercancel", (event) => this.release(event));
    listen(list, "click", (event) => this.choose(event), { capture: true });
    listen(list, "dragstart", (event) => event.preventDefault());
  }

  catalogue(reply) {
    this.spots = Array.isArray(reply?.Spots) ? reply.Spots : [];
    this.failed = false;
    this.showFailure("");
    this.draw();
  }

  catalogueFailure() {
    this.failed = true;
    this.showFailure(kCatalogueFailed);
  }

  // The error text goes to ZoneError (the document layer wrote it); without
  // one, a failed catalogue read stays shown.
  render(error, busy) {
    this.busy = busy;
    for (const button of byId("ZoneList").querySelectorAll(".ZoneButton")) button.disabled = busy;
    if (error === "" && this.failed) this.showFailure(kCatalogueFailed);
  }

  showFailure(text) {
    const area = byId("ZoneError");
    area.textContent = text;
    area.hidden = text === "";
  }

  draw() {
    this.tooltip.hide();
    const entries = spotEntries(this.spots, this.activity, byId("ZoneSearch").value);
    byId("ZoneList").replaceChildren(...entries.map((spot) => this.entry(spot)));
    byId("ZoneEmpty").hidden = entries.length > 0;
  }

  entry(spot) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "ZoneButton GrindOption";
    button.dataset.spotId = spot.Id;
    if (spot === kAutoSpot) button.dataset.auto = "true";
    button.disabled = this.busy;
    const heading = document.createElement("span");
    heading.className = "SpotHeading";
    const source = headingImage(spot, iconUrl);
    if (source) {
      const image = document.createElement("img");
      image.className = "SpotHeadingImage";
      image.alt = "";
      image.draggable = false;
      if (spot.MonsterDamageType) image.dataset.damageType = spot.MonsterDamageType;
      image.src = source;
      heading.append(image);
    }
    const name = document.createElement("span");
    name.className = "SpotName";
    name.textContent = spot.Name;
    heading.append(name);
    const strip = document.createElement("span");
    strip.className = "SpotLoot";
    strip.setAttribute("aria-label", "Items listed for this spot");
    for (const preview of Array.isArray(spot.LootPreview) ? spot.LootPreview : []) {
      const icon = spotPreviewIcon(preview);
      icon.tabIndex = 0;
      const show = () => this.tooltip.show(preview, icon, { session: false });
      const hide = () => this.tooltip.hide();
      icon.addEventListener("mouseenter", show);
      icon.addEventListener("focus", show);
      icon.addEventListener("mouseleave", hide);
      icon.addEventListener("blur", hide);
      strip.append(icon);
    }
    button.append(heading, strip);
    item.append(button);
    return item;
  }

  // A primary-button press on a spot starts tracking a possible drag of its strip.
  press(event) {
    const button = event.target.closest?.(".ZoneButton");
    if (event.button !== 0 || !button) return;
    const strip = button.querySelector(".SpotLoot");
    this.drag = { button, strip, pointer: event.pointerId, x: event.clientX, y: event.clientY,
      scroll: strip.scrollLeft, dragging: false };
  }

  move(event) {
    const drag = this.drag;
    if (!drag || event.pointerId !== drag.pointer) return;
    const dx = event.clientX - drag.x;
    if (!drag.dragging) {
      if (!dragBegins(dx, event.clientY - drag.y)) return;
      drag.dragging = true;
      drag.button.setPointerCapture?.(event.pointerId);
      drag.button.classList.add("Dragging");
      this.tooltip.hide();
    }
    drag.strip.scrollLeft = drag.scroll - dx;
  }

  release(event) {
    const drag = this.drag;
    if (!drag || event.pointerId !== drag.pointer) return;
    this.drag = null;
    if (!drag.dragging) return;
    drag.button.classList.remove("Dragging");
    if (drag.button.hasPointerCapture?.(event.pointerId)) drag.button.releasePointerCapture(event.pointerId);
    if (event.type === "pointerup") this.suppressUntil = performance.now() + kClickSuppression;
  }

  // The click that ends a drag is swallowed; any other chooses the spot.
  choose(event) {
    const button = event.target.closest?.(".ZoneButton");
    if (!button) return;
    if (this.suppressUntil > 0) {
      const suppressed = performance.now() <= this.suppressUntil;
      this.suppressUntil = 0;
      if (suppressed) {
        event.preventDefault();
        event.stopPropagation();
        return;
      }
    }
    if (button.disabled || this.busy) return;
    button.disabled = true;
    this.dispatch("command", button.dataset.auto === "true"
      ? { Action: "SetAutoSpotDetection", Enabled: true }
      : { Action: "SelectSpot", SpotId: button.dataset.spotId });
  }
}
