// BuffDialogs: the Grinding Buffs and Drop Buffs panels: opened above their
// buttons, listing the catalogue's buffs (and saved ones it lacks) by
// category as tiles, the selection in a tray with its hourly cost or drop
// summary, and a click on a tile sending the new selection.

import { buffRows, costLabel, dialogOf, dropFigure, dropSummary, hourlyCostText, matchesSearch, selectedCount,
  toggleSelection } from "./BuffRules.mjs";
import { titleCase } from "./Formatting.mjs";
import { showBuffIcon } from "./ItemIcons.mjs";
import { buffDialogPosition } from "./Placement.mjs";

export const kCatalogueUnavailable = "Catalogue Unavailable";
const kColumns = 6;
const kMoves = { ArrowDown: kColumns, ArrowUp: -kColumns, ArrowRight: 1, ArrowLeft: -1 };

const byId = (id) => document.getElementById(id);
const part = (dialog, role) => dialog.querySelector(`[data-role="${role}"]`);

class BuffDialog {
  constructor(kind, dialogId, buttonId, countId, owner) {
    this.kind = kind;
    this.dialog = byId(dialogId);
    this.button = byId(buttonId);
    this.count = byId(countId);
    this.owner = owner;
    this.drawn = "";
    const { listen } = owner;
    listen(this.button, "click", () => (this.dialog.hidden ? owner.open(this) : this.close(true)));
    listen(this.dialog.querySelector(".BuffsClose"), "click", () => this.close(true));
    listen(part(this.dialog, "BuffsSearch"), "input", () => this.draw());
    listen(this.dialog, "keydown", (event) => this.onKey(event));
    listen(this.dialog, "click", (event) => {
      const tile = event.target.closest?.(".BuffTile");
      if (tile && !tile.disabled) owner.select(tile.dataset.buffId);
    });
    const hover = (event) => {
      const tile = event.target.closest?.(".BuffTile");
      if (tile) this.showHover(tile.dataset.buffId);
    };
    listen(this.dialog, "mouseover", hover);
    listen(this.dialog, "focusin", hover);
  }

  open() {
    this.dialog.hidden = false;
    this.place();
    part(this.dialog, "BuffsSearch").focus();
    this.owner.dispatch("catalogue-refresh", {});
    this.draw();
  }

  close(returnFocus) {
    if (this.dialog.hidden) return;
    this.dialog.hidden = true;
    if (returnFocus) this.button.focus();
  }

  place() {
    if (this.dialog.hidden) return;
    const place = buffDialogPosition(this.button.getBoundingClientRect(), window.innerWidth, window.innerHeight);
    Object.assign(this.dialog.style, { width: `${place.width}px`, maxHeight: `${place.maxHeight}px`,
      left: `${place.left}px`, bottom: `${place.bottom}px` });
  }

  onKey(event) {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      this.close(true);
      return;
    }
    const move = kMoves[event.key];
    if (!move || !event.target.closest?.(".BuffTile")) return;
    const tiles = Array.from(this.dialog.querySelectorAll(".BuffTile:not(:disabled)"));
    const at = tiles.indexOf(event.target);
    if (at < 0) return;
    event.preventDefault();
    tiles[Math.max(0, Math.min(tiles.length - 1, at + move))].focus();
  }

  rows() {
    return this.owner.rows().filter((buff) => dialogOf(buff) === this.kind);
  }

  showHover(id) {
    const buff = this.owner.rowsById().get(id);
    const hover = part(this.dialog, "BuffsHover");
    if (!buff) return;
    const label = costLabel(buff);
    hover.textContent = label ? `${titleCase(buff.Name)} · ${label}` : titleCase(buff.Name);
  }

  tile(buff, selected, busy) {
    const tile = document.createElement("button");
    tile.type = "button";
    tile.className = "BuffTile";
    tile.dataset.buffId = buff.Id;
    tile.disabled = busy;
    tile.setAttribute("aria-pressed", selected ? "true" : "false");
    const label = costLabel(buff);
    tile.title = label ? `${buff.Name}\n${label}` : buff.Name;
    tile.setAttribute("aria-label", buff.Name);
    const icon = document.createElement("img");
    icon.alt = "";
    icon.draggable = false;
    showBuffIcon(icon, buff);
    tile.append(icon);
    if (this.kind === "drop") {
      const figure = document.createElement("span");
      figure.className = "BuffFigure";
      figure.textContent = dropFigure(buff);
      tile.append(figure);
    }
    return tile;
  }

  grid(buffs, selected, busy) {
    const grid = document.createElement("div");
    grid.className = "BuffGrid";
    grid.append(...buffs.map((buff) => this.tile(buff, selected.has(buff.Id), busy)));
    return grid;
  }

  // Redraws when what it shows changed: catalogue, selection, search, busy or warning.
  draw(force = false) {
    const state = this.owner.state();
    const search = part(this.dialog, "BuffsSearch").value;
    const key = JSON.stringify([state.revision, state.selected, search, state.busy, state.warning]);
    if (!force && key === this.drawn) return;
    this.drawn = key;
    const list = part(this.dialog, "BuffsList");
    const scroll = list.scrollTop;
    const focused = this.dialog.querySelector(".BuffTile:focus")?.dataset.buffId ?? null;
    const selected = new Set(state.selected);
    const rows = this.rows();
    const chosen = rows.filter((buff) => selected.has(buff.Id));
    const others = rows.filter((buff) => !selected.has(buff.Id) && matchesSearch(buff, search));
    const groups = [];
    if (this.kind === "drop") {
      groups.push(this.grid(others, selected, state.busy));
    } else {
      const categories = new Map();
      for (const buff of others) {
        if (!categories.has(buff.Category)) categories.set(buff.Category, []);
        categories.get(buff.Category).push(buff);
      }
      for (const [category, buffs] of categories) {
        const heading = document.createElement("h3");
        heading.className = "BuffCategory";
        heading.textContent = titleCase(category);
        groups.push(heading, this.grid(buffs, selected, state.busy));
      }
    }
    list.replaceChildren(...groups);
    part(this.dialog, "BuffsSelected").replaceChildren(...chosen.map((buff) => this.tile(buff, true, state.busy)));
    part(this.dialog, "BuffsFooter").hidden = chosen.length === 0;
    part(this.dialog, "BuffsHourlyCost").textContent = hourlyCostText(chosen);
    part(this.dialog, "DropBuffSummary").textContent = this.kind === "drop" ? dropSummary(chosen) : "";
    const warning = part(this.dialog, "BuffsWarning");
    warning.textContent = state.warning;
    warning.hidden = state.warning === "";
    list.scrollTop = scroll;
    if (focused) this.dialog.querySelector(`.BuffTile[data-buff-id="${CSS.escape(focused)}"]`)?.focus();
  }

  drawCount(selectedIds, rowsById) {
    const count = selectedCount(selectedIds, rowsById, this.kind);
    this.count.textContent = String(count);
    this.button.setAttribute("aria-description", `${count} selected`);
  }
}

