/*
 * Holds one JavaScript text that replaces a page's time sources with a single virtual time, kept
 * in the script's closure. Timer and frame callbacks wait in two maps that share one id counter,
 * and the page's dates and elapsed times are read from that same virtual time. Callback exceptions
 * are collected in `errors` instead of stopping the run, so a test has to look there to notice
 * them.
 */
#pragma once
// PageTestClock: the script a page test injects at document start in place of
// the page's clock: timers, intervals, `Date`, `performance.now` and animation
// frames run only when the test moves them (`__TEST_CLOCK__.advance(ms)`,
// `.frame()`), and `HTMLMediaElement.play` is recorded instead of playing.
// Test-only; the page's one thread.

#include <string_view>

namespace Desktop::Testing {

// Must run before page code that keeps its own reference to a replaced function; a second run
// returns early and leaves pending timers intact. `advance` re-arms or deletes a timer before
// calling it, so a callback can clear its own interval, and timers added meanwhile still run if
// due by the end. With an interval of 40, `advance(100)` fires at 40 and 80, stops at 100 and
// leaves the next at 120. The one-millisecond minimum for intervals keeps that loop finite.
// `frame` empties its map first, so a callback requesting another frame waits for the next call,
// and it moves no time.
inline constexpr std::string_view kPageTestClock = R"JS((() => {
  "use strict";
  if (window.__TEST_CLOCK__) return;
  const RealDate = Date;
  const start = RealDate.UTC(2024, 4, 1, 15, 4, 5);
  let now = start;
  let nextId = 1;
  const timers = new Map();
  const frames = new Map();
  const plays = [];
  const errors = [];
  const run = (callback, args) => {
    try {
      if (typeof callback === "function") callback(...args);
    } catch (error) {
      errors.push(String(error && error.stack || error));
    }
  };
  class TestDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(now);
      else super(...args);
    }
    static now() { return now; }
  }
  window.Date = TestDate;
  Object.defineProperty(performance, "now", { value: () => now - start, configurable: true });
  const addTimer = (callback, delay, args, repeat) => {
    const id = nextId++;
    const wait = Math.max(0, Number(delay) || 0);
    timers.set(id, { at: now + wait, callback, args, every: repeat ? Math.max(1, wait) : 0 });
    return id;
  };
  window.setTimeout = (callback, delay, ...args) => addTimer(callback, delay, args, false);
  window.setInterval = (callback, delay, ...args) => addTimer(callback, delay, args, true);
  window.clearTimeout = (id) => { timers.delete(id); };
  window.clearInterval = window.clearTimeout;
  window.requestAnimationFrame = (callback) => {
    const id = nextId++;
    frames.set(id, callback);
    return id;
  };
  window.cancelAnimationFrame = (id) => { frames.delete(id); };
  HTMLMediaElement.prototype.play = function play() {
    plays.push({ src: this.getAttribute("src") ?? this.src, volume: this.volume, at: now - start });
    return Promise.resolve();
  };
  // The earliest timer due by `end`, oldest first among equals.
  const due = (end) => {
    let found = null;
    for (const [id, timer] of timers) {
      if (timer.at <= end && (!found || timer.at < found[1].at)) found = [id, timer];
    }
    return found;
  };
  Object.defineProperty(window, "__TEST_CLOCK__", { value: Object.freeze({
    now: () => now - start,
    advance(milliseconds) {
      const end = now + Math.max(0, Number(milliseconds) || 0);
      for (let found = due(end); found; found = due(end)) {
        const [id, timer] = found;
        now = Math.max(now, timer.at);
        if (timer.every > 0) timer.at += timer.every;
        else timers.delete(id);
        run(timer.callback, timer.args);
      }
      now = end;
    },
    frame() {
      const batch = Array.from(frames.values());
      frames.clear();
      for (const callback of batch) run(callback, [now - start]);
      return batch.length;
    },
    pending: () => ({ timers: timers.size, frames: frames.size }),
    plays,
    errors,
  }) });
})();
)JS";

}  // namespace Desktop::Testing
