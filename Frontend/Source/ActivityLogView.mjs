// ActivityLogView: the Logs panel's console: entries merged by sequence
// (ActivityLogRules), rows reused by sequence and kept in ascending order,
// a read failure shown while no entry is, and a console at its end staying
// there as rows arrive.

import { kReadFailed, mergeEntries, rowTexts } from "./ActivityLogRules.mjs";

const kStickyDistance = 32;

function span(className, text) {
  const node = document.createElement("span");
  node.className = className;
  node.textContent = text;
  return node;
}

export class ActivityLogView {
  constructor() {
    this.console = document.getElementById("ActivityLog");
    this.entries = [];
    this.readFailed = false;
    this.rows = new Map();
  }

  // Entries (a list) or {Error}.
  receive(value) {
    if (Array.isArray(value)) this.entries = mergeEntries(this.entries, value);
    else if (value && typeof value.Error === "string") this.readFailed = true;
    this.draw();
  }

  draw() {
    const log = this.console;
    const atEnd = log.scrollHeight - log.scrollTop - log.clientHeight <= kStickyDistance;
    const kept = new Set(this.entries.map((entry) => entry.Sequence));
    for (const [sequence, row] of this.rows) {
      if (kept.has(sequence)) continue;
      row.remove();
      this.rows.delete(sequence);
    }
    log.querySelector(".LogReadError")?.remove();
    let previous = null;
    for (const entry of this.entries) {
      let row = this.rows.get(entry.Sequence);
      if (!row) {
        const texts = rowTexts(entry);
        row = document.createElement("div");
        row.className = "LogRow";
        row.dataset.level = entry.Level;
        row.append(span("LogLevel", texts.level), " ", span("LogTime", texts.time), " ", span("LogMessage", texts.message));
        this.rows.set(entry.Sequence, row);
      }
      const expected = previous ? previous.nextSibling : log.firstChild;
      if (expected !== row) log.insertBefore(row, expected);
      previous = row;
    }
    if (this.entries.length === 0 && this.readFailed) {
      const failure = document.createElement("div");
      failure.className = "LogReadError";
      failure.textContent = kReadFailed;
      log.append(failure);
    }
    if (atEnd) log.scrollTop = log.scrollHeight;
  }
}
