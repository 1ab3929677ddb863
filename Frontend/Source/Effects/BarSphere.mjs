// BarSphere: the visualizer's 3-D scene, a spinning globe of 224 bars with
// caps inside two orbit rings, drawn by three.js into one 256 x 256
// low-power WebGL 2 surface (the element stretches it). The only module
// that imports three.js.

import * as THREE from "./three/three.module.js";
import { barTable, cameraZoom, sphereLayout } from "../MusicRules.mjs";

const kBufferSize = 256;
const kUp = new THREE.Vector3(0, 1, 0);

function makeRing(colour) {
  const material = new THREE.MeshLambertMaterial({
    color: colour, emissive: colour, emissiveIntensity: 0.9, transparent: true, opacity: 1, depthWrite: false,
  });
  const ring = new THREE.Group();
  ring.rotation.order = "ZYX";
  ring.add(new THREE.Mesh(new THREE.TorusGeometry(1, 0.012, 4, 96), material));
  const marker = new THREE.Mesh(new THREE.SphereGeometry(0.06, 8, 6), material);
  marker.position.x = 1.06;
  ring.add(marker);
  return ring;
}

function makeBars(material, count) {
  const mesh = new THREE.InstancedMesh(new THREE.BoxGeometry(1, 1, 1), material, count);
  mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
  mesh.frustumCulled = false;
  return mesh;
}

// {Draw (frame, still), Resize, Dispose}, or null without WebGL 2.
export function CreateBarSphere(canvas) {
  // The buffer is kept after it is shown: with reduced motion the sphere is
  // drawn only once, and any later repaint of the page (the HUD widening, a
  // new total) would otherwise show a cleared surface.
  const attributes = { alpha: true, antialias: false, powerPreference: "low-power", preserveDrawingBuffer: true };
  const context = canvas.getContext("webgl2", attributes);
  if (!context) return null;
  const renderer = new THREE.WebGLRenderer({ canvas, context, ...attributes });
  renderer.setPixelRatio(1);
  renderer.setClearColor(0x000000, 0);
  renderer.setSize(kBufferSize, kBufferSize, false);

  const scene = new THREE.Scene();
  const camera = new THREE.OrthographicCamera(-2.75, 2.75, 2.75, -2.75, 0.1, 15);
  camera.position.z = 5;
  scene.add(new THREE.HemisphereLight(0xeeeada, 0x34304d, 2));
  const sun = new THREE.DirectionalLight(0xfff8d3, 2.6);
  sun.position.set(-3, 4, 5);
  scene.add(sun);

  const bars = barTable();
  const globe = new THREE.Group();
  globe.rotation.set(-0.28, 0.5, -0.15);
  const barMesh = makeBars(new THREE.MeshLambertMaterial({ color: 0xffffff, emissive: 0xc8b866, emissiveIntensity: 0.22 }),
                           bars.length);
  const capMesh = makeBars(new THREE.MeshBasicMaterial({ color: 0xffffff }), bars.length);
  const turns = bars.map((bar) => new THREE.Quaternion().setFromUnitVectors(kUp, new THREE.Vector3(...bar.Direction)));
  bars.forEach((bar, i) => {
    barMesh.setColorAt(i, new THREE.Color(bar.Colour));
    capMesh.setColorAt(i, new THREE.Color(bar.Cap));
  });
  globe.add(barMesh, capMesh);
  scene.add(globe);
  const inner = makeRing(0x93a4ed);
  const outer = makeRing(0xf2d67a);
  scene.add(inner, outer);

  const matrix = new THREE.Matrix4();
  const position = new THREE.Vector3();
  const scale = new THREE.Vector3();
  const draw = (frame) => {
    const layout = sphereLayout(bars, frame);
    globe.rotation.set(...layout.Globe);
    bars.forEach((bar, i) => {
      const [x, y, z] = bar.Direction;
      const placed = layout.Bars[i];
      position.set(x * placed.Distance, y * placed.Distance, z * placed.Distance);
      barMesh.setMatrixAt(i, matrix.compose(position, turns[i], scale.set(bar.Width, placed.Height, bar.Width)));
      position.set(x * placed.CapDistance, y * placed.CapDistance, z * placed.CapDistance);
      capMesh.setMatrixAt(i, matrix.compose(position, turns[i], scale.set(bar.Width * 1.02, 0.027, bar.Width * 1.02)));
    });
    barMesh.instanceMatrix.needsUpdate = true;
    capMesh.instanceMatrix.needsUpdate = true;
    inner.scale.setScalar(layout.InnerRadius);
    inner.rotation.set(...layout.InnerRotation);
    outer.scale.setScalar(layout.OuterRadius);
    outer.rotation.set(...layout.OuterRotation);
    const zoom = cameraZoom(camera.zoom, layout.OuterRadius);
    if (zoom !== camera.zoom) {
      camera.zoom = zoom;
      camera.updateProjectionMatrix();
    }
    renderer.render(scene, camera);
  };
  const rest = { Time: 0, Bass: 0, Mid: 0, High: 0, Bands: new Array(32).fill(0), Playing: false };
  return {
    Draw: (frame, still) => draw(still ? rest : frame),
    Resize: () => renderer.setSize(kBufferSize, kBufferSize, false),
    Zoom: () => camera.zoom,
    Dispose: () => {
      scene.traverse((object) => {
        object.geometry?.dispose();
        object.material?.dispose();
      });
      renderer.dispose();
    },
  };
}
