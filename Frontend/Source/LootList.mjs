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
    slot = { item, icon, placeholder, quantity, handlers, row };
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

  // Draws `rows` in their order.
  render(rows) {
    const seen = new Set();
    let previous = null;
    for (const row of rows) {
      seen.add(row.ItemId);
      const slot = this.slotFor(row);
      slot.row = row;
      const { item } = slot;
      item.dataset.itemId = String(row.ItemId);
      item.dataset.tier = String(tierOf(row));
      item.setAttribute("aria-label", row.Name ?? `Item ${row.ItemId}`);
      if (slot.quantity.textContent !== row.Quantity) slot.quantity.textContent = row.Quantity;
      showItemIcon(slot.icon, row.IconKey, String(row.ItemId), slot.placeholder);
      const expected = previous ? previous.nextSibling : this.container.firstChild;
      if (expected !== item) this.container.insertBefore(item, expected);
      previous = item;
    }
    for (const [id, slot] of this.slots) {
      if (seen.has(id)) continue;
      slot.handlers.abort();
      slot.item.remove();
      this.slots.delete(id);
    }
  }

  element(itemId) {
    return this.slots.get(itemId)?.item ?? null;
  }
}
