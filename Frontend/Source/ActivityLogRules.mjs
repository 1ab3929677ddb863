// ActivityLogRules: which activity-log entries the page takes, how new ones
// merge into those shown (by sequence, the 500 highest kept) and the texts of
// one row. Pure; node imports it without a DOM.

import { localTime } from "./Formatting.mjs";

export const kMaxEntries = 500;
export const kMaxMessage = 512;
export const kReadFailed = "Couldn't read the activity log.";
const kLevels = new Set(["Info", "Warning", "Error"]);

// The entry as the page keeps it (message cut to 512 characters), or null
// when it does not read as the log writes it.
export function validEntry(entry) {
  if (!entry || typeof entry !== "object" || typeof entry.Sequence !== "string" ||
      !/^[0-9]{1,20}$/.test(entry.Sequence) || !kLevels.has(entry.Level) || typeof entry.Message !== "string" ||
      typeof entry.Timestamp !== "string" || Number.isNaN(Date.parse(entry.Timestamp))) return null;
  return { Sequence: entry.Sequence, Level: entry.Level, Timestamp: entry.Timestamp,
           Message: entry.Message.slice(0, kMaxMessage) };
}

const bySequence = (a, b) => {
  const left = BigInt(a.Sequence);
  const right = BigInt(b.Sequence);
  return left < right ? -1 : left > right ? 1 : 0;
};

// `shown` (ascending) with the valid `incoming` entries whose sequence is not
// shown yet, ascending, the highest 500 kept.
export function mergeEntries(shown, incoming) {
  const bySeq = new Map(shown.map((entry) => [entry.Sequence, entry]));
  for (const raw of incoming) {
    const entry = validEntry(raw);
    if (entry && !bySeq.has(entry.Sequence)) bySeq.set(entry.Sequence, entry);
  }
  const merged = Array.from(bySeq.values()).sort(bySequence);
  return merged.length > kMaxEntries ? merged.slice(merged.length - kMaxEntries) : merged;
}

// The three texts of a row: "[INFO]", "<3:04:05 PM>" and the message.
export function rowTexts(entry) {
  return { level: `[${entry.Level.toUpperCase()}]`, time: `<${localTime(entry.Timestamp)}>`, message: entry.Message };
}
