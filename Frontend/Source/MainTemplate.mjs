// MainTemplate: the main window's fixed HTML below its title bar: the tab bar,
// the Session and History panels, the Settings panel (SettingsTemplate), the
// editors, buff dialogs, tooltip and modal dialogs. Element ids and classes
// are the contract with the views and the stylesheets. Static text only.

import { kSettingsPanel } from "./SettingsTemplate.mjs";

const kSessionPanel = `<section id="SessionPanel" class="TabPanel" role="tabpanel" aria-labelledby="SessionTab">
  <div class="TimerRow">
    <span id="TrackingStatus" class="TrackingStatus" data-state="paused"></span>
    <span class="ElapsedLabel">Elapsed Time:</span>
    <span id="ElapsedTime" class="ElapsedTime">0h 0m 0s</span>
    <button id="PlayButton" class="PlayButton" type="button" data-state="paused" aria-label="Start tracking">
      <span class="PlayIcon" aria-hidden="true"></span></button>
  </div>
  <div class="ZoneRow">
    <h2 id="ZoneHeadingLabel" class="ZoneHeading">Monster Zone</h2>
    <button id="ChooseGrindSpot" class="SpotButton" type="button" aria-label="Select monster zone">
      <span id="GrindSpot">None</span><img src="Assets/images/Down.png" alt="" draggable="false"></button>
    <button id="MonsterCountLabel" class="MonsterCount" type="button">Monsters Defeated: 0</button>
  </div>
  <h2 class="LootHeading">Acquired Loot</h2>
  <ul id="LootList" class="LootList"></ul>
  <p id="SessionError" class="ErrorText" role="alert" hidden></p>
  <footer class="SessionFooter">
    <div class="SilverRow">
      <span id="SilverRate" class="SilverRate">0 / hr</span>
      <span id="SilverTotal" class="SilverTotal"><img src="Assets/images/tooltip/Silver.png" alt="" draggable="false"
        ><span id="NetSilver">0</span><span id="GrossSilver" class="GrossSilver"> (0)</span></span>
    </div>
    <div class="FooterButtons">
      <button id="BuffsButton" class="BuffButton" type="button" aria-description="0 selected">
        <img src="Assets/images/buffs/Grinding.png" alt="" draggable="false"><span>Grinding Buffs</span
        ><span id="BuffsCount" class="BuffCount">0</span></button>
      <button id="DropBuffsButton" class="BuffButton" type="button" aria-description="0 selected">
        <img src="Assets/images/buffs/DropRate.png" alt="" draggable="false"><span>Drop Buffs</span
        ><span id="DropBuffsCount" class="BuffCount">0</span></button>
      <button id="SaveButton" class="FooterButton" type="button">Save session</button>
      <button id="ResetButton" class="FooterButton" type="button">Reset session</button>
    </div>
  </footer>
</section>`;

const kHistoryPanel = `<section id="HistoryPanel" class="TabPanel" role="tabpanel" aria-labelledby="HistoryTab" hidden>
  <div class="HistoryControls">
    <input id="HistorySearch" type="search" placeholder="Search Zone Name" aria-label="Search Zone Name"
      autocomplete="off">
    <select id="HistorySort" aria-label="Sort sessions"><option value="Descending">Descending</option
      ><option value="Ascending">Ascending</option></select>
  </div>
  <ul id="HistoryList" class="HistoryList"></ul>
  <p id="HistoryEmpty" class="HistoryEmpty" hidden>No saved sessions.</p>
  <div id="HistoryMenu" class="HistoryMenu" role="menu" hidden>
    <button type="button" role="menuitem" data-action="load">Load Into Current Session</button>
    <button type="button" role="menuitem" data-action="delete">Delete</button>
  </div>
</section>`;

