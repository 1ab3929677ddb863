// SettingsTemplate: the Settings tab's fixed HTML: the sub-tab bar, the form
// with its six panels, and the footer. Form names are the fields the
// settings view reads; element ids are the contract with that view and the
// stylesheets. Static text only; the lists are filled from fixed tables.

import { kClasses } from "./ClassTable.mjs";
import { kRegions } from "./SettingsRules.mjs";

const heading = (text, id = "") =>
  `<h3 class="SettingsHeading"${id ? ` id="${id}"` : ""}><img src="Assets/images/Diamond.png" alt=""
    draggable="false"><span>${text}</span></h3>`;

const toggle = (name, text, id = "") => `<label class="SettingsRow SwitchRow"><span>${text}</span>
  <input type="checkbox" role="switch" name="${name}"${id ? ` id="${id}"` : ""} class="Switch"></label>`;

const slider = (name, id, text, min, max, output) => `<label class="SettingsRow SliderRow"><span>${text}</span>
  <input type="range" name="${name}" id="${id}" min="${min}" max="${max}" step="5" class="Slider">
  <output id="${output}" for="${id}"></output></label>`;

const tab = (id, text, selected) => `<button id="${id}" class="SettingsSubtab" type="button" role="tab"
  aria-selected="${selected}" tabindex="${selected ? 0 : -1}">${text}</button>`;

const classOptions = [`<option value="">Select Class</option>`,
  ...kClasses.map((entry) => `<option value="${entry.Name}">${entry.Name}</option>`)].join("");
const regionOptions = kRegions.map(([code, name]) => `<option value="${code}">${name}</option>`).join("");

const kProfile = `<div id="ProfileSettingsPanel" class="SettingsPanel" role="tabpanel">
  ${heading("Profile")}
  <label class="SettingsRow"><span>Name</span><input name="profileName" type="text" maxlength="60"
    placeholder="Character Name" autocomplete="off"></label>
  <label class="SettingsRow"><span>Class</span><select id="ProfileClass" name="profileClass">${classOptions}</select
  ></label>
  <label class="SettingsRow"><span>Level</span><input name="profileLevel" type="number" min="1" max="999" step="1">
  </label>
  <label class="SettingsRow"><span>Combat Form</span><select id="ProfileSpecialization"
    name="profileSpecialization"></select></label>
</div>`;

const kMarket = `<div id="MarketSettingsPanel" class="SettingsPanel" role="tabpanel" hidden>
  ${heading("Market")}
  <label class="SettingsRow"><span>Region</span><select id="MarketRegion" name="region">${regionOptions}</select>
  </label>
  <label class="SettingsRow"><span>Family Fame</span><input name="familyFame" type="number" min="0" max="999999"
    step="1" required></label>
  <label class="SettingsRow CheckRow"><input type="checkbox" name="merchantRing"><span>Merchant’s Ring</span></label>
  <label class="SettingsRow CheckRow"><input type="checkbox" name="valuePack"><span>Value Pack</span></label>
  <div class="SettingsRow"><button id="MarketRefresh" type="button" class="SettingsButton">Refresh Item Prices</button>
  </div>
  <p id="MarketStatus" class="SettingsStatus">Select a region or refresh to download item prices.</p>
</div>`;

const kGeneral = `<div id="GeneralSettingsPanel" class="SettingsPanel" role="tabpanel" hidden>
  ${heading("General")}
  ${toggle("alwaysOnTop", "Always-On-Top")}
  ${slider("uiScale", "UiScale", "UI Scale", 75, 150, "ScaleValue")}
  <label class="SettingsRow"><span>UI Font</span><select id="UiFont" name="UiFont"></select></label>
  <div class="SettingsRow"><button id="ImportUiFont" type="button" class="SettingsButton">Import Font</button>
    <input id="UiFontFile" type="file" accept=".ttf,.otf,.woff,.woff2" hidden></div>
  <p id="UiFontStatus" class="SettingsStatus" hidden></p>
  ${heading("Pebblit Taskbar", "CompanionHeading")}
  <label class="SettingsRow SwitchRow"><span>Summon Pebblit?</span><input type="checkbox" role="switch"
    name="CompanionEnabled" id="CompanionEnabled" class="Switch"></label>
  <div class="SettingsRow SliderRow" data-row="CompanionScale"><label for="CompanionScale">How BIG?</label>
    <input type="range" name="CompanionScale" id="CompanionScale" min="50" max="200" step="5" class="Slider">
    <output id="CompanionScaleValue" for="CompanionScale"></output></div>
  ${heading("Session")}
  ${toggle("autoSaveOnExit", "Auto-Save On Exit")}
  ${toggle("persistentSession", "Persistent Session")}
  ${toggle("sessionSound", "Starting/Pausing Sound")}
  ${heading("Shortcuts")}
  <div class="SettingsRow ShortcutRow"><span id="ShortcutLabel">Start/Pause</span>
    <button id="ShortcutBinding" type="button" class="ShortcutBinding" aria-labelledby="ShortcutLabel ShortcutBinding"
      >Not Assigned</button>
    <button id="ShortcutClear" type="button" class="ShortcutClear" aria-label="Clear Start/Pause Shortcut">×</button>
  </div>
</div>`;

