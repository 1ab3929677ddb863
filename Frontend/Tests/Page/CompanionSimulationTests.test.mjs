// CompanionSimulationTests: the companion's model with a seeded Random and
// scene time: entries, the inbox, drops, merges, collection, scale and
// reduced motion, and the physics' bounds.

import { test } from "node:test";
import assert from "node:assert/strict";

import { DropRadius, IsSettled, floorOf } from "../../Effects/CompanionPhysics.mjs";
import {
  CreateCompanionSimulation, CreateSceneApplier, CreateSceneInbox, IsHighValue, MaxDrops, characterScaleOf,
  normalizeEntry,
} from "../../Effects/CompanionSimulation.mjs";

// A small seeded generator (mulberry32) in place of Math.random.
function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const frame = 1 / 60;
const run = (scene, seconds, each = () => {}) => {
  for (let t = 0; t < seconds; t += frame) {
    scene.Step(frame);
    each(scene);
  }
};
const entry = (ItemId, Quantity = "1", extra = {}) => ({ ItemId, IconKey: String(ItemId), Quantity, UnitPrice: "10",
  Gross: String(10 * Number(Quantity)), Rare: false, ...extra });
// Keeps the character busy with a pickup that never ends, so it takes no drop.
const hold = (scene) => Object.assign(scene.Character, { State: "Collection", CollectedTarget: true, Remaining: 1e9 });
const make = (seed = 7, Width = 1280, Height = 720) => CreateCompanionSimulation({ Width, Height, Random: seeded(seed) });

test("the inbox applies the initial scene and the buffered later ones in order", () => {
  const applied = [];
  const inbox = CreateSceneInbox("4", (scene) => applied.push(scene.EventId));
  for (const id of ["5", "3", "7"]) inbox.Receive({ Generation: "4", EventId: id });
  inbox.Receive({ Generation: "3", EventId: "9" });
  inbox.Receive({ Generation: "4", EventId: "-1" });
  inbox.Receive({ Generation: "4", EventId: "1".repeat(40) });
  inbox.Initialize({ Generation: "4", EventId: "4" });
  assert.deepEqual(applied, ["4", "5", "7"]);
  inbox.Receive({ Generation: "4", EventId: "7" });
  inbox.Receive({ Generation: "4", EventId: "6" });
  inbox.Receive({ Generation: "4", EventId: "8" });
  inbox.Initialize({ Generation: "4", EventId: "20" });
  assert.deepEqual(applied, ["4", "5", "7", "8"]);
  inbox.Dispose();
  inbox.Receive({ Generation: "4", EventId: "9" });
  assert.deepEqual(applied, ["4", "5", "7", "8"]);
});

test("entries are normalised to exact numbers or skipped", () => {
  const rows = [
    [{ ItemId: 3, Quantity: "2", UnitPrice: "150" }, { Gross: 300n, Rare: false }],
    [{ ItemId: 3, Quantity: "2", UnitPrice: "100000000" }, { Gross: 200000000n, Rare: true }],
    [{ ItemId: 3, Quantity: "2", UnitPrice: "150", Gross: null }, { Gross: null, Rare: false }],
    [{ ItemId: 3, Quantity: "2", UnitPrice: "150", Gross: "7x" }, { Gross: null, Rare: false }],
    [{ ItemId: 3, Quantity: "2" }, { Gross: null, Rare: false }],
    [{ ItemId: 3, Quantity: "1", Rare: true, Gross: "5" }, { Gross: 5n, Rare: true }],
    [{ ItemId: 0, Quantity: "1" }, null],
    [{ ItemId: 2.5, Quantity: "1" }, null],
    [{ ItemId: "3", Quantity: "1" }, null],
    [{ ItemId: 3, Quantity: "0" }, null],
    [{ ItemId: 3, Quantity: "+1" }, null],
    [{ ItemId: 3, Quantity: 1 }, null],
  ];
  for (const [raw, expected] of rows) {
    const normal = normalizeEntry(raw);
    if (expected === null) assert.equal(normal, null, JSON.stringify(raw));
    else assert.deepEqual({ Gross: normal.Gross, Rare: normal.Rare }, expected, JSON.stringify(raw));
  }
  assert.equal(IsHighValue({ UnitPrice: "99999999" }), false);
  assert.equal(IsHighValue({ UnitPrice: "9".repeat(39) }), true);
  assert.equal(IsHighValue({ UnitPrice: "9".repeat(40) }), false);
});