export class BuffDialogs {
  constructor({ dispatch, listen }) {
    this.dispatch = dispatch;
    this.listen = listen;
    this.catalogue = null;
    this.catalogueFailed = false;
    this.revision = 0;
    this.snapshot = null;
    this.busy = false;
    this.error = "";
    this.cachedRows = null;
    this.saved = "[]";
    this.grinding = new BuffDialog("grinding", "BuffsDialog", "BuffsButton", "BuffsCount", this);
    this.drop = new BuffDialog("drop", "DropBuffsDialog", "DropBuffsButton", "DropBuffsCount", this);
    // A press outside an open dialog and its button closes it, leaving the focus where it went.
    listen(document, "pointerdown", (event) => {
      for (const dialog of this.dialogs()) {
        if (dialog.dialog.hidden || dialog.dialog.contains(event.target) || dialog.button.contains(event.target))
          continue;
        dialog.close(false);
      }
    });
    listen(window, "resize", () => this.dialogs().forEach((dialog) => dialog.place()));
  }

  dialogs() {
    return [this.grinding, this.drop];
  }

  open(dialog) {
    for (const other of this.dialogs()) if (other !== dialog) other.close(false);
    dialog.open();
  }

  rows() {
    if (!this.cachedRows) this.cachedRows = buffRows(this.catalogue?.Buffs, this.snapshot?.SelectedBuffs);
    return this.cachedRows;
  }

  rowsById() {
    return new Map(this.rows().map((buff) => [buff.Id, buff]));
  }

  state() {
    return {
      revision: `${this.revision} ${this.saved}`,
      selected: this.snapshot?.SelectedBuffIds ?? [],
      busy: this.busy,
      warning: this.error !== "" ? this.error : this.catalogueFailed ? kCatalogueUnavailable : "",
    };
  }

  select(id) {
    const rows = this.rowsById();
    const buff = rows.get(id);
    if (!buff || this.busy || !this.snapshot) return;
    const BuffIds = toggleSelection(this.snapshot.SelectedBuffIds ?? [], buff, rows);
    this.dispatch("command", { Action: "SetSelectedBuffs", BuffIds });
  }

  setCatalogue(catalogue) {
    this.catalogue = catalogue;
    this.catalogueFailed = false;
    this.changed();
  }

  catalogueFailure() {
    this.catalogueFailed = true;
    this.changed();
  }

  render(snapshot, busy, error) {
    if (snapshot) {
      const saved = JSON.stringify(snapshot.SelectedBuffs ?? []);
      if (saved !== this.saved) {
        this.saved = saved;
        this.cachedRows = null;
      }
      this.snapshot = snapshot;
    }
    this.busy = busy;
    this.error = error;
    this.changed(false);
  }

  changed(newData = true) {
    if (newData) {
      this.cachedRows = null;
      this.revision += 1;
    }
    const rows = this.rowsById();
    const selected = this.snapshot?.SelectedBuffIds ?? [];
    for (const dialog of this.dialogs()) {
      dialog.drawCount(selected, rows);
      if (!dialog.dialog.hidden) dialog.draw();
    }
  }
}
