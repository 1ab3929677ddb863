// LootList: a list of loot slots, one per item id, in the given order; slots
// are kept between renders and changed in place, vanished ones removed with
// their handlers. Hover and focus show the item tooltip; in an editable list
// a right-click opens the loot editor.

import { tierOf } from "./LootOrder.mjs";
import { showItemIcon } from "./ItemIcons.mjs";

export class LootList {
  // `edit` is called with the item id on a right-click; none for a list that is not editable.
  constructor(container, tooltip, edit = null) {
    this.container = container;
    this.tooltip = tooltip;
    this.edit = edit;
    this.slots = new Map();
    this.order = [];
  }

  slotFor(row) {
    let slot = this.slots.get(row.ItemId);
    if (slot) return slot;
    const item = document.createElement("li");
    item.className = "LootSlot";
    item.tabIndex = 0;
    const icon = document.createElement("img");
    icon.className = "LootIcon";
    icon.alt = "";
    icon.draggable = false;
    const placeholder = document.createElement("span");
    placeholder.className = "UnknownItem";
    const quantity = document.createElement("span");
    quantity.className = "LootQuantity";
    item.append(icon, placeholder, quantity);
    const handlers = new AbortController();
    slot = { item, icon, placeholder, quantity, handlers, row, label: null, tier: null, count: null };
    item.dataset.itemId = String(row.ItemId);
    const show = () => this.tooltip.show(slot.row, item);
    const hide = () => this.tooltip.hide();
    const options = { signal: handlers.signal };
    item.addEventListener("mouseenter", show, options);
    item.addEventListener("focus", show, options);
    item.addEventListener("mouseleave", hide, options);
    item.addEventListener("blur", hide, options);
    item.addEventListener("pointercancel", hide, options);
    if (this.edit) {
      item.addEventListener("contextmenu", (event) => {
        event.preventDefault();
        hide();
        this.edit(slot.row.ItemId);
      }, options);
    }
    this.slots.set(row.ItemId, slot);
    return slot;
  }

  // Draws `rows` in their order. Only what changed is written: a write
  // restyles a slot even when the value is the same, and a session may hold
  // thousands of rows.
  render(rows) {
    const seen = new Set();
    const order = [];
    for (const row of rows) {
      seen.add(row.ItemId);
      order.push(row.ItemId);
      const slot = this.slotFor(row);
      slot.row = row;
      const tier = String(tierOf(row));
      const label = row.Name ?? `Item ${row.ItemId}`;
      if (slot.tier !== tier) {
        slot.item.dataset.tier = tier;
        slot.tier = tier;
      }
      if (slot.label !== label) {
        slot.item.setAttribute("aria-label", label);
        slot.label = label;
      }
      if (slot.count !== row.Quantity) {
        slot.quantity.textContent = row.Quantity;
        slot.count = row.Quantity;
      }
      showItemIcon(slot.icon, row.IconKey, String(row.ItemId), slot.placeholder);
    }
    for (const [id, slot] of this.slots) {
      if (seen.has(id)) continue;
      slot.handlers.abort();
      slot.item.remove();
      this.slots.delete(id);
    }
    if (order.length === this.order.length && order.every((id, at) => id === this.order[at])) return;
    this.order = order;
    let previous = null;
    for (const id of order) {
      const { item } = this.slots.get(id);
      const expected = previous ? previous.nextSibling : this.container.firstChild;
      if (expected !== item) this.container.insertBefore(item, expected);
      previous = item;
    }
  }

  element(itemId) {
    return this.slots.get(itemId)?.item ?? null;
  }
}
