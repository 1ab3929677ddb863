// HistoryView: the History tab: saved sessions as cards, searched by zone name
// and sorted, each with its report button and a menu to load it into the
// current session (asking first while a session runs) or delete it.

import { sessionDate } from "./Formatting.mjs";
import { historyIconSource } from "./ItemIcons.mjs";
import { panelPosition } from "./Placement.mjs";

const kMenuWidth = 220;
const byId = (id) => document.getElementById(id);

// The rows the list shows: the zone name contains the search (trimmed, lower
// case), in the snapshot's order or reversed for "Ascending".
export function historyRows(history, search, sort) {
  const needle = String(search ?? "").trim().toLocaleLowerCase("en-US");
  const rows = (Array.isArray(history) ? history : [])
    .filter((row) => String(row.ZoneName ?? "").toLocaleLowerCase("en-US").includes(needle));
  return sort === "Ascending" ? rows.reverse() : rows;
}

export class HistoryView {
  // `showSession` switches to the Session tab.
  constructor({ dispatch, listen, showSession }) {
    this.dispatch = dispatch;
    this.showSession = showSession;
    this.snapshot = null;
    this.busy = false;
    this.drawn = null;
    this.menuFor = null;
    this.pending = null;
    this.menu = byId("HistoryMenu");
    this.dialog = byId("ReplaceSessionDialog");
    listen(byId("HistorySearch"), "input", () => this.draw());
    listen(byId("HistorySort"), "change", () => this.draw());
    listen(byId("HistoryList"), "click", (event) => this.onCard(event));
    listen(this.menu, "click", (event) => this.onMenu(event));
    listen(document, "pointerdown", (event) => {
      if (!this.menu.hidden && !this.menu.contains(event.target) && !event.target.closest?.(".HistoryMenuButton"))
        this.closeMenu();
    });
    listen(this.dialog, "click", (event) => {
      const action = event.target.closest?.("button")?.dataset.action;
      if (action === "replace" && !this.busy) this.load(this.pending, true);
      if (action === "replace" || action === "cancel") this.dialog.close();
    });
  }

  render(snapshot, busy) {
    this.busy = busy;
    for (const button of this.menu.querySelectorAll("button")) button.disabled = busy;
    this.dialog.querySelector('[data-action="replace"]').disabled = busy;
    if (snapshot) this.snapshot = snapshot;
    this.draw();
  }

  draw() {
    const history = this.snapshot?.History ?? [];
    const search = byId("HistorySearch").value;
    const sort = byId("HistorySort").value;
    const key = JSON.stringify([history, search, sort]);
    if (key === this.drawn) return;
    this.drawn = key;
    const rows = historyRows(history, search, sort);
    byId("HistoryList").replaceChildren(...rows.map((row) => this.card(row)));
    const empty = byId("HistoryEmpty");
    empty.hidden = rows.length > 0;
    if (this.menuFor && !rows.some((row) => row.Id === this.menuFor)) this.closeMenu();
  }

  card(row) {
    const card = document.createElement("li");
    card.className = "HistoryCard";
    card.dataset.id = row.Id;
    const icon = document.createElement("img");
    icon.className = "HistoryIcon";
    icon.alt = "";
    icon.draggable = false;
    icon.src = historyIconSource(row);
    const text = document.createElement("div");
    text.className = "HistoryText";
    const zone = document.createElement("p");
    zone.className = "HistoryZoneName";
    zone.textContent = row.ZoneName;
    const date = document.createElement("p");
    date.className = "HistoryDate";
    date.textContent = sessionDate(row.DateLabel);
    text.append(zone, date);
    const details = document.createElement("button");
    details.type = "button";
    details.className = "HistoryDetails";
    details.setAttribute("aria-label", "View session details");
    details.innerHTML = '<img src="Assets/images/LootReport.png" alt="" draggable="false">';
    const menu = document.createElement("button");
    menu.type = "button";
    menu.className = "HistoryMenuButton";
    menu.setAttribute("aria-label", "Session actions");
    menu.setAttribute("aria-haspopup", "menu");
    menu.innerHTML = '<img src="Assets/images/Down.png" alt="" draggable="false">';
    card.append(icon, text, details, menu);
    return card;
  }

  onCard(event) {
    const card = event.target.closest?.(".HistoryCard");
    if (!card) return;
    const id = card.dataset.id;
    if (event.target.closest(".HistoryDetails")) {
      this.dispatch("window", { action: "report", id });
      return;
    }
    const button = event.target.closest(".HistoryMenuButton");
    if (!button) return;
    if (!this.menu.hidden && this.menuFor === id) {
      this.closeMenu();
      return;
    }
    this.menuFor = id;
    this.menu.hidden = false;
    const place = panelPosition(button.getBoundingClientRect(), kMenuWidth, this.menu.offsetHeight,
      window.innerWidth, window.innerHeight);
    this.menu.style.left = `${place.left}px`;
    this.menu.style.top = `${place.top}px`;
  }

  onMenu(event) {
    const action = event.target.closest?.("button")?.dataset.action;
    const id = this.menuFor;
    if (!action || id === null || this.busy) return;
    this.closeMenu();
    if (action === "delete") {
      this.dispatch("command", { Action: "DeleteHistory", Id: id });
      return;
    }
    if (this.snapshot?.Phase === "Idle") {
      this.load(id, false);
      return;
    }
    this.pending = id;
    this.dialog.showModal();
  }

  load(id, replace) {
    if (id === null) return;
    this.dispatch("command", { Action: "LoadHistory", Id: id, ReplaceCurrent: replace });
    this.showSession();
  }

  closeMenu() {
    this.menu.hidden = true;
    this.menuFor = null;
  }
}