const kHud = `<div id="HudSettingsPanel" class="SettingsPanel" role="tabpanel" hidden>
  ${heading("HUD")}
  <label class="SettingsRow"><span>Position</span><select id="HudPosition" name="hudPosition"><option
    value="default">Default</option><option value="custom">Custom</option></select></label>
  <label class="SettingsRow SwitchRow" data-row="HudDragging"><span>Allow Dragging</span><input type="checkbox"
    role="switch" name="hudDragging" id="HudDragging" class="Switch"></label>
  ${slider("hudOpacity", "HudOpacity", "Opacity", 10, 100, "HudOpacityValue")}
  ${toggle("hudEnabled", "Show HUD")}
  <div class="SettingsRow"><button id="HudResetPosition" type="button" class="SettingsButton"
    >Reset Custom Position</button></div>
</div>`;

const kNetwork = `<div id="NetworkSettingsPanel" class="SettingsPanel" role="tabpanel" hidden>
  ${heading("Network")}
  <p id="NpcapStatus" class="NpcapStatus">Npcap: Checking…</p>
  <label class="SettingsRow"><span>Adapter</span><select id="CaptureAdapter" aria-label="Network adapter" disabled
    ></select></label>
  <div class="SettingsRow ButtonRow"><button id="RefreshAdapters" type="button" class="SettingsButton" disabled
    >Refresh adapters</button><button id="ProbeAdapter" type="button" class="SettingsButton" disabled
    >Auto Select</button></div>
  <p id="CaptureDetail" class="SettingsStatus"></p>
  <div class="SettingsRow"><button id="RunDiagnostics" type="button" class="SettingsButton">Run Diagnostics</button>
  </div>
  <ul id="DiagnosticResults" class="DiagnosticResults"></ul>
  ${heading("ExitLag")}
  <label class="SettingsRow SwitchRow"><span>ExitLag</span><input type="checkbox" role="switch" id="CaptureExitLag"
    class="Switch"></label>
  ${heading("Signature")}
  <div class="SettingsRow"><span>Signature Version</span><span id="SignatureVersion">Not loaded</span></div>
  <div class="SettingsRow"><button id="FetchLatestSignature" type="button" class="SettingsButton"
    >Fetch Latest Signature</button></div>
  <p id="SignatureUpdateStatus" class="SettingsStatus"></p>
</div>`;

const kLogs = `<div id="LogsSettingsPanel" class="SettingsPanel" role="tabpanel" hidden>
  ${heading("Logs")}
  <div id="ActivityLog" class="ActivityLog" role="log" aria-label="App activity" tabindex="0"></div>
</div>`;

export const kSettingsPanel = `<section id="SettingsPanel" class="TabPanel" role="tabpanel" aria-labelledby="SettingsTab"
  hidden>
  <nav id="SettingsSubtabs" class="SettingsSubtabs" role="tablist" aria-label="Settings sections">
    ${tab("ProfileSettingsTab", "Profile", true)}${tab("MarketSettingsTab", "Market", false)}
    ${tab("GeneralSettingsTab", "General", false)}${tab("HudSettingsTab", "HUD", false)}
    ${tab("NetworkSettingsTab", "Network &amp; Updates", false)}${tab("LogsSettingsTab", "Logs", false)}
  </nav>
  <form id="SettingsForm" class="SettingsForm" novalidate autocomplete="off">
    ${kProfile}${kMarket}${kGeneral}${kHud}${kNetwork}${kLogs}
  </form>
  <footer class="SettingsFooter">
    <p id="SettingsFeedback" class="ErrorText" role="status" hidden></p>
    <p class="VersionLine">Version <span id="AppVersion"></span></p>
    <button id="OpenLegalNotices" type="button" class="LinkButton">Licenses &amp; notices</button>
  </footer>
</section>`;
