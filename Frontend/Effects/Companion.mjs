// Companion: the companion page itself: the stage, the seven images (the
// user's poses first, the built-in ones as fallback), the host link (the
// "CompanionPickup" scenes, ReadCompanionScene, RevealCompanion), the fixed
// 60 Hz frame loop and the painting of the character, stickers and effects.

import { CompanionScale, DropSize } from "./CompanionPhysics.mjs";
import {
  CreateCompanionSimulation, CreateSceneApplier, CreateSceneInbox, FeedbackKinds, Poses, groupDigits,
} from "./CompanionSimulation.mjs";

const ImageTimeout = 10000;
const PoseFolder = "Assets/Gifs/Pebblit/";
const SilverIcon = "Assets/images/hud/Silver.png";
const CharacterSize = 128;
const StillSize = 272;
const Tick = 1 / 60;
const MaxFrameTime = 0.1;

// The asset key of a user asset: its path's UTF-8 bytes in lower-case hexadecimal.
const assetKey = (path) =>
  Array.from(new TextEncoder().encode(path), (byte) => byte.toString(16).padStart(2, "0")).join("");

function element(document, tag, className, parent) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  parent?.appendChild(node);
  return node;
}

// Loads one image from `sources` in turn; fails after all of them failed, or
// when `timeout` ran out first.
function loadImage(document, name, sources, loads) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    let index = 0;
    const finish = (error) => {
      clearTimeout(timer);
      image.onload = null;
      image.onerror = null;
      loads.delete(cancel);
      if (error) reject(new Error(error));
      else resolve(image);
    };
    const timer = setTimeout(() => finish(`Companion ${name} could not be loaded.`), ImageTimeout);
    const cancel = () => finish(`Companion ${name} could not be loaded.`);
    loads.add(cancel);
    const next = () => {
      while (index < sources.length && !sources[index]) index++;
      if (index >= sources.length) {
        finish(`Companion ${name} is missing or invalid.`);
        return;
      }
      image.src = sources[index++];
    };
    image.onload = () => (image.naturalWidth > 0 && image.naturalHeight > 0 ? finish() : next());
    image.onerror = next;
    next();
  });
}