test("a 33rd new item waits in Pending until a drop is collected", () => {
  const scene = make();
  scene.Add(Array.from({ length: MaxDrops + 1 }, (_, i) => entry(i + 1)));
  assert.equal(scene.Drops.length, MaxDrops);
  assert.deepEqual([...scene.Pending.keys()], [MaxDrops + 1]);
  scene.Add([entry(MaxDrops + 1, "2")]);
  assert.equal(scene.Pending.get(MaxDrops + 1).Quantity, 3n);
  let seen = false;
  run(scene, 30, (s) => { seen ||= s.Drops.some((drop) => drop.ItemId === MaxDrops + 1); });
  assert.ok(seen);
  assert.ok(scene.Collected.Quantity > 0n);
  assert.ok(scene.Drops.length <= MaxDrops);
});

test("a 33rd item appears when two drops merge", () => {
  // Wide enough for every drop to lie on the floor itself.
  const scene = make(3, 2560, 1440);
  scene.Add([entry(9), entry(9), ...Array.from({ length: MaxDrops - 2 }, (_, i) => entry(100 + i)), entry(500)]);
  assert.equal(scene.Pending.size, 1);
  // A pickup that never ends keeps the character from collecting: only the merge makes room.
  hold(scene);
  let merged = false;
  run(scene, 8, (s) => {
    merged ||= s.Feedback.some((feedback) => feedback.Kind === "Merge");
    if (!merged) assert.equal(s.Pending.size, 1);
  });
  assert.ok(merged);
  assert.equal(scene.Pending.size, 0);
  assert.equal(scene.Collected.Quantity, 0n);
  assert.ok(scene.Drops.some((drop) => drop.ItemId === 500));
});

test("two settled drops of one item merge into one with the summed quantity before they are collected", () => {
  const scene = make(11);
  scene.Add([entry(9, "2"), entry(9, "3")]);
  const merges = [];
  run(scene, 4, (s) => {
    for (const feedback of s.Feedback) if (feedback.Kind === "Merge") merges.push(feedback.Id);
    if (s.Collected.Quantity > 0n) assert.ok(merges.length > 0, "collected before the merge");
  });
  assert.ok(merges.length > 0);
  const nines = scene.Drops.filter((drop) => drop.ItemId === 9);
  const total = nines.reduce((sum, drop) => sum + drop.Quantity, 0n) + scene.Collected.Quantity;
  assert.equal(total, 5n);
  assert.ok(nines.length <= 1);
});

test("a drop resting on another drop is no target until it reaches the floor", () => {
  const scene = make(5);
  scene.Add([entry(1), entry(2)]);
  const floor = floorOf(scene.Height);
  const [lower, upper] = scene.Drops;
  const still = { Vx: 0, Vy: 0, AngularVelocity: 0, Angle: 0, State: "Landed", RestTime: 1, Grounded: false };
  Object.assign(lower, still, { X: 400, Y: floor, Grounded: true });
  Object.assign(upper, still, { X: 400, Y: floor - 2 * DropRadius });
  scene.Character.X = 900;
  scene.Step(frame);
  assert.equal(IsSettled(upper), false);
  assert.ok(upper.Y < floor - DropRadius, "still lying on the lower drop");
  assert.equal(scene.Character.Target, lower);
  // Whatever falls, only drops on the floor itself ever count as settled.
  const busy = make(6, 300, 500);
  busy.Add(Array.from({ length: 12 }, (_, i) => entry(i + 1)));
  hold(busy);
  run(busy, 8, (s) => {
    for (const drop of s.Drops) if (IsSettled(drop)) assert.ok(Math.abs(drop.Y - floorOf(s.Height)) < 0.5);
  });
});

test("a dropped sticker is settled within five seconds of scene time", () => {
  for (const seed of [1, 2, 3, 4, 5]) {
    const scene = make(seed);
    scene.Add([entry(42)]);
    const drop = scene.Drops[0];
    hold(scene);
    let settledAt = null;
    run(scene, 5, (s) => { if (settledAt === null && IsSettled(drop)) settledAt = s.Time; });
    assert.ok(settledAt !== null && settledAt <= 5, `seed ${seed}`);
  }
});

test("32 drops stay finite, inside the walls and not below the floor for 60 s, the same for one seed", () => {
  const positions = (seed) => {
    const scene = make(seed, 900, 600);
    scene.Add(Array.from({ length: MaxDrops }, (_, i) => entry(i + 1)));
    const floor = floorOf(scene.Height);
    run(scene, 60, (s) => {
      for (const drop of s.Drops) {
        for (const key of ["X", "Y", "Vx", "Vy", "Angle", "AngularVelocity"]) assert.ok(Number.isFinite(drop[key]), key);
        assert.ok(drop.X >= DropRadius - 1e-9 && drop.X <= s.Width - DropRadius + 1e-9, `X ${drop.X}`);
        assert.ok(drop.Y <= floor + 1e-9, `Y ${drop.Y}`);
      }
    });
    return JSON.stringify(scene.Drops.map((drop) => [drop.Id, drop.X, drop.Y]));
  };
  assert.equal(positions(21), positions(21));
  assert.notEqual(positions(21), positions(22));
});

