// CompanionPhysicsTests: the disc solver on its own: the floor, the walls,
// contacts between discs and the rest test.

import { test } from "node:test";
import assert from "node:assert/strict";

import { DropRadius, DropSize, IsSettled, StepDropPhysics, floorOf } from "../../Effects/CompanionPhysics.mjs";

const disc = (Id, X, Y, extra = {}) => ({ Id, X, Y, Vx: 0, Vy: 0, Angle: 0, AngularVelocity: 0, State: "Falling",
  Grounded: false, Supported: false, RestTime: 0, Reserved: false, ...extra });
const steps = (drops, seconds, width = 800, height = 600) => {
  for (let t = 0; t < seconds; t += 1 / 120) StepDropPhysics(drops, width, height, 1 / 120);
};

test("the sizes follow the companion's scale", () => {
  assert.equal(DropRadius, 27);
  assert.ok(Math.abs(DropSize - 48.6) < 1e-9);
  assert.ok(Math.abs(floorOf(600) - (600 - 27 - 1.35)) < 1e-9);
});

test("a falling disc bounces on the floor and comes to rest there", () => {
  const drop = disc(1, 400, 0, { Vx: 30, AngularVelocity: 0.5 });
  let bounced = false;
  for (let t = 0; t < 5; t += 1 / 120) {
    StepDropPhysics([drop], 800, 600, 1 / 120);
    bounced ||= drop.Vy < 0;
  }
  assert.ok(bounced);
  assert.equal(drop.Y, floorOf(600));
  assert.ok(IsSettled(drop));
  assert.deepEqual([drop.Vx, drop.Vy, drop.AngularVelocity], [0, 0, 0]);
});

test("walls turn a disc back and keep it inside", () => {
  const drop = disc(1, 790, 300, { Vx: 500 });
  StepDropPhysics([drop], 800, 600, 1 / 60);
  assert.equal(drop.X, 800 - DropRadius);
  assert.ok(drop.Vx < 0);
});

test("a reserved disc stays put while another lands on it", () => {
  const floor = floorOf(600);
  const held = disc(1, 400, floor, { Reserved: true, State: "Landed", Vx: 5 });
  const falling = disc(2, 405, floor - 200);
  steps([held, falling], 3);
  assert.deepEqual([held.X, held.Y, held.Vx], [400, floor, 0]);
  assert.ok(Math.hypot(falling.X - held.X, falling.Y - held.Y) >= 2 * DropRadius - 1);
  assert.equal(IsSettled(held), false);
});

test("discs at the same spot part in a direction fixed by their ids", () => {
  const run = () => {
    const a = disc(3, 400, 300);
    const b = disc(4, 400, 300);
    StepDropPhysics([a, b], 800, 600, 1 / 120);
    return [a.X, a.Y, b.X, b.Y];
  };
  const [ax, ay, bx, by] = run();
  assert.ok(Math.hypot(bx - ax, by - ay) > 1);
  assert.deepEqual(run(), [ax, ay, bx, by]);
});

test("merging discs are left to their paths", () => {
  const drop = disc(1, 400, 100, { State: "Merging" });
  StepDropPhysics([drop], 800, 600, 0.1);
  assert.deepEqual([drop.X, drop.Y, drop.Vy], [400, 100, 0]);
});
