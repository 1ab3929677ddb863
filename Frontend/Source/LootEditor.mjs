// LootEditor: the form that edits one loot row of the session: shown while the
// application layer holds a draft, filled when the edited item changes, and
// reporting what is typed, apply, delete and cancel as dispatches.

import { money } from "./Formatting.mjs";
import { tierOf } from "./LootOrder.mjs";
import { showItemIcon } from "./ItemIcons.mjs";
import { panelPosition } from "./Placement.mjs";
import { kTooltipWidth } from "./ItemTooltip.mjs";

const byId = (id) => document.getElementById(id);

// The unit price shown when the field is empty.
export function pricePlaceholder(row) {
  if (row?.DefaultUnitPrice !== null && row?.DefaultUnitPrice !== undefined) return money(row.DefaultUnitPrice);
  if (row && !row.HasPriceOverride && row.UnitPrice !== null && row.UnitPrice !== undefined) return money(row.UnitPrice);
  return "Price unavailable";
}

export class LootEditor {
  // `slotOf` gives the loot slot of an item id, to place the form beside it.
  constructor({ dispatch, listen, slotOf }) {
    this.dispatch = dispatch;
    this.slotOf = slotOf;
    this.form = byId("LootEdit");
    this.editing = null;
    const amount = byId("AmountInput");
    const price = byId("UnitPriceInput");
    listen(amount, "input", () => dispatch("quantity", amount.value));
    listen(price, "input", () => dispatch("price", price.value));
    listen(byId("LootEditDefault"), "click", () => {
      price.value = "";
      dispatch("price", "");
    });
    listen(this.form, "submit", (event) => {
      event.preventDefault();
      dispatch("commit", false);
    });
    listen(byId("LootEditDelete"), "click", () => dispatch("commit", true));
    listen(this.form, "keydown", (event) => {
      if (event.key === "Delete" && !event.repeat) {
        event.preventDefault();
        dispatch("commit", true);
      }
    });
    // Escape cancels wherever the focus is while the editor is shown.
    listen(document, "keydown", (event) => {
      if (event.key === "Escape" && !this.form.hidden) {
        event.preventDefault();
        dispatch("cancel", null);
      }
    });
  }

  isOpen() {
    return !this.form.hidden;
  }

  // `draft` is {ItemId, Quantity, UnitPrice} or null; `rows` the snapshot's loot.
  render(draft, rows, busy) {
    for (const id of ["LootEditApply", "LootEditDelete", "LootEditDefault"]) byId(id).disabled = busy;
    if (!draft) {
      this.form.hidden = true;
      this.editing = null;
      return;
    }
    this.form.hidden = false;
    if (this.editing === draft.ItemId) return;
    this.editing = draft.ItemId;
    this.fill(draft, (rows ?? []).find((row) => row.ItemId === draft.ItemId) ?? null);
  }

  fill(draft, row) {
    const id = draft.ItemId;
    this.form.dataset.tier = String(tierOf(row ?? {}));
    byId("LootEditName").textContent = row?.Name ?? `Item ${id}`;
    byId("LootEditId").textContent = `ID: ${id}`;
    const icon = this.form.querySelector(".LootEditIcon img");
    showItemIcon(icon, row?.IconKey, String(id), this.form.querySelector(".LootEditIcon .UnknownItem"));
    const amount = byId("AmountInput");
    amount.value = draft.Quantity;
    const price = byId("UnitPriceInput");
    price.value = draft.UnitPrice;
    price.placeholder = pricePlaceholder(row);
    const slot = this.slotOf(id);
    const place = panelPosition(slot?.getBoundingClientRect() ?? null, kTooltipWidth, this.form.offsetHeight,
      window.innerWidth, window.innerHeight);
    this.form.style.left = `${place.left}px`;
    this.form.style.top = `${place.top}px`;
    amount.focus();
    amount.select();
  }
}