// Reference figures: [Id, X, Y, Angle] of every drop after 1.5 s and 30 s of
// the scene below, as the plain object-by-object solver computed them. Any
// change to the physics' arithmetic or to the order it visits drops and pairs
// shows here: the solver must compute these exact numbers.
const referencePositions = {
  90: [
    [1, 1023.9309630513068, 639.5384264931406, -0.5311251541550509],
    [2, 657.0020583556026, 643.0811284357228, 0.4968542527726772],
    [3, 1091.6358299368792, 691.65, 0.19943471722539494],
    [4, 897.097661380961, 648.9042018099927, -1.1507008211434062],
    [5, 765.4144179567563, 640.6641622127094, 0.26700514015459165],
    [6, 417.0192643128937, 691.65, -0.16706672944586162],
    [7, 304.8748523469898, 645.3464531329815, 0.09318912843969575],
    [8, 1199.3272711447144, 691.65, 0.06000417119249551],
    [9, 77.86054270457439, 660.2897515004535, 0.982679080166866], [10, 983.8368243323409, 691.65, 0.6036387399934492],
    [11, 747.8744290279503, 691.65, -0.6048624728874692], [12, 1145.467489283808, 691.65, 0.043861185155518845],
    [13, 201.17877408083496, 691.65, 0.31616672461643663], [14, 633.5872009062143, 691.65, -0.6141876104892695],
    [15, 809.556123771428, 676.0296332307947, -0.9526572149038721],
    [16, 929.9421362187516, 691.65, 0.33745378472666054],
    [17, 844.4947040411631, 634.9461037116665, 1.2139590843653454],
    [18, 358.79287894713065, 647.1514234971603, -0.11388524237519634],
    [19, 525.4588770726695, 691.65, -0.21340342873260307],
    [20, 1162.612458432909, 640.5266476854581, 1.0901979328390685],
    [21, 710.8601481446423, 640.4519855061304, 0.032903614414758996],
    [22, 134.433492008964, 657.5338962415289, -1.1978518551894624],
    [23, 969.1963944785008, 639.7673148397918, -0.8208824124012657],
    [24, 468.4135152694301, 670.3553220331866, -0.4431139656561721],
    [25, 579.6673158788118, 691.65, 0.138318037310939], [26, 1037.7490327528412, 691.65, 0.5635646816157562],
    [27, 861.8205660890808, 691.65, -0.10377028595256803],
    [28, 27.79024817345324, 635.8610868386127, 0.12329743229191897],
    [29, 1253, 687.1758891458139, -0.09550701648520299], [30, 693.9491048707545, 691.65, -0.5888553032715106],
    [31, 1108.5758142293428, 640.357846592793, -0.7944788765359012],
    [32, 250.95759966388758, 647.3866376284114, -0.013364398935748674],
  ],
  1800: [
    [1, 876.9774821810181, 691.65, -1.5672250804848709], [2, 344.04318079187857, 691.65, -0.6933833895636519],
    [3, 1164.202979172487, 691.65, 4.559075576091232], [4, 733.8121038009897, 691.65, -1.0050739489224987],
    [5, 676.055273532723, 691.65, 0.7554250194807999], [6, 787.7321038009896, 691.65, 0.04359712109845716],
    [7, 397.96318079187853, 691.65, 0.5596979414130183], [10, 933.7149660099601, 691.65, 1.5246567922726078],
    [11, 991.927335264008, 691.65, -1.7440890754799803],
    [13, 479.68908172230834, 645.4249261298295, -0.44004075705615475],
    [15, 536.0476834886878, 645.9191990645398, -1.5290855068666083],
    [16, 832.3547929910039, 661.3815013677357, 1.7255134279156905],
    [17, 507.4489258446602, 691.65, 4.124921865228711], [19, 451.88318079187854, 691.65, -2.457012445739669],
    [20, 1220.0479060091252, 691.65, 4.68678461227123], [34, 57.18597010237869, 691.65, -1.0902077324294002],
    [39, 647.9696525515936, 645.5984729565206, -0.35307299208572046],
  ],
};

