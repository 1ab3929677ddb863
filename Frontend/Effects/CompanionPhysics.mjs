// CompanionPhysics: the falling stickers as discs of one size: gravity,
// walls and the floor, disc contacts with friction and spin, and the rest
// test that tells when a sticker lies still on the floor. Distances are CSS
// pixels, times seconds. Pure; the caller owns the drops.

export const CompanionScale = 1.35;
export const DropSize = 36 * CompanionScale;
export const DropRadius = 20 * CompanionScale;

const Gravity = 900;
const Passes = 6;
const RestSpeed = 8;
const RestSpin = 0.25;
const RestTime = 0.25;
const MaxSpin = 6;

export const floorOf = (height) => height - DropRadius - CompanionScale;

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const speedOf = (drop) => Math.sqrt(drop.Vx * drop.Vx + drop.Vy * drop.Vy);

// A disc's diameter, named once: the optimising compiler of the page's engine
// keeps recompiling a contact that multiplies the radius by 2 in its loop.
const Diameter = 2 * DropRadius;
const ContactReach = Diameter + 0.6;
const ContactReachSquared = ContactReach * ContactReach;
// Far more than the passes' corrections can move two discs towards each other.
const PairReach = 2 * ContactReach;

// A step runs 6 passes over every touching pair, many times a frame: it works
// on the bodies' numbers in typed arrays kept from step to step, so the inner
// loops read plain numbers and a step allocates nothing. Grown on demand.
const bodies = [];
let capacity = 0;
let px = new Float64Array(0);
let py = px;
let vx = px;
let vy = px;
let spin = px;
let rest = px;
let supported = new Uint8Array(0);
let reserved = supported;
let pairs = new Int32Array(0);

function reserve(count) {
  if (count <= capacity) return;
  capacity = Math.max(count, 2 * capacity, 8);
  px = new Float64Array(capacity);
  py = new Float64Array(capacity);
  vx = new Float64Array(capacity);
  vy = new Float64Array(capacity);
  spin = new Float64Array(capacity);
  rest = new Float64Array(capacity);
  supported = new Uint8Array(capacity);
  reserved = new Uint8Array(capacity);
  pairs = new Int32Array(capacity * (capacity - 1));
}

// The decay factors of the last step's length: the caller steps by one
// length many times over.
let factorsDelta = NaN;
let airDrag = 1;
let airSpin = 1;
let groundDrag = 1;

function factorsFor(delta) {
  if (delta === factorsDelta) return;
  factorsDelta = delta;
  airDrag = Math.exp(-0.18 * delta);
  airSpin = Math.exp(-0.8 * delta);
  groundDrag = Math.exp(-4 * delta);
}

function wallsAndFloor(i, width, floor) {
  const x = px[i];
  if (x < DropRadius || x > width - DropRadius) {
    px[i] = clamp(x, DropRadius, Math.max(DropRadius, width - DropRadius));
    vx[i] *= -0.32;
    spin[i] *= 0.65;
  }
  if (py[i] < floor - 0.05) return;
  py[i] = floor;
  supported[i] = 1;
  const fall = vy[i];
  if (fall <= 0 || reserved[i]) return;
  const impulse = fall > 45 ? fall * 1.3 : fall;
  vy[i] = fall - impulse;
  // The floor grips the sticker's rim: sliding turns into rolling.
  const kick = clamp(-(vx[i] - spin[i] * DropRadius) / 3, -0.55 * impulse, 0.55 * impulse);
  vx[i] += kick;
  spin[i] -= (2 * kick) / DropRadius;
}

// A disc that is not held stops counting its time at rest.
function wake(i) {
  if (!reserved[i]) rest[i] = 0;
}

function contact(a, b) {
  const dx = px[b] - px[a];
  const dy = py[b] - py[a];
  // Most pairs are far apart: reject them before any square root.
  if (dx > ContactReach || dx < -ContactReach || dy > ContactReach || dy < -ContactReach) return;
  const squared = dx * dx + dy * dy;
  if (squared > ContactReachSquared) return;
  const distance = Math.sqrt(squared);
  let nx;
  let ny;
  if (distance < 0.001) {
    // Coincident centres part along a direction fixed by the pair.
    const angle = (((bodies[a].Id * 73 + bodies[b].Id * 37) % 360) * Math.PI) / 180;
    nx = Math.cos(angle);
    ny = Math.sin(angle);
  } else {
    nx = dx / distance;
    ny = dy / distance;
  }
  if (ny > 0.35) supported[a] = 1;
  if (ny < -0.35) supported[b] = 1;
  const ia = reserved[a] ? 0 : 1;
  const ib = reserved[b] ? 0 : 1;
  const sum = ia + ib;
  if (sum === 0) return;
  const penetration = Diameter - distance;
  const correction = (Math.max(0, penetration - 0.08) * 0.85) / sum;
  px[a] -= nx * correction * ia;
  py[a] -= ny * correction * ia;
  px[b] += nx * correction * ib;
  py[b] += ny * correction * ib;
  const normalSpeed = (vx[b] - vx[a]) * nx + (vy[b] - vy[a]) * ny;
  if (normalSpeed > 0) {
    if (penetration > 2) {
      wake(a);
      wake(b);
    }
    return;
  }
  const closing = -normalSpeed;
  const impulse = (closing > 35 ? closing * 1.32 : closing) / sum;
  vx[a] -= nx * impulse * ia;
  vy[a] -= ny * impulse * ia;
  vx[b] += nx * impulse * ib;
  vy[b] += ny * impulse * ib;
  if (impulse > 10 || penetration > 2) {
    wake(a);
    wake(b);
  }
  const tx = -ny;
  const ty = nx;
  const tangentSpeed = (vx[b] - vx[a]) * tx + (vy[b] - vy[a]) * ty;
  const slip = tangentSpeed - (spin[a] + spin[b]) * DropRadius;
  const friction = clamp(-slip / (3 * sum), -0.35 * impulse, 0.35 * impulse);
  vx[a] -= tx * friction * ia;
  vy[a] -= ty * friction * ia;
  vx[b] += tx * friction * ib;
  vy[b] += ty * friction * ib;
  spin[a] -= ((2 * friction) / DropRadius) * ia;
  spin[b] -= ((2 * friction) / DropRadius) * ib;
}

