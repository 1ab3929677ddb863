// NetworkPanel: the Network & Updates panel: the capture adapters, the Npcap
// status, ExitLag, diagnostics and the loot signature, from the capture
// network snapshots the page accepted and the session's phase.

const byId = (id) => document.getElementById(id);
export const kChecking = "Npcap: Checking…";
const kSavedAdapter = "Saved adapter (currently unavailable)";
const kDiagnostics = "Run Diagnostics";

const tristate = (value, yes, no) =>
  value === true ? [yes, "okay"] : value === false ? [no, "error"] : ["Unknown", "unknown"];

function statusPart(text, state) {
  const part = document.createElement("span");
  part.className = "NpcapPart";
  part.dataset.state = state;
  part.textContent = text;
  return part;
}

function resultRow(name, passed, detail) {
  const row = document.createElement("li");
  row.className = "DiagnosticRow";
  const label = document.createElement("span");
  label.className = "DiagnosticName";
  label.textContent = name;
  const verdict = document.createElement("span");
  verdict.className = passed ? "StatusGood" : "StatusBad";
  verdict.textContent = passed ? "Ok" : "Ok'nt";
  if (detail) row.title = detail;
  row.append(label, " ", verdict);
  return row;
}

export class NetworkPanel {
  constructor({ dispatch, listen }) {
    this.capture = null;
    this.snapshot = null;
    const adapter = byId("CaptureAdapter");
    listen(byId("RefreshAdapters"), "click", () => dispatch("capture-refresh", false));
    listen(byId("ProbeAdapter"), "click", () => dispatch("capture-refresh", true));
    listen(byId("CaptureExitLag"), "change", (event) => dispatch("capture-exitlag", event.target.checked));
    listen(adapter, "change", () => dispatch("capture-select", adapter.value === "" ? null : adapter.value));
    const diagnostics = byId("RunDiagnostics");
    listen(diagnostics, "click", () => {
      diagnostics.disabled = true;
      diagnostics.textContent = "Checking…";
      dispatch("diagnostics", {});
    });
    const fetch = byId("FetchLatestSignature");
    listen(fetch, "click", () => {
      if (fetch.disabled) return;
      fetch.disabled = true;
      fetch.dataset.busy = "true";
      byId("SignatureUpdateStatus").textContent = "Checking for the latest signature…";
      dispatch("signature-fetch", {});
    });
  }

  setCapture(snapshot) {
    this.capture = snapshot;
    this.rebuildAdapters();
    this.draw();
  }

  render(snapshot) {
    if (snapshot) this.snapshot = snapshot;
    this.draw();
  }

  rebuildAdapters() {
    const capture = this.capture;
    const select = byId("CaptureAdapter");
    const options = [["", "Select a network adapter"]];
    for (const adapter of capture.Adapters) options.push([adapter.Id, adapter.Name || adapter.Id]);
    const selected = typeof capture.SelectedAdapter === "string" ? capture.SelectedAdapter : "";
    if (selected !== "" && !capture.Adapters.some((adapter) => adapter.Id === selected)) {
      options.push([selected, kSavedAdapter]);
    }
    select.replaceChildren(...options.map(([value, text]) =>
      Object.assign(document.createElement("option"), { value, textContent: text })));
    select.value = selected;
  }

  draw() {
    const capture = this.capture;
    const phase = this.snapshot?.Phase;
    const tracking = phase === "Running" || phase === "Recovering";
    const usable = Boolean(capture) && capture.Available === true && capture.Busy !== true && !tracking;
    for (const id of ["CaptureAdapter", "RefreshAdapters", "ProbeAdapter"]) byId(id).disabled = !usable;
    const exitLag = byId("CaptureExitLag");
    exitLag.checked = capture?.ExitLag === true;
    exitLag.disabled = !capture || capture.Busy === true || tracking;
    const status = byId("NpcapStatus");
    if (!capture) {
      status.textContent = kChecking;
      return;
    }
    const [running, runningState] = tristate(capture.NpcapRunning, "Running", "Not Running");
    const [installed, installedState] = tristate(capture.NpcapInstalled, "Installed", "Not Installed");
    status.replaceChildren(statusPart(running, runningState), " | ", statusPart(installed, installedState));
    status.title = this.snapshot?.CaptureDetail || capture.Detail || "";
    status.dataset.busy = capture.Busy === true ? "true" : "false";
    byId("CaptureDetail").textContent = capture.Detail ?? "";
    byId("SignatureVersion").textContent = capture.SignatureVersion ?? "Not loaded";
  }

  diagnostics(result) {
    const button = byId("RunDiagnostics");
    button.disabled = false;
    button.textContent = kDiagnostics;
    const rows = result && typeof result.Error === "string"
      ? [resultRow("Diagnostics", false, result.Error)]
      : (Array.isArray(result?.Checks) ? result.Checks : []).map((check) =>
        resultRow(String(check?.Name ?? ""), check?.Passed === true, typeof check?.Detail === "string" ? check.Detail : ""));
    byId("DiagnosticResults").replaceChildren(...rows);
  }

  signature(result) {
    const fetch = byId("FetchLatestSignature");
    fetch.disabled = false;
    fetch.dataset.busy = "false";
    const text = typeof result?.Error === "string" ? result.Error
      : typeof result?.Message === "string" ? result.Message : "The signature check finished.";
    byId("SignatureUpdateStatus").textContent = text;
  }
}
