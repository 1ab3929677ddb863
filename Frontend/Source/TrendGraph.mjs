// TrendGraph: the silver-per-hour graph on a 2D canvas, for the HUD and the
// session report: grid lines with their labels, the area and the line, the
// marker at the latest point and, with a duration, the time axis. A graph is
// drawn again only when its size, points or duration change, and its grid
// only when its size, range or plot area change.

import { elapsed } from "./Formatting.mjs";
import {
  graphLabel, graphPoints, graphRange, graphTicks, plotArea, timeScale, valueScale,
} from "./HudRules.mjs";

const kFont = '11px "Segoe UI"';
const kMarkerSize = 10;
const marker = new Image();
marker.src = "Assets/images/Diamond.png";
// Label widths by text: the font is fixed, and measuring resolves it anew each time.
const widths = new Map();
const kMaxWidths = 512;

function labelWidth(context, text) {
  let width = widths.get(text);
  if (width === undefined) {
    if (widths.size >= kMaxWidths) widths.clear();
    width = context.measureText(text).width;
    widths.set(text, width);
  }
  return width;
}

// Whether `points` are the times and values of `drawn` (an earlier graph's).
function samePoints(points, drawn) {
  if (drawn === null || points.length !== drawn.length) return false;
  for (let at = 0; at < points.length; at += 1) {
    if (points[at].time !== drawn[at].time || points[at].value !== drawn[at].value) return false;
  }
  return true;
}

// Whether two lists of plain values (numbers, texts, null) are equal item by item.
function sameValues(left, right) {
  if (right === null || left.length !== right.length) return false;
  for (let at = 0; at < left.length; at += 1) {
    if (left[at] !== right[at]) return false;
  }
  return true;
}

export class TrendGraph {
  // `labelAttribute` carries the graph's description ("aria-label", or
  // "aria-description" where the canvas has a fixed label).
  constructor(canvas, labelAttribute = "aria-label") {
    this.canvas = canvas;
    this.labelAttribute = labelAttribute;
    this.key = null;
    this.last = null;
    this.waiting = false;
    this.styled = false;
  }

  // Draws `rawPoints` (the host's {ElapsedMilliseconds, SilverPerHour}) in
  // `width` x `height` CSS pixels; `durationText` (the session's milliseconds
  // as a decimal text) for the report.
  draw(rawPoints, width, height, durationText = null) {
    const points = graphPoints(rawPoints);
    const duration = durationText === null ? null : Number(durationText) || 0;
    const key = this.key;
    if (key !== null && key.width === width && key.height === height && key.duration === duration &&
        samePoints(points, key.points)) return;
    this.key = { width, height, duration, points };
    this.last = { rawPoints, width, height, durationText };
    this.canvas.setAttribute(this.labelAttribute, graphLabel(points));
    const canvas = this.canvas;
    const scale = window.devicePixelRatio || 1;
    // Resizing the canvas drops its backing store: only when the size changes.
    const pixels = [Math.round(width * scale), Math.round(height * scale)];
    const context = canvas.getContext("2d");
    // A new size starts a fresh context state: scale and font are set once then.
    if (canvas.width !== pixels[0] || canvas.height !== pixels[1] || !this.styled) {
      canvas.width = pixels[0];
      canvas.height = pixels[1];
      canvas.style.width = `${width}px`;
      canvas.style.height = `${height}px`;
      context.setTransform(scale, 0, 0, scale, 0, 0);
      context.font = kFont;
      context.lineJoin = "round";
      context.lineCap = "round";
      this.styled = true;
    }
    const range = graphRange(points.map((point) => point.value));
    const ticks = this.ticksOf(range);
    const widest = Math.max(...ticks.map((tick) => labelWidth(context, tick.label)));
    const area = plotArea(width, height, widest, points.length > 0, duration);
    const x = timeScale(points, area, duration);
    const y = valueScale(range, area);
    this.drawFrame(context, { width, height, pixels, scale, duration }, ticks, area, y, points.length > 0);
    if (points.length >= 2) this.drawLine(context, points, area, x, y);
    if (points.length > 0) this.drawMarker(context, points[points.length - 1], x, y);
    if (duration !== null) this.drawTimes(context, area, height, durationText);
  }