export function InstallCompanion(document, host) {
  const window = document.defaultView;
  const body = document.body;
  let active = true;
  let initialized = false;
  let frameRequest = 0;
  let lastFrame = null;
  let accumulator = 0;
  let characterScale = 1;
  let layoutRevision = -1;
  // What was painted last, compared as numbers before any style text is made:
  // an unchanged write still costs the page a style pass.
  let paintedX = NaN;
  let paintedMirror = NaN;
  // Marks the elements of one paint, so those of vanished drops and effects show.
  let paintStamp = 0;
  let unlisten = null;
  const loads = new Set();
  const images = {};
  const dropNodes = new Map();
  const feedbackNodes = new Map();

  // The stage.
  const stage = element(document, "div", "CompanionStage", body);
  stage.style.setProperty("--CompanionScale", String(CompanionScale));
  stage.style.setProperty("--CompanionCharacterScale", "1");
  const dropLayer = element(document, "div", "CompanionDrops", stage);
  const feedbackLayer = element(document, "div", "CompanionEffects", stage);
  const actor = element(document, "div", "CompanionActor", stage);
  const pose = element(document, "div", "CompanionPose", actor);
  const sprite = element(document, "img", "CompanionSprite", pose);
  sprite.alt = "";
  sprite.hidden = true;
  const still = element(document, "canvas", "CompanionStill", pose);
  still.width = StillSize;
  still.height = StillSize;
  still.hidden = true;

  const scene = CreateCompanionSimulation({ Width: window.innerWidth, Height: window.innerHeight });
  const generation = new URLSearchParams(window.location.search).get("Generation") ?? "0";
  const apply = CreateSceneApplier(scene, (scale) => {
    characterScale = scale;
    stage.style.setProperty("--CompanionCharacterScale", String(scale));
    layoutRevision = -1;
  });
  const inbox = CreateSceneInbox(generation, (payload) => {
    apply(payload);
    paint();
    schedule();
  });
  const motionQuery = window.matchMedia?.("(prefers-reduced-motion: reduce)") ?? null;

  function layoutSprite() {
    const character = scene.Character;
    if (character.AnimationRevision === layoutRevision) return;
    layoutRevision = character.AnimationRevision;
    const reduced = character.Animation === "Still";
    still.hidden = !reduced;
    sprite.hidden = reduced;
    if (reduced) return;
    const picture = images[character.Animation];
    const table = Poses[character.Animation];
    if (!picture || !table) return;
    const factor = (CharacterSize * CompanionScale * characterScale) /
      Math.max(picture.naturalWidth, picture.naturalHeight);
    const width = picture.naturalWidth * factor;
    const height = picture.naturalHeight * factor;
    sprite.src = picture.src;
    sprite.style.width = `${width}px`;
    sprite.style.height = `${height}px`;
    sprite.style.left = `${(-table.FootX / table.Source) * width}px`;
    sprite.style.bottom = `${-(1 - table.FootY / table.Source) * height}px`;
  }

  function paintStill() {
    const picture = images.LookAround;
    const context = still.getContext("2d");
    if (!picture || !context) return;
    const table = Poses.LookAround;
    const factor = CharacterSize / Math.max(picture.naturalWidth, picture.naturalHeight);
    const width = picture.naturalWidth * factor;
    const height = picture.naturalHeight * factor;
    context.clearRect(0, 0, StillSize, StillSize);
    context.save();
    context.scale(2, 2);
    context.drawImage(picture, 68 - (table.FootX / table.Source) * width, 136 - (table.FootY / table.Source) * height,
      width, height);
    context.restore();
  }

  function dropNode(drop) {
    let node = dropNodes.get(drop.Id);
    if (node) return node;
    const root = element(document, "div", "CompanionDrop", dropLayer);
    const sticker = element(document, "div", "CompanionSticker", root);
    const unknown = element(document, "span", "CompanionUnknown", sticker);
    unknown.textContent = "?";
    const icon = element(document, "img", "CompanionItemImage", sticker);
    icon.alt = "";
    icon.hidden = true;
    icon.addEventListener("load", () => { icon.hidden = false; unknown.hidden = true; });
    icon.addEventListener("error", () => { icon.hidden = true; unknown.hidden = false; });
    const url = drop.IconKey ? host.iconUrl(drop.IconKey) : "";
    if (url) icon.src = url;
    const rare = element(document, "span", "CompanionRareMark", sticker);
    rare.textContent = "✦";
    const quantity = element(document, "span", "CompanionQuantity", root);
    // What was painted last, compared as values before any style text is made.
    node = { root, sticker, rare, quantity, shownQuantity: null, x: NaN, y: NaN, angle: NaN, state: null, isRare: null,
      stamp: 0 };
    dropNodes.set(drop.Id, node);
    return node;
  }

  function paintDrops() {
    for (const drop of scene.Drops) {
      const node = dropNode(drop);
      node.stamp = paintStamp;
      if (node.isRare !== drop.Rare) {
        node.isRare = drop.Rare;
        node.root.dataset.rare = String(drop.Rare);
        node.rare.hidden = !drop.Rare;
      }
      if (node.state !== drop.State) {
        node.state = drop.State;
        node.root.dataset.state = drop.State;
      }
      // Most stickers lie still: an unchanged place costs neither a text nor a style pass.
      const x = drop.X - DropSize / 2;
      const y = drop.Y - DropSize / 2;
      if (node.x !== x || node.y !== y) {
        node.x = x;
        node.y = y;
        node.root.style.transform = `translate(${x}px, ${y}px)`;
      }
      const angle = scene.ReducedMotion ? 0 : drop.Angle;
      if (node.angle !== angle) {
        node.angle = angle;
        node.sticker.style.transform = `rotate(${angle}rad)`;
      }
      if (node.shownQuantity !== drop.Quantity) {
        node.shownQuantity = drop.Quantity;
        node.quantity.hidden = drop.Quantity <= 1n;
        node.quantity.textContent = `×${groupDigits(drop.Quantity)}`;
      }
    }
    for (const [id, node] of dropNodes) {
      if (node.stamp === paintStamp) continue;
      node.root.remove();
      dropNodes.delete(id);
    }
  }

  function feedbackNode(feedback) {
    let node = feedbackNodes.get(feedback.Id);
    if (node) return node;
    const root = element(document, "div", "CompanionFeedback", feedbackLayer);
    root.dataset.rare = String(feedback.Rare);
    root.dataset.kind = feedback.Kind;
    const burst = element(document, "div", "CompanionBurst", root);
    burst.style.backgroundImage = `url("${FeedbackKinds[feedback.Kind].Sheet}")`;
    node = { root, burst, label: null, halfWidth: 0, x: NaN, y: NaN, frame: -1, burstHidden: null, burstOpacity: NaN,
      labelX: NaN, lift: NaN, labelOpacity: NaN, stamp: 0 };
    if (feedback.Kind === "Collection") {
      const label = element(document, "div", "CompanionSilver", root);
      const value = element(document, "span", "CompanionSilverValue", label);
      value.textContent = feedback.Text;
      if (feedback.Currency) {
        const icon = element(document, "img", "CompanionSilverIcon", label);
        icon.src = SilverIcon;
        icon.alt = "Silver";
      }
      node.label = label;
      // Measured once: the label's text never changes.
      node.halfWidth = label.getBoundingClientRect().width / 2;
    }
    feedbackNodes.set(feedback.Id, node);
    return node;
  }

  function paintFeedback() {
    const reduced = scene.ReducedMotion;
    const s = scene.Scale;
    for (const feedback of scene.Feedback) {
      const node = feedbackNode(feedback);
      node.stamp = paintStamp;
      const progress = Math.min(1, Math.max(0, 1 - feedback.Remaining / feedback.Duration));
      if (node.x !== feedback.X || node.y !== feedback.Y) {
        node.x = feedback.X;
        node.y = feedback.Y;
        node.root.style.transform = `translate(${feedback.X}px, ${feedback.Y}px)`;
      }
      const kind = FeedbackKinds[feedback.Kind];
      if (node.burstHidden !== reduced) {
        node.burstHidden = reduced;
        node.burst.hidden = reduced;
      }
      if (!reduced) {
        const sheetTime = kind.SheetDuration ?? kind.Duration;
        const sheetProgress = Math.min(1, (feedback.Duration - feedback.Remaining) / sheetTime);
        const frame = Math.min(kind.Frames - 1, Math.floor(sheetProgress * kind.Frames));
        if (node.frame !== frame) {
          node.frame = frame;
          node.burst.style.backgroundPosition = `${(frame / (kind.Frames - 1)) * 100}% 0%`;
        }
        const opacity = Math.max(0, Math.min(1, 4 * (1 - sheetProgress)));
        if (node.burstOpacity !== opacity) {
          node.burstOpacity = opacity;
          node.burst.style.opacity = String(opacity);
        }
      }
      if (node.label) {
        const margin = Math.min(scene.Width / 2, node.halfWidth + 12 * s);
        const x = Math.min(Math.max(feedback.X, margin), scene.Width - margin) - feedback.X;
        const lift = 38 * s + (reduced ? 0 : progress * 60 * s);
        if (node.labelX !== x || node.lift !== lift) {
          node.labelX = x;
          node.lift = lift;
          // The stylesheet centres the label (translate -50%): a calc() here
          // would be parsed again every frame.
          node.label.style.transform = `translate(${x}px, ${-lift}px)`;
        }
        const opacity = Math.min(1, 3 * feedback.Remaining);
        if (node.labelOpacity !== opacity) {
          node.labelOpacity = opacity;
          node.label.style.opacity = String(opacity);
        }
      }
    }
    for (const [id, node] of feedbackNodes) {
      if (node.stamp === paintStamp) continue;
      node.root.remove();
      feedbackNodes.delete(id);
    }
  }

  function paint() {
    if (!active) return;
    const character = scene.Character;
    layoutSprite();
    if (paintedX !== character.X) {
      paintedX = character.X;
      actor.style.transform = `translateX(${character.X}px)`;
    }
    const mirror = character.Animation === "Walk" ? -character.Direction : character.Direction;
    if (paintedMirror !== mirror) {
      paintedMirror = mirror;
      pose.style.transform = `scaleX(${mirror})`;
    }
    paintStamp++;
    paintDrops();
    paintFeedback();
  }

  const busy = () =>
    !scene.ReducedMotion || scene.Feedback.length > 0 || scene.Drops.length > 0 || scene.Pending.size > 0;

  function schedule() {
    if (!active || !initialized || frameRequest || document.visibilityState === "hidden" || !busy()) return;
    frameRequest = window.requestAnimationFrame(onFrame);
  }

  function onFrame(time) {
    frameRequest = 0;
    if (!active) return;
    const elapsed = lastFrame === null ? Tick : Math.min(MaxFrameTime, Math.max(0, (time - lastFrame) / 1000));
    lastFrame = time;
    accumulator += elapsed;
    while (accumulator >= Tick) {
      scene.Step(Tick);
      accumulator -= Tick;
    }
    paint();
    schedule();
  }

  const onVisibility = () => {
    lastFrame = null;
    accumulator = 0;
    schedule();
  };
  const onResize = () => {
    scene.Resize(window.innerWidth, window.innerHeight);
    paint();
    schedule();
  };
  const onMotion = () => {
    scene.SetReducedMotion(Boolean(motionQuery?.matches));
    paint();
    schedule();
  };

  function dispose() {
    if (!active) return;
    active = false;
    if (frameRequest) window.cancelAnimationFrame(frameRequest);
    frameRequest = 0;
    inbox.Dispose();
    const stop = unlisten;
    unlisten = null;
    if (typeof stop === "function") stop();
    for (const cancel of [...loads]) cancel();
    document.removeEventListener("visibilitychange", onVisibility);
    window.removeEventListener("resize", onResize);
    motionQuery?.removeEventListener?.("change", onMotion);
    scene.Reset();
    stage.remove();
  }

  async function start() {
    const subscription = await host.listen("CompanionPickup", (payload) => inbox.Receive(payload));
    if (!active) {
      if (typeof subscription === "function") subscription();
      return;
    }
    unlisten = subscription;
    // A window built hidden may get its size only now; keep following it.
    window.addEventListener("resize", onResize);
    document.addEventListener("visibilitychange", onVisibility);
    const poseNames = Object.keys(Poses);
    const wanted = [
      ...poseNames.map((name) => [name, [host.uiAssetUrl(assetKey(`Companion/${name}.gif`)), `${PoseFolder}${name}.gif`]]),
      ...Object.entries(FeedbackKinds).map(([kind, sheet]) => [`${kind}Effect`, [sheet.Sheet]]),
    ];
    const loaded = await Promise.all(wanted.map(([name, sources]) => loadImage(document, name, sources, loads)));
    if (!active) return;
    wanted.forEach(([name], index) => { images[name] = loaded[index]; });
    paintStill();
    const read = await host.invoke("ReadCompanionScene", { generation });
    if (!active) return;
    scene.Resize(window.innerWidth, window.innerHeight);
    scene.SetReducedMotion(Boolean(motionQuery?.matches));
    inbox.Initialize(read);
    initialized = true;
    paint();
    await host.invoke("RevealCompanion", { generation });
    if (!active) return;
    motionQuery?.addEventListener?.("change", onMotion);
    schedule();
  }

  const ready = start().catch((error) => {
    dispose();
    throw error instanceof Error ? error : new Error(String(error?.Message ?? error));
  });
  return { Ready: ready, Dispose: dispose, Scene: scene };
}
