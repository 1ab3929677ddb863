// MusicVisualizer: the music visualizer's page side. CreateMusicVisualizer
// smooths the host's band levels once per animation frame and draws them as
// the sphere of bars (BarSphere.mjs, loaded with three.js only when the first
// visualizer is made: the HUD loads this module at set-up, and the
// visualizer is off by default). In the main window,
// InstallMusicSecret: Ctrl+Alt+V switches the host's capture on and off and
// a small status bar shows audio errors while it is on; the main window loads
// this module on its first Ctrl+Alt+V (MainWindow.mjs).

import { invokeCommand, listenEvent } from "../HostBridge.mjs";
import {
  bandMeans, isMusicToggle, kBandCount, kFreshMilliseconds, smoothBands, spectrumBands, spectrumError,
} from "../MusicRules.mjs";

export const kNeedsWebGl2 = "The music visualizer needs WebGL 2.";
const kFirstFrameSeconds = 1 / 60;
const kLongestFrameSeconds = 0.1;

let sphereModule = null;
const loadSphere = () => (sphereModule ??= import("./BarSphere.mjs"));

// Adds the visualizer's layer to `host`; resolves to {Update (spectrum
// payload), Dispose}. Rejects with kNeedsWebGl2 (the layer removed again)
// when no WebGL 2 context can be made; a context lost later disposes it and
// calls `onFailure`.
export async function CreateMusicVisualizer(host, onFailure) {
  const { CreateBarSphere } = await loadSphere();
  const doc = host.ownerDocument;
  const view = doc.defaultView;
  const layer = doc.createElement("div");
  layer.className = "MusicLayer";
  const canvas = doc.createElement("canvas");
  canvas.className = "MusicCanvas";
  canvas.width = 256;
  canvas.height = 256;
  layer.append(canvas);
  host.append(layer);
  const sphere = CreateBarSphere(canvas);
  if (!sphere) {
    layer.remove();
    throw new Error(kNeedsWebGl2);
  }
  const reduced = view.matchMedia("(prefers-reduced-motion: reduce)");
  const state = { bands: new Array(kBandCount).fill(0), input: null, time: 0, last: null, frame: 0, disposed: false };

  const paint = () => {
    state.frame = 0;
    if (state.disposed || doc.hidden) return;
    const now = view.performance.now();
    const delta = state.last === null ? kFirstFrameSeconds
      : Math.min(kLongestFrameSeconds, Math.max(0, (now - state.last) / 1000));
    state.last = now;
    const still = reduced.matches;
    if (!still) state.time += delta;
    const fresh = state.input !== null && now - state.input.At < kFreshMilliseconds;
    const targets = !still && fresh ? state.input.Bands : new Array(kBandCount).fill(0);
    state.bands = smoothBands(state.bands, targets, delta);
    canvas.dataset.state = still ? "still" : fresh && state.input.Playing ? "playing" : "idle";
    sphere.Draw({ Time: state.time, ...bandMeans(state.bands), Bands: state.bands, Playing: fresh && state.input.Playing },
                still);
    if (!still) state.frame = view.requestAnimationFrame(paint);
  };
  // A start, a change of the motion preference or of visibility starts the
  // timing afresh and paints at once.
  const refresh = () => {
    if (state.frame) view.cancelAnimationFrame(state.frame);
    state.frame = 0;
    state.last = null;
    sphere.Resize();
    paint();
  };
  const dispose = () => {
    if (state.disposed) return;
    state.disposed = true;
    if (state.frame) view.cancelAnimationFrame(state.frame);
    reduced.removeEventListener("change", refresh);
    doc.removeEventListener("visibilitychange", refresh);
    canvas.removeEventListener("webglcontextlost", onLost);
    sphere.Dispose();
    layer.remove();
  };
  const onLost = (event) => {
    event.preventDefault();
    dispose();
    onFailure?.(new Error("The music visualizer lost its WebGL context."));
  };
  reduced.addEventListener("change", refresh);
  doc.addEventListener("visibilitychange", refresh);
  canvas.addEventListener("webglcontextlost", onLost);
  refresh();
  return {
    Update(payload) {
      const bands = spectrumBands(payload);
      if (!bands) return;
      state.input = { Bands: bands, At: view.performance.now(), Playing: payload.Playing === true };
    },
    Dispose: dispose,
    // For the page's tests: the smoothed levels and the camera's zoom.
    Levels: () => state.bands.slice(),
    Zoom: () => sphere.Zoom(),
  };
}

