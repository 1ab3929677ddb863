// CompanionSimulation: the companion's model. Pickups become stickers that
// fall, pile up, merge with stickers of the same item and are collected by
// the character, who roams, inspects, picks up and celebrates. Silver and
// quantities are exact (BigInt). Also the inbox that puts the host's scenes
// in order. Pure: time and randomness come from the caller.

import { CompanionScale, DropRadius, DropSize, IsSettled, StepDropPhysics, floorOf } from "./CompanionPhysics.mjs";

export const MaxDrops = 32;
export const MaxFeedback = 24;
export const CharacterMargin = 50 * CompanionScale;
export const Poses = Object.freeze({
  Walk: { Source: 282, FootX: 141, FootY: 246 },
  LookAround: { Source: 282, FootX: 141, FootY: 257 },
  Pickup: { Source: 200, FootX: 100, FootY: 176 },
  Dance: { Source: 282, FootX: 141, FootY: 256 },
  RareDance: { Source: 282, FootX: 141, FootY: 240 },
});
export const FeedbackKinds = Object.freeze({
  Merge: { Frames: 6, Duration: 0.45, Sheet: "Assets/images/Companion/MergeTwinkle.png" },
  Collection: { Frames: 4, Duration: 1.5, Sheet: "Assets/images/Companion/PickupFlash.png", SheetDuration: 0.36 },
});

const HighUnitPrice = 100000000n;
const StepLimit = 0.1;
const MergeTime = 0.4;
const LookTime = 1.28;
const PickupTime = 2.56;
const CollectAt = 1.28;
const DanceTime = 2.3;
const RareDanceTime = 1;
const PursuitSpeed = 360;
const RoamSpeed = 70;

const decimalPattern = /^[0-9]{1,39}$/;

// An unsigned decimal text of 1 to 39 digits as a BigInt, else null.
export function readDecimal(text) {
  return typeof text === "string" && decimalPattern.test(text) ? BigInt(text) : null;
}

