// ReportView: one saved session as a character sheet: the profile with its
// class portrait and symbol, where, when and how long, the silver totals, the
// silver graph over the session, the loot in loot order and the buffs. The
// document takes the report's heights, by which the host sized the window.
// Every host text is set as text.

import { isDropBuff, dropTotals } from "./BuffRules.mjs";
import { elapsed, money, sessionDate, silverBreakdown } from "./Formatting.mjs";
import { ItemTooltip } from "./ItemTooltip.mjs";
import { showBuffIcon } from "./ItemIcons.mjs";
import { LootList } from "./LootList.mjs";
import { lootOrder } from "./LootOrder.mjs";
import { classPortrait, classSymbol, classText, playerText, reportHeights, zoneText } from "./ReportRules.mjs";
import { TrendGraph } from "./TrendGraph.mjs";

export const kReportBody = `<main id="ReportContent" class="WindowBody ReportContent" aria-label="Session Report">
  <section class="ReportProfile">
    <div class="ReportPortraitBox">
      <img id="ReportPortrait" class="ReportPortrait" alt="" draggable="false" hidden>
      <img class="ReportPortraitFrame" src="Assets/images/PortraitFrame.png" alt="" draggable="false">
    </div>
    <div class="ReportIdentity">
      <p id="ReportPlayer" class="ReportPlayer"></p>
      <p class="ReportClassLine"><img id="ReportSpecialization" class="ReportSpecialization" alt=""
        draggable="false" hidden><span id="ReportClass" class="ReportClass"></span></p>
    </div>
  </section>
  <section class="ReportInfo" aria-label="Session information">
    <img class="ReportPin" src="Assets/images/Pin.png" alt="" draggable="false">
    <p id="ReportZone"></p><p id="ReportTime"></p><p id="ReportDate"></p><p id="ReportMonsters"></p>
  </section>
  <p id="ReportSilver" class="ReportSilver"><img src="Assets/images/tooltip/Silver.png" alt="" draggable="false"><span
    id="ReportNet" class="ReportNet"></span><span id="ReportGross" class="ReportGross"></span></p>
  <section id="ReportTrend" class="ReportTrend" hidden>
    <h2 class="ReportHeading">Silver Per Hour</h2>
    <canvas id="ReportTrendGraph" class="ReportTrendGraph" role="img" aria-label="Silver per hour over this session"></canvas>
  </section>
  <h2 class="ReportHeading">Acquired Loot</h2>
  <ul id="ReportLoot" class="LootList ReportLoot"></ul>
  <div id="ReportBuffsSeparator" class="ReportSeparator" hidden></div>
  <section id="ReportBuffs" class="ReportBuffs" aria-label="Session buffs" hidden>
    <p id="ReportDropRate"></p><p id="ReportDropAmount"></p>
    <div id="ReportDropBuffs" class="ReportBuffIcons" aria-label="Drop Rate Buffs"></div>
    <div id="ReportGrindingBuffs" class="ReportBuffIcons" aria-label="Grinding Buffs"></div>
  </section>
  <p id="ReportError" class="ErrorText" hidden>Could not load this session report. Close it and try again.</p>
</main>
<div id="ItemTooltip" class="ItemTooltip" role="tooltip" hidden data-tier="Gray"></div>`;

const kGraphWidth = 475;
const kGraphHeight = 128;
const byId = (id) => document.getElementById(id);

function showImage(image, source) {
  image.hidden = source === null;
  if (source === null) image.removeAttribute("src");
  else image.src = source;
}

export class ReportView {
  constructor({ listen }) {
    this.tooltip = new ItemTooltip(byId("ItemTooltip"), listen, () => false);
    this.loot = new LootList(byId("ReportLoot"), this.tooltip);
    this.graph = new TrendGraph(byId("ReportTrendGraph"), "aria-description");
  }

  show(report) {
    const session = report?.Session ?? {};
    const loot = Array.isArray(session.Loot) ? session.Loot : [];
    const buffs = Array.isArray(report?.Buffs) ? report.Buffs : [];
    const points = Array.isArray(report?.SilverPerHourGraph) ? report.SilverPerHourGraph : [];
    const heights = reportHeights(loot.length, buffs.length > 0, points.length > 0);
    const root = document.documentElement.style;
    root.setProperty("--report-height", `${heights.report}px`);
    root.setProperty("--report-loot-height", `${heights.loot}px`);
    root.setProperty("--report-graph-height", `${heights.graph}px`);

    byId("ReportPlayer").textContent = playerText(report?.Level, report?.ProfileName);
    byId("ReportClass").textContent = classText(report?.ClassName);
    showImage(byId("ReportPortrait"), classPortrait(report?.ClassName));
    showImage(byId("ReportSpecialization"), classSymbol(report?.ClassName, report?.Specialization));
    byId("ReportZone").textContent = zoneText(session.Activity, session.ZoneName);
    byId("ReportTime").textContent = `Time: ${elapsed(session.ElapsedMilliseconds)}`;
    byId("ReportDate").textContent = `Date: ${sessionDate(report?.DateLabel)}`;
    byId("ReportMonsters").textContent = `Monsters Defeated: ${money(session.MonstersDefeated ?? "0")}`;
    this.drawSilver(session);

    byId("ReportTrend").hidden = points.length === 0;
    if (points.length > 0) this.graph.draw(points, kGraphWidth, kGraphHeight, String(session.ElapsedMilliseconds ?? "0"));
    this.loot.render(lootOrder(loot));
    this.drawBuffs(buffs);
  }

  drawSilver(session) {
    byId("ReportNet").textContent = money(session.KnownProfit);
    byId("ReportGross").textContent = ` (${money(session.KnownGross)})`;
    byId("ReportSilver").title = silverBreakdown(session);
  }

  drawBuffs(buffs) {
    const shown = buffs.length > 0;
    byId("ReportBuffs").hidden = !shown;
    byId("ReportBuffsSeparator").hidden = !shown;
    const { rate, amount } = dropTotals(buffs);
    byId("ReportDropRate").textContent = `Item Drop Rate: ${rate}%`;
    byId("ReportDropAmount").textContent = `Item Drop Amount: ${amount}%`;
    const drop = [];
    const grinding = [];
    for (const buff of buffs) (isDropBuff(buff) ? drop : grinding).push(this.buffIcon(buff));
    byId("ReportDropBuffs").replaceChildren(...drop);
    byId("ReportGrindingBuffs").replaceChildren(...grinding);
  }

  buffIcon(buff) {
    const icon = document.createElement("img");
    icon.className = "ReportBuffIcon";
    icon.tabIndex = 0;
    icon.alt = "";
    icon.draggable = false;
    icon.title = buff.Name ?? "";
    icon.setAttribute("aria-label", buff.Name ?? "");
    showBuffIcon(icon, buff);
    return icon;
  }
}
