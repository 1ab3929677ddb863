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
const inverseMass = (drop) => (drop.Reserved ? 0 : 1);

function wake(drop) {
  if (drop.Reserved) return;
  drop.State = "Falling";
  drop.RestTime = 0;
}

function wallsAndFloor(drop, width, floor) {
  if (drop.X < DropRadius || drop.X > width - DropRadius) {
    drop.X = clamp(drop.X, DropRadius, Math.max(DropRadius, width - DropRadius));
    drop.Vx *= -0.32;
    drop.AngularVelocity *= 0.65;
  }
  if (drop.Y < floor - 0.05) return;
  drop.Y = floor;
  drop.Supported = true;
  if (drop.Vy <= 0 || drop.Reserved) return;
  const impulse = drop.Vy > 45 ? drop.Vy * 1.3 : drop.Vy;
  drop.Vy -= impulse;
  // The floor grips the sticker's rim: sliding turns into rolling.
  const kick = clamp(-(drop.Vx - drop.AngularVelocity * DropRadius) / 3, -0.55 * impulse, 0.55 * impulse);
  drop.Vx += kick;
  drop.AngularVelocity -= (2 * kick) / DropRadius;
}

const ContactReach = 2 * DropRadius + 0.6;
// Far more than the passes' corrections can move two discs towards each other.
const PairReach = 2 * ContactReach;

function contact(a, b) {
  const dx = b.X - a.X;
  const dy = b.Y - a.Y;
  // Most pairs are far apart: reject them before any square root.
  if (dx > ContactReach || dx < -ContactReach || dy > ContactReach || dy < -ContactReach) return;
  const squared = dx * dx + dy * dy;
  if (squared > ContactReach * ContactReach) return;
  const distance = Math.sqrt(squared);
  let nx;
  let ny;
  if (distance < 0.001) {
    // Coincident centres part along a direction fixed by the pair.
    const angle = (((a.Id * 73 + b.Id * 37) % 360) * Math.PI) / 180;
    nx = Math.cos(angle);
    ny = Math.sin(angle);
  } else {
    nx = dx / distance;
    ny = dy / distance;
  }
  if (ny > 0.35) a.Supported = true;
  if (ny < -0.35) b.Supported = true;
  const ia = inverseMass(a);
  const ib = inverseMass(b);
  const sum = ia + ib;
  if (sum === 0) return;
  const penetration = 2 * DropRadius - distance;
  const correction = (Math.max(0, penetration - 0.08) * 0.85) / sum;
  a.X -= nx * correction * ia;
  a.Y -= ny * correction * ia;
  b.X += nx * correction * ib;
  b.Y += ny * correction * ib;
  const normalSpeed = (b.Vx - a.Vx) * nx + (b.Vy - a.Vy) * ny;
  if (normalSpeed > 0) {
    if (penetration > 2) {
      wake(a);
      wake(b);
    }
    return;
  }
  const closing = -normalSpeed;
  const impulse = (closing > 35 ? closing * 1.32 : closing) / sum;
  a.Vx -= nx * impulse * ia;
  a.Vy -= ny * impulse * ia;
  b.Vx += nx * impulse * ib;
  b.Vy += ny * impulse * ib;
  if (impulse > 10 || penetration > 2) {
    wake(a);
    wake(b);
  }
  const tx = -ny;
  const ty = nx;
  const tangentSpeed = (b.Vx - a.Vx) * tx + (b.Vy - a.Vy) * ty;
  const slip = tangentSpeed - (a.AngularVelocity + b.AngularVelocity) * DropRadius;
  const friction = clamp(-slip / (3 * sum), -0.35 * impulse, 0.35 * impulse);
  a.Vx -= tx * friction * ia;
  a.Vy -= ty * friction * ia;
  b.Vx += tx * friction * ib;
  b.Vy += ty * friction * ib;
  a.AngularVelocity -= ((2 * friction) / DropRadius) * ia;
  b.AngularVelocity -= ((2 * friction) / DropRadius) * ib;
}

// One step of `delta` seconds for every drop that is not merging.
export function StepDropPhysics(drops, width, height, delta) {
  const floor = floorOf(height);
  const bodies = drops.filter((drop) => drop.State !== "Merging");
  for (const drop of bodies) {
    drop.Supported = false;
    if (drop.Reserved) {
      drop.Vx = 0;
      drop.Vy = 0;
      drop.AngularVelocity = 0;
      continue;
    }
    if (drop.State === "Landed") continue;
    drop.Vy += Gravity * delta;
    drop.X += drop.Vx * delta;
    drop.Y += drop.Vy * delta;
    drop.Angle += drop.AngularVelocity * delta;
    drop.Vx *= Math.exp(-0.18 * delta);
    drop.AngularVelocity *= Math.exp(-0.8 * delta);
  }
  // The passes move discs only by small corrections, so the pairs that can
  // touch are found once, still in list order.
  const near = [];
  for (let i = 0; i < bodies.length; i++) {
    const a = bodies[i];
    for (let j = i + 1; j < bodies.length; j++) {
      const b = bodies[j];
      const dx = b.X - a.X;
      const dy = b.Y - a.Y;
      if (dx <= PairReach && dx >= -PairReach && dy <= PairReach && dy >= -PairReach) near.push(a, b);
    }
  }
  for (let pass = 0; pass < Passes; pass++) {
    for (const drop of bodies) wallsAndFloor(drop, width, floor);
    for (let k = 0; k < near.length; k += 2) contact(near[k], near[k + 1]);
  }
  for (const drop of bodies) {
    wallsAndFloor(drop, width, floor);
    drop.Grounded = Math.abs(drop.Y - floor) < 0.5;
    if (drop.Reserved) continue;
    drop.AngularVelocity = clamp(drop.AngularVelocity, -MaxSpin, MaxSpin);
    if (drop.Grounded) {
      drop.Vx *= Math.exp(-4 * delta);
      drop.AngularVelocity *= Math.exp(-4 * delta);
    }
    const resting = drop.Supported && speedOf(drop) < RestSpeed && Math.abs(drop.AngularVelocity) < RestSpin;
    drop.RestTime = resting ? drop.RestTime + delta : 0;
    if (drop.RestTime >= RestTime) {
      drop.State = "Landed";
      drop.Vx = 0;
      drop.Vy = 0;
      drop.AngularVelocity = 0;
    } else {
      drop.State = "Falling";
    }
  }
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