const messageOf = (failure) =>
  typeof failure?.Message === "string" ? failure.Message : failure instanceof Error ? failure.message : String(failure);

const setVisualizer = (enabled) => invokeCommand("SetMusicVisualizer", { enabled });

// ---- The HUD ----

const kSmile = "Assets/Gifs/smilyfons.gif";
const kFlame = "Assets/Gifs/FireLine.gif";

function loadMusicStyles(doc) {
  if (doc.querySelector('link[href="Styles/Music.css"]')) return;
  const link = doc.createElement("link");
  link.rel = "stylesheet";
  link.href = "Styles/Music.css";
  doc.head.append(link);
}

// The two sprites over the HUD's header, absent while reduced motion is
// preferred or the document is hidden; returns the remover.
function installSpriteLayer(doc, container) {
  const view = doc.defaultView;
  const layer = doc.createElement("div");
  layer.className = "HudChaos";
  layer.setAttribute("aria-hidden", "true");
  container.append(layer);
  const reduced = view.matchMedia("(prefers-reduced-motion: reduce)");
  const draw = () => {
    if (reduced.matches || doc.hidden) {
      layer.replaceChildren();
      return;
    }
    if (layer.childElementCount > 0) return;
    const flame = doc.createElement("img");
    flame.className = "ChaosFlame";
    flame.src = kFlame;
    flame.alt = "";
    const travel = doc.createElement("div");
    travel.className = "ChaosTravel";
    const smile = doc.createElement("img");
    smile.className = "ChaosSmile";
    smile.src = kSmile;
    smile.alt = "";
    travel.append(smile);
    layer.append(flame, travel);
  };
  reduced.addEventListener("change", draw);
  doc.addEventListener("visibilitychange", draw);
  draw();
  return () => {
    reduced.removeEventListener("change", draw);
    doc.removeEventListener("visibilitychange", draw);
    layer.remove();
  };
}

// The HUD follows "music-visualizer": on, the document gets `MusicHud`, the
// silver total the visualizer (and `MusicEnabled`) and the header the
// sprites; off removes them. The reply of ReadMusicVisualizer counts only
// when no event came first. Returns the remover.
export function InstallHudMusic(doc) {
  loadMusicStyles(doc);
  const state = { heard: false, visualizer: null, making: null, sprites: null, removed: false, unlisten: [] };
  const root = doc.documentElement;
  const turnOff = () => {
    state.making = null;
    state.sprites?.();
    state.sprites = null;
    state.visualizer?.Dispose();
    state.visualizer = null;
    doc.getElementById("HudTotal")?.classList.remove("MusicEnabled");
    root.classList.remove("MusicHud");
  };
  const showRest = () => {
    root.classList.add("MusicHud");
    if (!state.sprites) state.sprites = installSpriteLayer(doc, doc.getElementById("HudCanvas") ?? doc.body);
  };
  // The wider HUD, the sphere and the sprites appear together, once the
  // sphere is made (or has failed); an off while it is being made wins.
  const turnOn = () => {
    if (state.making) return;
    const total = doc.getElementById("HudTotal");
    if (state.visualizer || !total) {
      showRest();
      return;
    }
    const making = CreateMusicVisualizer(total, () => {
      state.visualizer = null;
      total.classList.remove("MusicEnabled");
    });
    state.making = making;
    making.then((visualizer) => {
      if (state.making !== making) {
        visualizer.Dispose();
        return;
      }
      state.making = null;
      state.visualizer = visualizer;
      total.classList.add("MusicEnabled");
      delete total.dataset.musicError;
      showRest();
    }, (failure) => {
      if (state.making !== making) return;
      state.making = null;
      total.dataset.musicError = messageOf(failure);
      showRest();
    });
  };
  const apply = (on) => {
    if (state.removed) return;
    if (on) turnOn();
    else turnOff();
  };
  const keep = (listening) =>
    listening.then((unlisten) => {
      if (state.removed) unlisten();
      else state.unlisten.push(unlisten);
    });
  keep(listenEvent("music-visualizer", (payload) => {
    state.heard = true;
    apply(payload === true);
  })).then(() => invokeCommand("ReadMusicVisualizer", {})).then((on) => {
    if (!state.heard) apply(on === true);
  }, () => {});
  keep(listenEvent("music-spectrum", (payload) => state.visualizer?.Update(payload))).catch(() => {});
  return () => {
    turnOff();
    state.removed = true;
    state.unlisten.splice(0).forEach((unlisten) => unlisten());
  };
}

