// TrendGraph: the silver-per-hour graph on a 2D canvas, for the HUD and the
// session report: grid lines with their labels, the area and the line, the
// marker at the latest point and, with a duration, the time axis. A graph is
// drawn again only when its size, points or duration change.

import { elapsed } from "./Formatting.mjs";
import {
  graphLabel, graphPoints, graphRange, graphTicks, plotArea, timeScale, valueScale,
} from "./HudRules.mjs";

const kFont = '11px "Segoe UI"';
const kMarkerSize = 10;
const marker = new Image();
marker.src = "Assets/images/Diamond.png";

export class TrendGraph {
  // `labelAttribute` carries the graph's description ("aria-label", or
  // "aria-description" where the canvas has a fixed label).
  constructor(canvas, labelAttribute = "aria-label") {
    this.canvas = canvas;
    this.labelAttribute = labelAttribute;
    this.key = null;
    this.last = null;
    this.waiting = false;
  }

  // Draws `rawPoints` (the host's {ElapsedMilliseconds, SilverPerHour}) in
  // `width` x `height` CSS pixels; `durationText` (the session's milliseconds
  // as a decimal text) for the report.
  draw(rawPoints, width, height, durationText = null) {
    const points = graphPoints(rawPoints);
    const duration = durationText === null ? null : Number(durationText) || 0;
    const key = JSON.stringify([width, height, duration, points.map((point) => [point.time, point.value])]);
    if (key === this.key) return;
    this.key = key;
    this.last = { rawPoints, width, height, durationText };
    this.canvas.setAttribute(this.labelAttribute, graphLabel(points));
    const canvas = this.canvas;
    const scale = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(height * scale);
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    const context = canvas.getContext("2d");
    context.setTransform(scale, 0, 0, scale, 0, 0);
    context.clearRect(0, 0, width, height);
    context.font = kFont;
    const ticks = graphTicks(graphRange(points.map((point) => point.value)));
    const labelWidth = Math.max(...ticks.map((tick) => context.measureText(tick.label).width));
    const area = plotArea(width, height, labelWidth, points.length > 0, duration);
    const x = timeScale(points, area, duration);
    const y = valueScale(graphRange(points.map((point) => point.value)), area);
    this.drawGrid(context, ticks, area, y, points.length > 0);
    if (points.length >= 2) this.drawLine(context, points, area, x, y);
    if (points.length > 0) this.drawMarker(context, points[points.length - 1], x, y);
    if (duration !== null) this.drawTimes(context, area, height, durationText);
  }

  drawGrid(context, ticks, area, y, labelled) {
    context.strokeStyle = "#403a2e";
    context.lineWidth = 1;
    context.fillStyle = "#c9b795";
    context.textAlign = "right";
    context.textBaseline = "middle";
    for (const tick of ticks) {
      const at = Math.round(y(tick.value)) + 0.5;
      context.beginPath();
      context.moveTo(area.left, at);
      context.lineTo(area.right, at);
      context.stroke();
      if (labelled) context.fillText(tick.label, area.left - 6, at);
    }
  }

  drawLine(context, points, area, x, y) {
    context.beginPath();
    context.moveTo(x(points[0].time), area.bottom);
    for (const point of points) context.lineTo(x(point.time), y(point.value));
    context.lineTo(x(points[points.length - 1].time), area.bottom);
    context.closePath();
    context.fillStyle = "rgba(210, 170, 97, 0.07)";
    context.fill();
    context.beginPath();
    points.forEach((point, at) => (at === 0 ? context.moveTo : context.lineTo).call(context, x(point.time), y(point.value)));
    context.strokeStyle = "#d2aa61";
    context.lineWidth = 1.8;
    context.lineJoin = "round";
    context.lineCap = "round";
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
