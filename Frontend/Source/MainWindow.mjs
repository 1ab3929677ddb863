// MainWindow: the main window's views put together: the tabs, the Session,
// History and Settings views, the loot and monster editors, the buff dialogs
// and the item tooltip. The document layer (Dom.mjs) mounts its template and
// hands it every render and every value the application layer delivers.

import { ActivityLogView } from "./ActivityLogView.mjs";
import { BuffDialogs } from "./BuffDialogs.mjs";
import { HistoryView } from "./HistoryView.mjs";
import { ItemTooltip } from "./ItemTooltip.mjs";
import { LegalNotices } from "./LegalNotices.mjs";
import { LootEditor } from "./LootEditor.mjs";
import { MarketPanel } from "./MarketPanel.mjs";
import { MonsterEditor } from "./MonsterEditor.mjs";
import { isMusicToggle } from "./MusicRules.mjs";
import { NetworkPanel } from "./NetworkPanel.mjs";
import { SessionView } from "./SessionView.mjs";
import { SettingsView } from "./SettingsView.mjs";

export const kAppVersion = "0.3.10";
const kTabs = ["SessionTab", "HistoryTab", "SettingsTab"];
const byId = (id) => document.getElementById(id);

export class MainWindow {
  // `page` is {dispatch, listen, active} of the document layer.
  constructor(page) {
    const { dispatch, listen } = page;
    this.snapshot = null;
    this.editor = new LootEditor({ dispatch, listen, slotOf: (id) => this.session.slot(id) });
    this.tooltip = new ItemTooltip(byId("ItemTooltip"), listen, () => this.editor.isOpen());
    this.session = new SessionView({ dispatch, listen, tooltip: this.tooltip });
    this.monsters = new MonsterEditor({ dispatch, listen, root: byId("ApplicationRoot") });
    this.buffs = new BuffDialogs({ dispatch, listen });
    this.history = new HistoryView({ dispatch, listen, showSession: () => this.selectTab("SessionTab") });
    this.log = new ActivityLogView();
    this.settings = new SettingsView({ dispatch, listen, onTab: (id) => {
      if (id === "LogsSettingsTab") this.log.draw();
    } });
    this.market = new MarketPanel({ dispatch, listen });
    this.network = new NetworkPanel({ dispatch, listen });
    this.notices = new LegalNotices({ listen, active: page.active });
    byId("AppVersion").textContent = kAppVersion;
    const tabs = byId("SessionTab").parentElement;
    listen(tabs, "click", (event) => {
      const tab = event.target.closest?.('[role="tab"]');
      if (tab) this.selectTab(tab.id);
    });
    listen(tabs, "keydown", (event) => this.onTabKey(event));
    this.selectTab("SessionTab");
    this.active = page.active;
    this.music = { loading: null, remove: null };
    listen(document, "keydown", (event) => this.onMusicKey(event));
  }

  // The first Ctrl+Alt+V loads the music visualizer and hands it the press,
  // so that the first press already switches it on; presses while it loads
  // are dropped. Once loaded, its own handler takes the key.
  onMusicKey(event) {
    if (this.music.remove || !isMusicToggle(event)) return;
    event.preventDefault();
    if (this.music.loading) return;
    const styles = new Promise((resolve, reject) => {
      const link = document.createElement("link");
      link.rel = "stylesheet";
      link.href = "Styles/Music.css";
      link.addEventListener("load", () => resolve(), { once: true });
      link.addEventListener("error", () => reject(new Error("Could not load Music styles.")), { once: true });
      document.head.append(link);
    });
    const press = { key: event.key, code: event.code, ctrlKey: true, altKey: true, bubbles: true, cancelable: true };
    this.music.loading = Promise.all([import("./Effects/MusicVisualizer.mjs"), styles]).then(([module]) => {
      if (!this.active()) return;
      this.music.remove = module.InstallMusicSecret(document);
      document.dispatchEvent(new KeyboardEvent("keydown", press));
    }, (failure) => {
      this.music.loading = null;
      const error = document.getElementById("SessionError");
      if (!error || !this.active()) return;
      error.textContent = failure instanceof Error ? failure.message : String(failure);
      error.hidden = false;
    });
  }

  // The page is reset: the visualizer goes off with it.
  dispose() {
    this.music.remove?.();
    this.music.remove = null;
  }

  selectTab(id, focus = false) {
    for (const tabId of kTabs) {
      const tab = byId(tabId);
      const selected = tabId === id;
      tab.setAttribute("aria-selected", selected ? "true" : "false");
      tab.tabIndex = selected ? 0 : -1;
      byId(tab.getAttribute("aria-controls")).hidden = !selected;
    }
    this.tooltip.hide();
    if (focus) byId(id).focus();
  }

  onTabKey(event) {
    const at = kTabs.indexOf(event.target.id);
    if (at < 0) return;
    const last = kTabs.length - 1;
    const next = { ArrowRight: (at + 1) % kTabs.length, ArrowLeft: (at + last) % kTabs.length, Home: 0, End: last }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    this.selectTab(kTabs[next], true);
  }

  render(snapshot, editor, error, busy) {
    if (snapshot) this.snapshot = snapshot;
    this.session.render(snapshot, busy);
    this.editor.render(editor, this.snapshot?.Loot, busy);
    this.monsters.render(this.snapshot, busy);
    this.history.render(snapshot, busy);
    this.buffs.render(snapshot, busy, error);
    this.settings.render(snapshot, busy);
    this.market.render(this.snapshot, busy);
    this.network.render(snapshot);
  }

  catalogue(reply) {
    this.buffs.setCatalogue(reply);
  }

  catalogueFailure() {
    this.buffs.catalogueFailure();
  }

  marketStatus(status) {
    this.market.status(status);
  }

  marketError(text) {
    this.market.error(text);
  }

  captureStatus(snapshot) {
    this.network.setCapture(snapshot);
  }

  diagnosticStatus(result) {
    this.network.diagnostics(result);
  }

  signatureStatus(result) {
    this.network.signature(result);
  }

  activityLog(value) {
    this.log.receive(value);
  }
}