const kLootEditor = `<form id="LootEdit" class="LootEdit" role="dialog" aria-label="Edit session item" hidden
  data-tier="0" novalidate>
  <div class="LootEditArt" aria-hidden="true"></div>
  <div class="LootEditHeader">
    <span class="LootEditIcon"><img alt="" draggable="false" hidden><span class="UnknownItem"></span></span>
    <p id="LootEditName" class="LootEditName"></p>
  </div>
  <label class="LootEditRow"><span>x</span><input id="AmountInput" name="amount" type="text" inputmode="numeric"
    aria-label="Amount" autocomplete="off"></label>
  <label class="LootEditRow"><span>Unit Price</span><input id="UnitPriceInput" name="unitPrice" type="text"
    inputmode="numeric" autocomplete="off">
    <button id="LootEditDefault" type="button" aria-label="Reset Unit Price" title="Use Session Default">↺</button
  ></label>
  <div class="LootEditFooter">
    <span id="LootEditId" class="LootEditId"></span>
    <button id="LootEditApply" type="submit" aria-label="Apply"><img src="Assets/images/edit-modal/Apply.png" alt=""
      draggable="false"></button>
    <button id="LootEditDelete" type="button" aria-label="Delete item"><img
      src="Assets/images/edit-modal/DeleteIcon.png" alt="" draggable="false"></button>
  </div>
  <p id="LootEditError" class="ErrorText" role="alert" hidden></p>
</form>`;

const buffDialog = (id, name) => `<section id="${id}" class="BuffsDialog" role="dialog" aria-label="${name}" hidden>
  <header class="BuffsHeader"><h2>${name}</h2><button type="button" class="BuffsClose" aria-label="Close ${name}"
    >×</button></header>
  <p class="DropBuffSummary" data-role="DropBuffSummary"${id === "DropBuffsDialog" ? "" : " hidden"}></p>
  <input class="BuffsSearch" data-role="BuffsSearch" type="search" placeholder="Search Buffs..."
    aria-label="Search ${name}" autocomplete="off">
  <div class="BuffsList" data-role="BuffsList"></div>
  <footer class="BuffsFooter" data-role="BuffsFooter" hidden>
    <p class="BuffsHourlyCost" data-role="BuffsHourlyCost"></p>
    <div class="BuffsSelected" data-role="BuffsSelected" aria-label="Selected ${name}"></div>
  </footer>
  <p class="BuffsWarning ErrorText" data-role="BuffsWarning" hidden></p>
  <p class="BuffsHover" data-role="BuffsHover"></p>
</section>`;

const kDialogs = `<div id="ItemTooltip" class="ItemTooltip" role="tooltip" hidden data-tier="Gray"></div>
<dialog id="MarketLoading" class="LoadingDialog"><span class="Spinner" aria-hidden="true"></span>
  <p class="LoadingText">Downloading item prices…</p></dialog>
<dialog id="LootLoading" class="LoadingDialog" aria-label="Loading loot icons"><span class="Spinner"
  aria-hidden="true"></span><p>Loading item icons…</p></dialog>
<dialog id="ReplaceSessionDialog" class="ConfirmDialog" aria-labelledby="ReplaceSessionTitle">
  <h2 id="ReplaceSessionTitle">Replace Current Session</h2>
  <p>Load this saved session and replace the current session? Save the current session first if you want to
    retain it.</p>
  <div class="DialogButtons"><button type="button" data-action="cancel">Cancel</button
    ><button type="button" data-action="replace">Replace</button></div>
</dialog>
<dialog id="LegalNoticesDialog" class="NoticesDialog" aria-labelledby="LegalNoticesTitle">
  <header><h2 id="LegalNoticesTitle">Licenses &amp; notices</h2><button id="CloseLegalNotices" type="button"
    >Close</button></header>
  <pre id="LegalNoticesText" class="LegalNoticesText"></pre>
</dialog>`;

export const kMainBody = `<main class="WindowBody MainWindow">
<nav class="Tabs" role="tablist" aria-label="Tracker tabs">
  <button id="SessionTab" class="Tab" type="button" role="tab" aria-controls="SessionPanel" aria-selected="true"
    tabindex="0">Session</button>
  <button id="HistoryTab" class="Tab" type="button" role="tab" aria-controls="HistoryPanel" aria-selected="false"
    tabindex="-1">History</button>
  <button id="SettingsTab" class="Tab" type="button" role="tab" aria-controls="SettingsPanel" aria-selected="false"
    tabindex="-1">Settings</button>
</nav>
${kSessionPanel}
${kHistoryPanel}
${kSettingsPanel}
</main>
${kLootEditor}
${buffDialog("BuffsDialog", "Grinding Buffs")}
${buffDialog("DropBuffsDialog", "Drop Buffs")}
${kDialogs}`;
