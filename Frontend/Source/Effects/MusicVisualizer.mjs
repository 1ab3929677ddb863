// MusicVisualizer: the music visualizer's page side. In the main window,
// InstallMusicSecret: Ctrl+Alt+V switches the host's capture on and off and
// a small status bar shows audio errors while it is on. Loaded on the main
// window's first Ctrl+Alt+V (MainWindow.mjs).

import { invokeCommand, listenEvent } from "../HostBridge.mjs";
import { isMusicToggle, spectrumError } from "../MusicRules.mjs";

const messageOf = (failure) =>
  typeof failure?.Message === "string" ? failure.Message : failure instanceof Error ? failure.message : String(failure);

const setVisualizer = (enabled) => invokeCommand("SetMusicVisualizer", { enabled });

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