  // The ticks of `range`; their labels are formatted again only for a new range.
  ticksOf(range) {
    if (this.ticks?.low !== range.low || this.ticks?.high !== range.high)
      this.ticks = { low: range.low, high: range.high, ticks: graphTicks(range) };
    return this.ticks.ticks;
  }

  // The grid and its labels move only with the size, the range and the plot
  // area, while each new point moves the line: they are drawn into a layer
  // of the canvas's size when one of those changes, and the layer's pixels
  // replace the canvas's under every new line.
  drawFrame(context, size, ticks, area, y, labelled) {
    const { width, height, pixels, scale, duration } = size;
    // Everything the grid's pixels depend on, as plain values.
    const key = [pixels[0], pixels[1], scale, width, height, duration, area.left, area.right, area.top, area.bottom,
      labelled, ...ticks.flatMap((tick) => [tick.value, tick.label])];
    if (!sameValues(key, this.frameKey ?? null)) {
      this.layer ??= document.createElement("canvas");
      const layer = this.layer;
      // Setting the size clears the layer and its context state.
      layer.width = pixels[0];
      layer.height = pixels[1];
      const frame = layer.getContext("2d");
      frame.setTransform(scale, 0, 0, scale, 0, 0);
      frame.font = kFont;
      frame.lineJoin = "round";
      frame.lineCap = "round";
      this.drawGrid(frame, ticks, area, y, labelled);
      this.frameImage = frame.getImageData(0, 0, pixels[0], pixels[1]);
      this.frameKey = key;
    }
    // Device pixels, whatever the scale; every pixel is replaced, so nothing is cleared first.
    context.putImageData(this.frameImage, 0, 0);
  }

  // The grid lines in one stroke, each with its label.
  drawGrid(context, ticks, area, y, labelled) {
    context.strokeStyle = "#403a2e";
    context.lineWidth = 1;
    context.fillStyle = "#c9b795";
    context.textAlign = "right";
    context.textBaseline = "middle";
    context.beginPath();
    for (const tick of ticks) {
      const at = Math.round(y(tick.value)) + 0.5;
      context.moveTo(area.left, at);
      context.lineTo(area.right, at);
      if (labelled) context.fillText(tick.label, area.left - 6, at);
    }
    context.stroke();
  }

  // The area under the line, then the line, over the same points.
  drawLine(context, points, area, x, y) {
    const at = points.map((point) => [x(point.time), y(point.value)]);
    context.beginPath();
    context.moveTo(at[0][0], area.bottom);
    for (const [px, py] of at) context.lineTo(px, py);
    context.lineTo(at[at.length - 1][0], area.bottom);
    context.closePath();
    context.fillStyle = "rgba(210, 170, 97, 0.07)";
    context.fill();
    context.beginPath();
    context.moveTo(at[0][0], at[0][1]);
    for (let index = 1; index < at.length; index += 1) context.lineTo(at[index][0], at[index][1]);
    context.strokeStyle = "#d2aa61";
    context.lineWidth = 1.8;
    context.stroke();
  }

  // The marker waits for its image; the graph is drawn again once it is in.
  drawMarker(context, point, x, y) {
    if (!marker.complete || marker.naturalWidth === 0) {
      if (!this.waiting) marker.addEventListener("load", () => this.redraw(), { once: true });
      this.waiting = true;
      return;
    }
    const half = kMarkerSize / 2;
    context.drawImage(marker, x(point.time) - half, y(point.value) - half, kMarkerSize, kMarkerSize);
  }

  drawTimes(context, area, height, durationText) {
    context.fillStyle = "#c9b795";
    context.textBaseline = "alphabetic";
    context.textAlign = "left";
    context.fillText("0m", area.left, height - 8);
    context.textAlign = "right";
    context.fillText(elapsed(durationText), area.right, height - 8);
  }

  redraw() {
    this.waiting = false;
    if (!this.last || !this.canvas.isConnected) return;
    const { rawPoints, width, height, durationText } = this.last;
    this.key = null;
    this.draw(rawPoints, width, height, durationText);
  }
}