// ---- The main window ----

// Adds the status bar and the key handler to `doc`; returns the remover,
// which also switches the visualizer off when it is on.
export function InstallMusicSecret(doc) {
  const bar = doc.createElement("div");
  bar.className = "MusicSecretStatus";
  bar.hidden = true;
  bar.setAttribute("role", "status");
  const text = doc.createElement("span");
  text.className = "MusicSecretText";
  const button = doc.createElement("button");
  button.type = "button";
  button.className = "MusicSecretButton";
  button.setAttribute("aria-label", "Turn off visualizer");
  button.textContent = "Turn off";
  bar.append(text, button);
  doc.body.append(bar);

  const state = { wanted: false, applied: false, subscription: null, steps: Promise.resolve() };
  const show = (message) => {
    text.textContent = message;
    bar.hidden = message === "";
  };
  // A subscription dropped before its listen settled unlistens once it does.
  const drop = () => {
    const subscription = state.subscription;
    state.subscription = null;
    subscription?.then((unlisten) => unlisten?.(), () => {});
  };
  const subscribe = () => {
    if (state.subscription) return state.subscription;
    const subscription = listenEvent("music-spectrum", (payload) => {
      if (state.subscription === subscription) show(spectrumError(payload));
    });
    state.subscription = subscription;
    return subscription;
  };

  // Steps run one after another, so a quick on-off reaches the host in order.
  const apply = async () => {
    if (state.wanted === state.applied) return;
    if (!state.wanted) {
      drop();
      state.applied = false;
      bar.hidden = true;
      try {
        await setVisualizer(false);
      } catch (failure) {
        show(messageOf(failure));
        button.textContent = "Dismiss";
      }
      return;
    }
    show("");
    try {
      await subscribe();
      await setVisualizer(true);
      state.applied = true;
    } catch (failure) {
      state.wanted = false;
      drop();
      await setVisualizer(false).catch(() => {});
      show(messageOf(failure));
      button.textContent = "Dismiss";
    }
  };
  const queue = () => {
    state.steps = state.steps.then(apply, apply);
  };
  const toggle = () => {
    state.wanted = !state.wanted;
    bar.hidden = true;
    button.textContent = "Turn off";
    queue();
  };

  const onKey = (event) => {
    if (!isMusicToggle(event)) return;
    event.preventDefault();
    toggle();
  };
  const onButton = () => {
    if (state.wanted) toggle();
    else bar.hidden = true;
  };
  doc.addEventListener("keydown", onKey);
  button.addEventListener("click", onButton);
  return () => {
    doc.removeEventListener("keydown", onKey);
    button.removeEventListener("click", onButton);
    if (state.wanted) {
      state.wanted = false;
      queue();
    }
    state.steps.then(() => bar.remove(), () => bar.remove());
  };
}
