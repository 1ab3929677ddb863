// MarketRules: which market statuses the page takes, per region, and the
// status line and loading state it shows for the configured region. Pure;
// node imports it without a DOM.

import { grouped, sessionDate } from "./Formatting.mjs";

export const kPhases = new Set(["Idle", "Downloading", "Saving", "Updating", "Complete", "Failed", "Cancelled"]);
export const kNoPrices = "Select a region or refresh to download item prices.";
export const kRefreshFailed = "Could not refresh item prices. Previous saved prices are unchanged. Try again.";
const kRetained = " Previous usable caches retained.";
const kLoadingPhases = new Set(["Downloading", "Saving", "Updating"]);

// The statuses and remembered errors of every region the page has heard of.
export function newMarketState() {
  return { statuses: new Map(), errors: new Map() };
}

const isRevision = (text) => typeof text === "string" && /^[0-9]{1,20}$/.test(text);

// Takes `status` for its region when its phase is known and its revision
// decimal and above the region's last; taking it clears the region's error.
export function acceptMarketStatus(state, status) {
  if (!status || typeof status.Region !== "string" || !kPhases.has(status.Phase) || !isRevision(status.Revision))
    return false;
  const last = state.statuses.get(status.Region);
  if (last && BigInt(status.Revision) <= BigInt(last.Revision)) return false;
  state.statuses.set(status.Region, status);
  state.errors.delete(status.Region);
  return true;
}

// A failed refresh request: the error is remembered and the region counts as idle.
export function rememberMarketError(state, region, text) {
  state.errors.set(region, text);
  const last = state.statuses.get(region);
  if (last) state.statuses.set(region, { ...last, Phase: "Idle" });
}

export function isMarketLoading(state, region) {
  return !state.errors.has(region) && kLoadingPhases.has(state.statuses.get(region)?.Phase);
}

// A Failed status's message, with the advice to retry.
export function failedText(message) {
  const text = String(message ?? "");
  if (text.endsWith(kRetained)) {
    return `${text.slice(0, -kRetained.length)} Previous saved prices are unchanged. Use Refresh Item Prices to retry.`;
  }
  return `${text} Use Refresh Item Prices to retry.`;
}

// The status line of `region`; `previous` is what it showed, kept while loading.
export function marketText(state, region, previous = kNoPrices) {
  if (state.errors.has(region)) return state.errors.get(region);
  const status = state.statuses.get(region);
  if (!status) return kNoPrices;
  if (kLoadingPhases.has(status.Phase)) return previous;
  if (status.Phase === "Failed") return failedText(status.Message);
  if (typeof status.UpdatedAt === "string" && status.UpdatedAt !== "") {
    return `${region}: ${grouped(status.ItemCount ?? 0)} prices saved · ${sessionDate(status.UpdatedAt)}`;
  }
  return kNoPrices;
}

export function loadingText(region) {
  return `Downloading ${region} item prices…`;
}