// One step of `delta` seconds for every drop that is not merging.
export function StepDropPhysics(drops, width, height, delta) {
  const floor = floorOf(height);
  factorsFor(delta);
  bodies.length = 0;
  for (const drop of drops) if (drop.State !== "Merging") bodies.push(drop);
  const count = bodies.length;
  reserve(count);
  for (let i = 0; i < count; i++) {
    const drop = bodies[i];
    supported[i] = 0;
    reserved[i] = drop.Reserved ? 1 : 0;
    rest[i] = drop.RestTime;
    if (drop.Reserved) {
      px[i] = drop.X;
      py[i] = drop.Y;
      vx[i] = 0;
      vy[i] = 0;
      spin[i] = 0;
      continue;
    }
    if (drop.State === "Landed") {
      px[i] = drop.X;
      py[i] = drop.Y;
      vx[i] = drop.Vx;
      vy[i] = drop.Vy;
      spin[i] = drop.AngularVelocity;
      continue;
    }
    const fall = drop.Vy + Gravity * delta;
    px[i] = drop.X + drop.Vx * delta;
    py[i] = drop.Y + fall * delta;
    vy[i] = fall;
    drop.Angle += drop.AngularVelocity * delta;
    vx[i] = drop.Vx * airDrag;
    spin[i] = drop.AngularVelocity * airSpin;
  }
  // The passes move discs only by small corrections, so the pairs that can
  // touch are found once, still in list order.
  let pairCount = 0;
  for (let i = 0; i < count; i++) {
    const x = px[i];
    const y = py[i];
    for (let j = i + 1; j < count; j++) {
      const dx = px[j] - x;
      const dy = py[j] - y;
      if (dx <= PairReach && dx >= -PairReach && dy <= PairReach && dy >= -PairReach) {
        pairs[pairCount++] = i;
        pairs[pairCount++] = j;
      }
    }
  }
  for (let pass = 0; pass < Passes; pass++) {
    for (let i = 0; i < count; i++) wallsAndFloor(i, width, floor);
    for (let k = 0; k < pairCount; k += 2) contact(pairs[k], pairs[k + 1]);
  }
  for (let i = 0; i < count; i++) {
    wallsAndFloor(i, width, floor);
    const drop = bodies[i];
    drop.X = px[i];
    drop.Y = py[i];
    drop.Supported = supported[i] === 1;
    drop.Grounded = Math.abs(py[i] - floor) < 0.5;
    if (reserved[i]) {
      drop.Vx = vx[i];
      drop.Vy = vy[i];
      drop.AngularVelocity = spin[i];
      continue;
    }
    let w = clamp(spin[i], -MaxSpin, MaxSpin);
    let sideways = vx[i];
    const upright = vy[i];
    if (drop.Grounded) {
      sideways *= groundDrag;
      w *= groundDrag;
    }
    const resting =
      drop.Supported && Math.sqrt(sideways * sideways + upright * upright) < RestSpeed && Math.abs(w) < RestSpin;
    const restTime = resting ? rest[i] + delta : 0;
    drop.RestTime = restTime;
    if (restTime >= RestTime) {
      drop.State = "Landed";
      drop.Vx = 0;
      drop.Vy = 0;
      drop.AngularVelocity = 0;
    } else {
      drop.State = "Falling";
      drop.Vx = sideways;
      drop.Vy = upright;
      drop.AngularVelocity = w;
    }
  }
  // Holds no drop beyond the step.
  bodies.length = 0;
}

// Lies still on the floor itself, free for the character to take.
export function IsSettled(drop) {
  return (
    !drop.Reserved &&
    drop.State === "Landed" &&
    drop.Grounded &&
    drop.RestTime >= RestTime &&
    speedOf(drop) < RestSpeed &&
    Math.abs(drop.AngularVelocity) < RestSpin
  );
}
