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

// ---- The sphere of bars ----

export const kBarCount = 224;
const kGoldenAngle = Math.PI * (3 - Math.sqrt(5));
const kRisingRate = 80;
const kFallingRate = 32;
// Input older than this no longer drives the bands.
export const kFreshMilliseconds = 300;

// Bar i: its direction on a Fibonacci sphere, width, band, seed and colours.
export function barTable() {
  const bars = [];
  for (let i = 0; i < kBarCount; i += 1) {
    const y = 1 - (2 * (i + 0.5)) / kBarCount;
    const angle = i * kGoldenAngle;
    const r = Math.sqrt(1 - y * y);
    const blue = i % 7 < 2;
    bars.push({
      Direction: [Math.cos(angle) * r, y, Math.sin(angle) * r],
      Width: 0.092 + (i % 3) * 0.008,
      Band: (i * 13) % kBandCount,
      Seed: Math.sin(i * 47.13) * 0.5 + 0.5,
      Colour: blue ? "#858fc7" : i % 3 === 0 ? "#d0dc65" : "#e9f67a",
      Cap: blue ? "#bcc7fc" : "#fff4bf",
    });
  }
  return bars;
}

// One smoothing step of `delta` seconds toward `targets`: faster up than down.
export function smoothBands(bands, targets, delta) {
  return bands.map((band, i) => {
    const target = targets[i];
    const rate = target > band ? kRisingRate : kFallingRate;
    return band + (target - band) * (1 - Math.exp(-delta * rate));
  });
}

const mean = (values, from, to) => values.slice(from, to).reduce((sum, value) => sum + value, 0) / (to - from);

// Bass, Mid and High: the means of bands 0-8, 9-22 and 23-31.
export function bandMeans(bands) {
  return { Bass: mean(bands, 0, 9), Mid: mean(bands, 9, 23), High: mean(bands, 23, 32) };
}

// What one drawing places: each bar's centre distance and height, each
// cap's distance, the rings' radii and rotations, the globe's rotation.
export function sphereLayout(bars, frame) {
  const { Time: t, Bass: bass, Mid: mid, High: high, Bands: levels } = frame;
  const placed = [];
  let outerBar = 0;
  for (const bar of bars) {
    const idle = Math.sin(t * 0.8 + bar.Seed * 8) * 0.025;
    const height = 0.16 + bar.Seed * 0.33 + levels[bar.Band] * (0.56 + bar.Seed * 0.34) + idle;
    placed.push({ Distance: 0.77 + height / 2, Height: height, CapDistance: 0.77 + height });
    outerBar = Math.max(outerBar, 0.77 + height + bar.Width);
  }
  return {
    Bars: placed,
    OuterBarRadius: outerBar,
    Globe: [-0.28 + mid * 0.07, 0.5 + t * 0.16 + bass * 0.12, -0.15 + high * 0.09],
    InnerRadius: (outerBar + 0.12) / 0.89,
    OuterRadius: (outerBar + 0.24) / 0.89,
    InnerRotation: [0.42 + Math.sin(t * 0.83 + 1.3 + mid * 0.5) * 0.28, Math.sin(t * 0.61 + 0.8 + high * 0.5) * 0.35,
      t * 0.8 + Math.sin(t * 0.23) * 0.4 + bass * 0.4],
    OuterRotation: [-0.42 + Math.cos(t * 0.71 + 2.7 + bass * 0.5) * 0.28, Math.cos(t * 0.57 + 0.4 + mid * 0.5) * 0.35,
      1.3 - t * 0.73 + Math.sin(t * 0.31 + 2.1) * 0.48 - high * 0.4],
  };
}

// The camera's zoom for the outer ring: the old one unless it moves by more
// than 0.001, so the rings never leave the picture and the projection is
// not rebuilt for nothing.
export function cameraZoom(current, outerRingRadius) {
  const wanted = Math.min(1, 2.22 / outerRingRadius);
  return Math.abs(wanted - current) > 0.001 ? wanted : current;
}
