// MusicRules: the music visualizer's rules that need no DOM: which key press
// toggles it and how a "music-spectrum" payload is read.

export const kBandCount = 32;

// Ctrl+Alt+V, without Shift or the system key, not a repeat, not handled
// already, and not typed into a field.
export function isMusicToggle(event) {
  if (event.code !== "KeyV" || !event.ctrlKey || !event.altKey || event.shiftKey || event.metaKey) return false;
  if (event.repeat || event.defaultPrevented) return false;
  const target = event.target;
  if (!target || typeof target !== "object") return true;
  const tag = typeof target.tagName === "string" ? target.tagName.toUpperCase() : "";
  return !(tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable === true);
}

// The payload's 32 bands, each 0..1 (not finite: 0), or null when "Bands"
// is not an array of exactly 32.
export function spectrumBands(payload) {
  const bands = payload?.Bands;
  if (!Array.isArray(bands) || bands.length !== kBandCount) return null;
  return bands.map((band) => (typeof band === "number" && Number.isFinite(band) ? Math.min(1, Math.max(0, band)) : 0));
}

// The payload's error text; null and anything else that is not text is none.
export function spectrumError(payload) {
  return typeof payload?.Error === "string" ? payload.Error : "";
}