test("a seeded scene of falls, merges and collections gives the reference positions", () => {
  const scene = make(26);
  scene.Add(Array.from({ length: 40 }, (_, i) => entry(1 + (i % 20))));
  let frames = 0;
  let merged = false;
  let reserved = false;
  for (const [until, expected] of Object.entries(referencePositions)) {
    for (; frames < Number(until); frames++) {
      scene.Step(frame);
      merged ||= scene.Drops.some((drop) => drop.State === "Merging");
      reserved ||= scene.Drops.some((drop) => drop.Reserved);
    }
    assert.deepEqual(scene.Drops.map((drop) => [drop.Id, drop.X, drop.Y, drop.Angle]), expected, `frame ${until}`);
  }
  // The scene covers what the solver must handle: merging and held drops.
  assert.ok(merged && reserved);
  assert.equal(scene.Collected.Quantity, 9n);
  assert.equal(scene.Pending.size, 0);
});

test("a new session clears the screen before its entries fall", () => {
  const scene = make();
  const apply = CreateSceneApplier(scene);
  apply({ SessionId: "a", Entries: [entry(1), entry(2)] });
  assert.equal(scene.Drops.length, 2);
  apply({ SessionId: "a", Entries: [entry(3)] });
  assert.equal(scene.Drops.length, 3);
  apply({ SessionId: "b", Entries: [entry(4)] });
  assert.deepEqual(scene.Drops.map((drop) => drop.ItemId), [4]);
});

test("the scene's Scale sizes the character within half and double", () => {
  const rows = [[300, 2], [20, 0.5], [150, 1.5], [undefined, 1], ["120", 1], [Number.NaN, 1], [100, 1]];
  for (const [Scale, factor] of rows) assert.equal(characterScaleOf(Scale === undefined ? {} : { Scale }), factor);
  const heard = [];
  const apply = CreateSceneApplier(make(), (scale) => heard.push(scale));
  apply({ SessionId: "a", Scale: 100 });
  apply({ SessionId: "a", Scale: 300 });
  apply({ SessionId: "a", Scale: 250 });
  apply({ SessionId: "a", Scale: 20 });
  assert.deepEqual(heard, [2, 0.5]);
});

test("reduced motion collects at once and shows the still picture", () => {
  const scene = make();
  scene.SetReducedMotion(true);
  assert.equal(scene.Character.Animation, "Still");
  scene.Add([entry(1, "2"), entry(1, "3"), { ItemId: 5, Quantity: "1", Gross: null }]);
  assert.equal(scene.Drops.length, 2);  // The same item joins the drop that lies there.
  scene.Step(frame);
  assert.equal(scene.Drops.length, 0);
  assert.equal(scene.Collected.Quantity, 6n);
  assert.deepEqual(scene.Feedback.map((feedback) => feedback.Text), ["+50", "Collected ×1"]);
  scene.SetReducedMotion(false);
  assert.equal(scene.Character.Animation, "Walk");
});

test("the largest gross is labelled exactly", () => {
  const scene = make();
  scene.SetReducedMotion(true);
  scene.Add([{ ItemId: 1, Quantity: "1", Gross: "18446744073709551615" },
    { ItemId: 2, Quantity: "1234567", Gross: null }]);
  scene.Step(frame);
  assert.deepEqual(scene.Feedback.map((feedback) => [feedback.Text, feedback.Currency]),
    [["+18,446,744,073,709,551,615", true], ["Collected ×1,234,567", false]]);
});

test("the character collects a settled drop and celebrates a rare one briefly", () => {
  const scene = make(9);
  scene.Add([entry(1, "1", { Rare: true })]);
  const states = new Set();
  run(scene, 12, (s) => states.add(`${s.Character.State}:${s.Character.Animation}`));
  assert.equal(scene.Collected.Quantity, 1n);
  for (const state of ["Pursuit:Walk", "Inspection:LookAround", "Collection:Pickup", "Celebration:RareDance"]) {
    assert.ok(states.has(state), state);
  }
});

test("a sticker by a wall is collected from the character's margin", () => {
  const scene = make(4);
  scene.Add([entry(1), entry(2)]);
  const floor = floorOf(scene.Height);
  const still = { Vx: 0, Vy: 0, AngularVelocity: 0, Angle: 0, State: "Landed", RestTime: 1, Grounded: true, Y: floor };
  Object.assign(scene.Drops[0], still, { X: DropRadius });
  Object.assign(scene.Drops[1], still, { X: scene.Width - DropRadius });
  run(scene, 30);
  assert.equal(scene.Collected.Quantity, 2n);
});

test("resizing keeps drops and the character inside the new screen", () => {
  const scene = make();
  scene.Add([entry(1), entry(2)]);
  run(scene, 3);
  scene.Resize(150, 300);
  for (const drop of scene.Drops) {
    assert.ok(drop.X >= DropRadius && drop.X <= 150 - DropRadius);
    assert.ok(drop.Y <= floorOf(300));
  }
  assert.ok(scene.Character.X <= Math.max(67.5, 150 - 67.5));
  scene.Resize(10, 10);
  assert.equal(scene.Width, 100);
  assert.equal(scene.Height, 100);
});
