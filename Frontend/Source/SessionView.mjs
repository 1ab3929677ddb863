// SessionView: the Session tab: timer, status and play button, spot and
// monster count, the editable loot list, the silver totals with their
// tooltip, save and reset, and the start/pause sound cue.

import { elapsed, money, silverBreakdown } from "./Formatting.mjs";
import { lootOrder } from "./LootOrder.mjs";
import { LootList } from "./LootList.mjs";

export const kPing = "Assets/Audio/ping.mp3";

const byId = (id) => document.getElementById(id);

// "recovering", "running" or "paused" (idle and paused alike).
function stateOf(phase) {
  if (phase === "Recovering") return "recovering";
  return phase === "Running" ? "running" : "paused";
}

// The cue plays between two known phases when one of them is Running and
// neither is Recovering.
export function cuePlays(previous, phase) {
  if (!previous || !phase || previous === phase) return false;
  if (previous === "Recovering" || phase === "Recovering") return false;
  return previous === "Running" || phase === "Running";
}

export class SessionView {
  constructor({ dispatch, listen, tooltip }) {
    this.dispatch = dispatch;
    this.previousPhase = null;
    this.snapshot = null;
    this.loot = new LootList(byId("LootList"), tooltip, (id) => dispatch("edit", id));
    const command = (Action) => dispatch("command", { Action });
    listen(byId("PlayButton"), "click", () => {
      const phase = this.snapshot?.Phase;
      command(phase === "Running" || phase === "Recovering" ? "Pause" : "Start");
    });
    listen(byId("SaveButton"), "click", () => command("Save"));
    listen(byId("ResetButton"), "click", () => command("Reset"));
    listen(byId("ChooseGrindSpot"), "click", () => dispatch("window", { action: "spots", id: null }));
  }

  render(snapshot, busy) {
    if (snapshot) this.draw(snapshot);
    const phase = snapshot?.Phase;
    byId("PlayButton").disabled = busy;
    byId("SaveButton").disabled = busy || !snapshot || phase === "Idle";
    byId("ResetButton").disabled = busy;
    byId("ChooseGrindSpot").disabled = busy;
  }

  draw(snapshot) {
    this.snapshot = snapshot;
    const gathering = snapshot.Activity === "gathering";
    byId("ZoneHeadingLabel").textContent = gathering ? "Gathering" : "Monster Zone";
    byId("ChooseGrindSpot").setAttribute("aria-label", gathering ? "Select gathering spot" : "Select monster zone");
    byId("ElapsedTime").textContent = elapsed(snapshot.ElapsedMilliseconds);
    byId("GrindSpot").textContent = snapshot.ZoneName || "None";
    byId("MonsterCountLabel").textContent = `Monsters Defeated: ${money(snapshot.MonstersDefeated ?? "0")}`;
    const state = stateOf(snapshot.Phase);
    const status = byId("TrackingStatus");
    status.textContent = state === "recovering" ? `Recovering · ${snapshot.Recovery?.RemainingSeconds ?? 0}s` : "";
    status.dataset.state = state;
    const play = byId("PlayButton");
    play.dataset.state = state;
    play.setAttribute("aria-label", state === "paused" ? "Start tracking" : "Pause tracking");
    this.drawSilver(snapshot);
    this.loot.render(lootOrder(snapshot.Loot));
    this.cue(snapshot);
  }

  drawSilver(snapshot) {
    byId("NetSilver").textContent = money(snapshot.KnownProfit);
    byId("GrossSilver").textContent = ` (${money(snapshot.KnownGross)})`;
    byId("SilverRate").textContent = `${money(snapshot.ProfitPerHour)} sil/hr`;
    byId("SilverTotal").title = silverBreakdown(snapshot);
  }

  cue(snapshot) {
    const previous = this.previousPhase;
    this.previousPhase = snapshot.Phase;
    if (!cuePlays(previous, snapshot.Phase) || !snapshot.Config?.Window?.SessionSound) return;
    const sound = new Audio(kPing);
    sound.volume = 0.25;
    sound.play()?.catch?.(() => {});
  }

  // The slot of a loot row, for placing the editor beside it.
  slot(itemId) {
    return this.loot.element(itemId);
  }
}
