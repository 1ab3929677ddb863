// ItemIcons: item icons under the "venk-icon" scheme with a delayed retry,
// the history icons and the buff icons with their one fallback. Each image
// keeps its key, its last failure time and its retry timer; a failed icon is
// tried again a minute later while its element stays in the document.

import { iconUrl } from "./HostBridge.mjs";
import { buffIcon } from "./BuffRules.mjs";

export const kRetryDelay = 60_000;
const kLootReport = "Assets/images/LootReport.png";
const kDamageImages = {
  frontier: "Frontier.png", sylvan: "SylvanMonster.png", human: "Human.png", demiHuman: "DemiHuman.png",
  monster: "Monster.png",
};

const states = new WeakMap();

function stateOf(image, placeholder) {
  let state = states.get(image);
  if (state) return state;
  state = { key: undefined, failedAt: null, timer: null, placeholder, label: null };
  image.addEventListener("load", () => {
    image.hidden = false;
    state.placeholder.hidden = true;
    state.failedAt = null;
  });
  image.addEventListener("error", () => {
    if (!image.getAttribute("src")) return;
    image.hidden = true;
    state.placeholder.hidden = false;
    state.failedAt = Date.now();
    clearTimeout(state.timer);
    state.timer = null;
    if (state.key) state.timer = setTimeout(() => retry(image, state), kRetryDelay);
  });
  states.set(image, state);
  return state;
}

function retry(image, state) {
  state.timer = null;
  if (!image.isConnected || !state.key) return;
  image.src = `${iconUrl(state.key)}?retry=${Date.now()}`;
}

// Shows the icon of `key` in `image`, with `placeholder` (its text the label)
// while there is none or it failed.
export function showItemIcon(image, key, label, placeholder) {
  const state = stateOf(image, placeholder);
  if (state.placeholder !== placeholder || state.label !== label) {
    placeholder.textContent = label;
    state.label = label;
  }
  state.placeholder = placeholder;
  const wanted = typeof key === "string" && key !== "" ? key : null;
  if (wanted !== state.key || (!wanted && image.hasAttribute("src"))) {
    image.hidden = true;
    placeholder.hidden = wanted !== null;
    clearTimeout(state.timer);
    state.timer = null;
    state.failedAt = null;
    state.key = wanted;
    if (!wanted) {
      image.removeAttribute("src");
      return;
    }
    image.src = iconUrl(wanted);
    return;
  }
  if (state.failedAt !== null && Date.now() - state.failedAt >= kRetryDelay && !state.timer) retry(image, state);
}

// Empties the slot of `image`: no icon, no placeholder, no retry. The next
// showItemIcon shows the slot's icon or placeholder afresh, so an item whose
// icon is missing shows its label again when it comes back to the slot.
export function hideItemIcon(image, placeholder) {
  const state = stateOf(image, placeholder);
  state.placeholder = placeholder;
  if (state.label !== "") {
    placeholder.textContent = "";
    state.label = "";
  }
  if (state.key === undefined) return;
  clearTimeout(state.timer);
  state.timer = null;
  state.failedAt = null;
  state.key = undefined;
  image.hidden = true;
  image.removeAttribute("src");
  placeholder.hidden = true;
}

// The image of a monster damage type; null for a type without one.
export function damageTypeImage(type) {
  return Object.hasOwn(kDamageImages, type) ? `Assets/images/${kDamageImages[type]}` : null;
}

// The image of a saved session: its icon key, else its damage type's, else the report image.
export function historyIconSource(row) {
  if (row.IconKey) return iconUrl(row.IconKey) || kLootReport;
  return damageTypeImage(row.MonsterDamageType) ?? kLootReport;
}

// A buff's icon in `image`; a failure falls back once.
export function showBuffIcon(image, buff) {
  const { source, fallback } = buffIcon(buff, iconUrl);
  if (image.dataset.source === source) return;
  image.dataset.source = source;
  image.dataset.fellBack = "";
  image.onerror = () => {
    if (image.dataset.fellBack || image.getAttribute("src") === fallback) return;
    image.dataset.fellBack = "true";
    image.src = fallback;
  };
  image.src = source;
}

// A spot's preview of one of its items: the icon, loaded lazily, or "?"
// when there is none or it fails.
export function spotPreviewIcon(item) {
  const label = item.Name ?? `Item ${item.ItemId}`;
  const span = document.createElement("span");
  span.className = "SpotLootItem";
  span.setAttribute("aria-label", label);
  span.title = label;
  const missing = document.createElement("span");
  missing.className = "SpotLootMissing";
  missing.textContent = "?";
  const source = item.IconKey ? iconUrl(item.IconKey) : "";
  if (source) {
    const image = document.createElement("img");
    Object.assign(image, { alt: "", loading: "lazy", draggable: false });
    missing.hidden = true;
    image.addEventListener("error", () => {
      image.hidden = true;
      missing.hidden = false;
    }, { once: true });
    image.src = source;
    span.append(image);
  }
  span.append(missing);
  return span;
}