// en-US digit groups: 1234567 is "1,234,567".
export function groupDigits(value) {
  return value.toString().replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

export function IsHighValue(entry) {
  if (entry?.Rare === true) return true;
  const price = readDecimal(entry?.UnitPrice);
  return price !== null && price >= HighUnitPrice;
}

// The entry as the scene keeps it, or null for one that cannot be shown.
export function normalizeEntry(entry) {
  const itemId = entry?.ItemId;
  if (!Number.isInteger(itemId) || itemId <= 0) return null;
  const quantity = readDecimal(entry.Quantity);
  if (quantity === null || quantity === 0n) return null;
  let gross = null;
  if (Object.hasOwn(entry, "Gross")) gross = readDecimal(entry.Gross);
  else {
    const price = readDecimal(entry.UnitPrice);
    if (price !== null) gross = price * quantity;
  }
  return {
    ItemId: itemId,
    IconKey: typeof entry.IconKey === "string" ? entry.IconKey : "",
    Quantity: quantity,
    Gross: gross,
    Rare: IsHighValue(entry),
  };
}

function combine(into, entry) {
  into.Quantity += entry.Quantity;
  into.Gross = into.Gross === null || entry.Gross === null ? null : into.Gross + entry.Gross;
  into.Rare = into.Rare || entry.Rare;
}

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const smoothstep = (p) => p * p * (3 - 2 * p);

function bezier(path, p) {
  const q = 1 - p;
  const [a, b, c, d] = path;
  return {
    X: q * q * q * a.X + 3 * q * q * p * b.X + 3 * q * p * p * c.X + p * p * p * d.X,
    Y: q * q * q * a.Y + 3 * q * q * p * b.Y + 3 * q * p * p * c.Y + p * p * p * d.Y,
  };
}

export function CreateCompanionSimulation({ Width, Height, Random = Math.random } = {}) {
  let nextDropId = 1;
  let nextFeedbackId = 1;
  let roamTimer = 0;
  let idleDeadline = 0;

  const scene = {
    Width: Math.max(100, Width || 0),
    Height: Math.max(100, Height || 0),
    Scale: CompanionScale,
    Radius: DropRadius,
    DropSize,
    Time: 0,
    ReducedMotion: false,
    Character: null,
    Drops: [],
    Pending: new Map(),
    Feedback: [],
    Collected: { Quantity: 0n, Gross: 0n },
  };
  const floor = () => floorOf(scene.Height);
  const margin = CharacterMargin;
  const clampCharacter = (x) => clamp(x, margin, Math.max(margin, scene.Width - margin));

  function play(animation, remaining = 0) {
    const character = scene.Character;
    if (character.Animation !== animation) {
      character.Animation = animation;
      character.AnimationRevision++;
    }
    character.Remaining = remaining;
  }

  // Sets the animation again even when it is the same, so a pose restarts.
  function restart(animation, remaining) {
    scene.Character.Animation = animation;
    scene.Character.AnimationRevision++;
    scene.Character.Remaining = remaining;
  }

  const newIdleDeadline = () => {
    idleDeadline = scene.Time + 8 + Random() * 6;
  };

  function resetCharacter() {
    const previous = scene.Character;
    scene.Character = {
      X: previous ? previous.X : clampCharacter(scene.Width / 2),
      State: "Idle",
      Animation: scene.ReducedMotion ? "Still" : "Walk",
      AnimationRevision: previous ? previous.AnimationRevision + 1 : 1,
      Direction: previous ? previous.Direction : 1,
      Target: null,
      Remaining: 0,
      Destination: previous ? previous.Destination : clampCharacter(scene.Width / 2),
      CollectedTarget: false,
    };
    roamTimer = 0;
    newIdleDeadline();
  }

  function addFeedback(kind, x, y, text, currency, rare) {
    const duration = FeedbackKinds[kind].Duration;
    scene.Feedback.push({ Id: nextFeedbackId++, Kind: kind, X: x, Y: y, Text: text, Currency: currency,
      Remaining: duration, Duration: duration, Rare: rare });
    while (scene.Feedback.length > MaxFeedback) scene.Feedback.shift();
  }

  function spawn(entry) {
    const reduced = scene.ReducedMotion;
    const x = DropRadius + Random() * Math.max(0, scene.Width - 2 * DropRadius);
    const vx = (Random() - 0.5) * 80;
    const angle = (Random() - 0.5) * 0.2;
    const spin = (Random() - 0.5) * 1.2;
    scene.Drops.push({
      ItemId: entry.ItemId,
      IconKey: entry.IconKey,
      Quantity: entry.Quantity,
      Gross: entry.Gross,
      Rare: entry.Rare,
      Id: nextDropId++,
      X: x,
      Y: reduced ? floor() : -DropRadius,
      Vx: reduced ? 0 : vx,
      Vy: 0,
      Angle: reduced ? 0 : angle,
      AngularVelocity: reduced ? 0 : spin,
      State: reduced ? "Landed" : "Falling",
      Grounded: reduced,
      Supported: reduced,
      RestTime: reduced ? 0.25 : 0,
      Reserved: false,
      Merge: null,
      MergeOwner: null,
    });
  }

  function queue(entry) {
    if (scene.ReducedMotion) {
      const same = scene.Drops.find((drop) => drop.ItemId === entry.ItemId && !drop.Reserved);
      if (same) {
        combine(same, entry);
        return;
      }
    }
    if (scene.Drops.length < MaxDrops) {
      spawn(entry);
      return;
    }
    const waiting = scene.Pending.get(entry.ItemId);
    if (waiting) combine(waiting, entry);
    else scene.Pending.set(entry.ItemId, { ...entry });
  }

  function refill() {
    for (const [itemId, entry] of scene.Pending) {
      if (scene.Drops.length >= MaxDrops) break;
      scene.Pending.delete(itemId);
      queue(entry);
    }
  }

  function collect(drop) {
    const index = scene.Drops.indexOf(drop);
    if (index < 0) return;
    scene.Drops.splice(index, 1);
    scene.Collected.Quantity += drop.Quantity;
    if (drop.Gross !== null) scene.Collected.Gross += drop.Gross;
    if (drop.Gross !== null) addFeedback("Collection", drop.X, drop.Y, `+${groupDigits(drop.Gross)}`, true, drop.Rare);
    else addFeedback("Collection", drop.X, drop.Y, `Collected ×${groupDigits(drop.Quantity)}`, false, drop.Rare);
    refill();
  }

  function mergePath(from, to, lift) {
    return [
      { X: from.X, Y: from.Y },
      { X: from.X + 0.2 * (to.X - from.X), Y: Math.max(DropRadius, Math.min(from.Y, to.Y) - lift) },
      { X: to.X + 0.1 * (from.X - to.X), Y: Math.max(DropRadius, to.Y - 0.55 * lift) },
      { X: to.X, Y: to.Y },
    ];
  }

  function beginMerges() {
    const settled = scene.Drops.filter((drop) => drop.State !== "Merging" && IsSettled(drop));
    const taken = new Set();
    for (const drop of settled) {
      if (taken.has(drop)) continue;
      let partner = null;
      for (const other of settled) {
        // The item first: most settled drops hold other items.
        if (other.ItemId !== drop.ItemId || other === drop || taken.has(other)) continue;
        if (!partner || Math.abs(other.X - drop.X) < Math.abs(partner.X - drop.X)) partner = other;
      }
      if (!partner) continue;
      taken.add(drop);
      taken.add(partner);
      const scale = scene.Scale;
      const target = {
        X: clamp((drop.X + partner.X) / 2, DropRadius, Math.max(DropRadius, scene.Width - DropRadius)),
        Y: Math.max(DropRadius, floor() - 35 * scale),
      };
      const lift = clamp(Math.abs(partner.X - drop.X) * 0.2, 28 * scale, 85 * scale);
      for (const [body, bodyLift] of [[drop, lift], [partner, 0.7 * lift]]) {
        body.State = "Merging";
        body.Vx = 0;
        body.Vy = 0;
        body.Merge = { Elapsed: 0, Path: mergePath(body, target, bodyLift) };
      }
      partner.MergeOwner = drop.Id;
    }
  }

  function advanceMerges(delta) {
    let partners = false;
    for (const drop of scene.Drops) {
      partners ||= drop.MergeOwner !== null;
      if (drop.State !== "Merging" || !drop.Merge) continue;
      drop.Merge.Elapsed += delta;
      const p = smoothstep(Math.min(1, drop.Merge.Elapsed / MergeTime));
      const at = bezier(drop.Merge.Path, p);
      drop.X = at.X;
      drop.Y = at.Y;
    }
    if (!partners) return;
    for (const partner of [...scene.Drops]) {
      if (partner.MergeOwner === null || partner.Merge.Elapsed < MergeTime) continue;
      const owner = scene.Drops.find((drop) => drop.Id === partner.MergeOwner);
      if (!owner || owner.Merge.Elapsed < MergeTime) continue;
      combine(owner, partner);
      scene.Drops.splice(scene.Drops.indexOf(partner), 1);
      owner.State = "Falling";
      owner.Merge = null;
      owner.Vx = 0;
      owner.Vy = -40;
      owner.AngularVelocity = Random() - 0.5;
      owner.RestTime = 0;
      addFeedback("Merge", owner.X, owner.Y, "", false, owner.Rare);
      refill();
    }
  }

  function moveToward(goal, speed, delta) {
    const character = scene.Character;
    const distance = goal - character.X;
    if (Math.abs(distance) > 1) character.Direction = distance > 0 ? 1 : -1;
    const step = Math.min(Math.abs(distance), speed * delta);
    character.X = clampCharacter(character.X + Math.sign(distance) * step);
  }

  function chooseTarget() {
    let best = null;
    for (const drop of scene.Drops) {
      if (drop.State === "Merging" || !IsSettled(drop)) continue;
      if (!best || (drop.Rare && !best.Rare)) {
        best = drop;
        continue;
      }
      if (drop.Rare !== best.Rare) continue;
      if (Math.abs(drop.X - scene.Character.X) < Math.abs(best.X - scene.Character.X)) best = drop;
    }
    return best;
  }

  function updateCharacter(delta) {
    const character = scene.Character;
    if (scene.ReducedMotion) {
      play("Still");
      for (const drop of [...scene.Drops]) collect(drop);
      return;
    }
    character.Remaining -= delta;
    if (character.State === "Inspection") {
      if (character.Remaining > 0) return;
      character.State = "Collection";
      restart("Pickup", PickupTime);
      return;
    }
    if (character.State === "Collection") {
      if (!character.CollectedTarget && character.Remaining <= CollectAt) {
        character.CollectedTarget = true;
        if (character.Target) collect(character.Target);
      }
      if (character.Remaining > 0) return;
      const rare = Boolean(character.Target?.Rare);
      character.State = "Celebration";
      character.Target = null;
      if (rare) restart("RareDance", RareDanceTime);
      else restart("Dance", DanceTime);
      newIdleDeadline();
      return;
    }
    if (character.State === "Celebration") {
      if (character.Remaining > 0) return;
      character.State = "Idle";
      play("Walk");
      roamTimer = 0;
    }
    const target = chooseTarget();
    if (target) {
      if (character.State !== "Pursuit") {
        character.State = "Pursuit";
        play("Walk");
      }
      character.Target = target;
      // A sticker by a wall lies beyond the character's margin: reaching the
      // margin is reaching it.
      const goal = clampCharacter(target.X);
      moveToward(goal, PursuitSpeed * scene.Scale, delta);
      if (Math.abs(character.X - goal) <= 5) {
        target.Reserved = true;
        target.Vx = 0;
        target.Vy = 0;
        target.AngularVelocity = 0;
        character.State = "Inspection";
        character.CollectedTarget = false;
        restart("LookAround", LookTime);
      }
      return;
    }
    character.Target = null;
    if (character.State === "Pursuit") {
      character.State = "Idle";
      restart("LookAround", LookTime);
    }
    if (character.State === "IdleDance") {
      if (character.Remaining > 0) return;
      newIdleDeadline();
      character.State = "Idle";
      play("Walk");
      roamTimer = 0;
    }
    if (scene.Time >= idleDeadline) {
      character.State = "IdleDance";
      if (Random() < 0.5) restart("Dance", DanceTime);
      else restart("RareDance", RareDanceTime);
      return;
    }
    if (character.Animation === "LookAround") {
      if (character.Remaining > 0) return;
      roamTimer = 0;
    }
    roamTimer -= delta;
    if (roamTimer <= 0 || character.Animation === "LookAround") {
      character.Destination = margin + Random() * Math.max(0, scene.Width - 2 * margin);
      roamTimer = 3 + Random() * 4;
      play("Walk");
    }
    moveToward(character.Destination, RoamSpeed * scene.Scale, delta);
    if (Math.abs(character.X - character.Destination) <= 1) restart("LookAround", LookTime);
  }

  scene.Add = (entries) => {
    for (const raw of Array.isArray(entries) ? entries : []) {
      const entry = normalizeEntry(raw);
      if (entry) queue(entry);
    }
  };

  scene.Step = (delta) => {
    const dt = Number.isFinite(delta) ? clamp(delta, 0, StepLimit) : 0;
    scene.Time += dt;
    let expired = false;
    for (const feedback of scene.Feedback) {
      feedback.Remaining -= dt;
      expired ||= !(feedback.Remaining > 0);
    }
    if (expired) scene.Feedback = scene.Feedback.filter((feedback) => feedback.Remaining > 0);
    if (!scene.ReducedMotion) {
      advanceMerges(dt);
      const steps = Math.max(1, Math.ceil(dt * 120));
      for (let i = 0; i < steps; i++) StepDropPhysics(scene.Drops, scene.Width, scene.Height, dt / steps);
      beginMerges();
    }
    updateCharacter(dt);
    refill();
  };

  scene.Resize = (width, height) => {
    const newWidth = Math.max(100, Number(width) || 0);
    const newHeight = Math.max(100, Number(height) || 0);
    const shift = newHeight - scene.Height;
    scene.Width = newWidth;
    scene.Height = newHeight;
    const high = Math.max(DropRadius, newWidth - DropRadius);
    const fix = (point) => {
      point.X = clamp(point.X, DropRadius, high);
      point.Y = Math.min(floor(), point.Y + shift);
    };
    for (const drop of scene.Drops) {
      fix(drop);
      if (drop.Merge) drop.Merge.Path.forEach(fix);
    }
    scene.Character.X = clampCharacter(scene.Character.X);
    scene.Character.Destination = clampCharacter(scene.Character.Destination);
  };

  scene.SetReducedMotion = (on) => {
    scene.ReducedMotion = Boolean(on);
    for (const drop of scene.Drops) {
      drop.Reserved = false;
      drop.Merge = null;
      drop.MergeOwner = null;
      if (drop.State === "Merging") drop.State = "Falling";
      if (scene.ReducedMotion) {
        Object.assign(drop, { Y: floor(), Vx: 0, Vy: 0, Angle: 0, AngularVelocity: 0, State: "Landed", Grounded: true,
          Supported: true, RestTime: 0.25 });
      }
    }
    const character = scene.Character;
    character.Target = null;
    character.State = "Idle";
    character.CollectedTarget = false;
    restart(scene.ReducedMotion ? "Still" : "Walk", 0);
    roamTimer = 0;
  };

  scene.Reset = () => {
    scene.Drops = [];
    scene.Pending = new Map();
    scene.Feedback = [];
    scene.Collected = { Quantity: 0n, Gross: 0n };
    resetCharacter();
  };

  resetCharacter();
  return scene;
}

// Puts the host's scenes of this page's generation in "EventId" order:
// before Initialize they wait; an old or repeated id is skipped.
export function CreateSceneInbox(generation, apply) {
  let buffered = new Map();
  let initialized = false;
  let disposed = false;
  let lastId = -1n;

  const idOf = (scene) => {
    if (scene?.Generation !== generation) return null;
    return readDecimal(scene.EventId);
  };
  const accept = (scene) => {
    const id = idOf(scene);
    if (id === null || id <= lastId) return;
    lastId = id;
    apply(scene);
  };

  return {
    Receive(scene) {
      if (disposed) return;
      if (initialized) {
        accept(scene);
        return;
      }
      if (idOf(scene) !== null) buffered.set(scene.EventId, scene);
    },
    Initialize(scene) {
      if (disposed || initialized) return;
      initialized = true;
      accept(scene);
      const waiting = [...buffered.values()].sort((a, b) => {
        const left = BigInt(a.EventId);
        const right = BigInt(b.EventId);
        return left < right ? -1 : left > right ? 1 : 0;
      });
      buffered = new Map();
      for (const scene of waiting) accept(scene);
    },
    Dispose() {
      disposed = true;
      buffered = new Map();
    },
  };
}

// The character's scale of a scene: its "Scale" percent as a factor within
// 0.5 to 2 (1 for a value that is no finite number; 100 when absent).
export function characterScaleOf(scene) {
  const percent = scene?.Scale === undefined ? 100 : scene.Scale;
  if (typeof percent !== "number" || !Number.isFinite(percent)) return 1;
  return clamp(percent / 100, 0.5, 2);
}

// Applies accepted scenes to `simulation`: a new session starts the screen
// over before its entries fall. `onScale` hears of each changed character
// scale. Returns the callback for the inbox.
export function CreateSceneApplier(simulation, onScale = () => {}) {
  let sessionId;
  let characterScale = 1;
  return (scene) => {
    const scale = characterScaleOf(scene);
    if (scale !== characterScale) {
      characterScale = scale;
      onScale(scale);
    }
    if (scene.SessionId !== sessionId) {
      simulation.Reset();
      sessionId = scene.SessionId;
    }
    simulation.Add(scene.Entries ?? []);
  };
}
