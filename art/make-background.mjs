// Writes page/public/background.png: a 1536 x 1024 8-bit RGB space scene, dark enough for the
// launcher's panels. Deterministic: the same seed always gives the same picture.
// Run: node art/make-background.mjs
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { encodePng } from './png.mjs';

const WIDTH = 1536;
const HEIGHT = 1024;
const OUTPUT = fileURLToPath(new URL('../page/public/background.png', import.meta.url));

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function hash2(x, y, seed) {
  let h = Math.imul(x, 374761393) + Math.imul(y, 668265263) + Math.imul(seed, 1442695041);
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}

const smooth = (t) => t * t * (3 - 2 * t);
const mix = (a, b, t) => a + (b - a) * t;
const clamp01 = (v) => Math.min(1, Math.max(0, v));

function valueNoise(x, y, seed) {
  const xi = Math.floor(x);
  const yi = Math.floor(y);
  const tx = smooth(x - xi);
  const ty = smooth(y - yi);
  const top = mix(hash2(xi, yi, seed), hash2(xi + 1, yi, seed), tx);
  const bottom = mix(hash2(xi, yi + 1, seed), hash2(xi + 1, yi + 1, seed), tx);
  return mix(top, bottom, ty);
}

function fbm(x, y, seed, octaves = 6) {
  let sum = 0;
  let amplitude = 0.5;
  let frequency = 1;
  for (let o = 0; o < octaves; o += 1) {
    sum += amplitude * valueNoise(x * frequency, y * frequency, seed + o * 17);
    frequency *= 2.03;
    amplitude *= 0.5;
  }
  return sum;
}

const image = new Float32Array(WIDTH * HEIGHT * 3);

function addColour(index, r, g, b, amount) {
  image[index] += r * amount;
  image[index + 1] += g * amount;
  image[index + 2] += b * amount;
}

function paintSkyAndNebula() {
  for (let y = 0; y < HEIGHT; y += 1) {
    for (let x = 0; x < WIDTH; x += 1) {
      const i = (y * WIDTH + x) * 3;
      const u = x / WIDTH;
      const v = y / HEIGHT;
      // Deep blue-black sky, a touch warmer towards the bottom.
      addColour(i, 4 + 6 * v, 5 + 2 * v, 12 - 2 * v, 1);
      // Warped noise gives the clouds their wisps.
      const warp = fbm(u * 3 + 10, v * 3, 7, 4);
      const cloud = fbm(u * 4 + warp * 1.6, v * 4 - warp, 3);
      const band = Math.exp(-(((v - 0.35 - 0.25 * u) / 0.32) ** 2));
      const red = clamp01((cloud - 0.42) * 2.6) * band;
      const violet = clamp01((fbm(u * 5 - 4, v * 5 + warp, 11) - 0.5) * 2.4) * (1 - band * 0.5);
      addColour(i, 120, 18, 22, red);
      addColour(i, 200, 70, 40, red * red * 0.6);
      addColour(i, 40, 30, 90, violet * 0.55);
      // Fine dust darkens the clouds in places.
      const dust = clamp01((fbm(u * 14, v * 14, 23, 4) - 0.55) * 3);
      const k = 1 - 0.5 * dust;
      image[i] *= k;
      image[i + 1] *= k;
      image[i + 2] *= k;
    }
  }
}

function addGlow(cx, cy, radius, r, g, b, strength) {
  const reach = Math.ceil(radius * 4);
  for (let y = Math.max(0, Math.floor(cy - reach)); y <= Math.min(HEIGHT - 1, cy + reach); y += 1) {
    for (let x = Math.max(0, Math.floor(cx - reach)); x <= Math.min(WIDTH - 1, cx + reach); x += 1) {
      const d2 = ((x - cx) ** 2 + (y - cy) ** 2) / (radius * radius);
      const amount = strength * Math.exp(-d2);
      if (amount > 0.002) addColour((y * WIDTH + x) * 3, r, g, b, amount);
    }
  }
}

function paintStars(random) {
  const tints = [[255, 255, 255], [200, 215, 255], [255, 230, 200], [255, 200, 170]];
  for (let s = 0; s < 4200; s += 1) {
    const x = random() * WIDTH;
    const y = random() * HEIGHT;
    const [r, g, b] = tints[Math.floor(random() * tints.length)];
    const brightness = random() ** 3;
    addGlow(x, y, 0.6 + brightness * 0.9, r, g, b, 0.25 + brightness * 0.9);
  }
  // A few bright stars with a soft halo.
  for (let s = 0; s < 28; s += 1) {
    const x = random() * WIDTH;
    const y = random() * HEIGHT * 0.8;
    addGlow(x, y, 1.4, 255, 250, 240, 1.2);
    addGlow(x, y, 7, 170, 190, 255, 0.12);
  }
}

// A dark planet rising from the lower right, lit from the upper left with a red rim.
function paintPlanet() {
  const cx = 1390;
  const cy = 1420;
  const radius = 640;
  for (let y = 600; y < HEIGHT; y += 1) {
    for (let x = 600; x < WIDTH; x += 1) {
      const dx = (x - cx) / radius;
      const dy = (y - cy) / radius;
      const d = Math.sqrt(dx * dx + dy * dy);
      const i = (y * WIDTH + x) * 3;
      if (d < 1) {
        const nz = Math.sqrt(1 - d * d);
        const light = clamp01(-0.6 * dx - 0.75 * dy + 0.1 * nz);
        const surface = 0.6 + 0.4 * fbm(dx * 6 + 3, dy * 10, 41, 5);
        const edge = clamp01((1 - d) * 60);
        const r = 6 + 70 * light ** 2 * surface;
        const g = 5 + 28 * light ** 2 * surface;
        const b = 8 + 24 * light ** 2 * surface;
        image[i] = mix(image[i], r, edge);
        image[i + 1] = mix(image[i + 1], g, edge);
        image[i + 2] = mix(image[i + 2], b, edge);
      }
      const rim = Math.exp(-(((d - 1) / 0.018) ** 2)) * clamp01(-0.7 * dx - 0.7 * dy + 0.2);
      addColour(i, 230, 80, 50, rim * 0.9);
    }
  }
}

function toBytes() {
  const bytes = Buffer.alloc(WIDTH * HEIGHT * 3);
  const random = mulberry32(99);
  for (let i = 0; i < image.length; i += 1) {
    // A little dither hides banding in the dark gradients.
    bytes[i] = Math.round(Math.min(255, Math.max(0, image[i] + (random() - 0.5))));
  }
  return bytes;
}

paintSkyAndNebula();
paintStars(mulberry32(2024));
paintPlanet();
writeFileSync(OUTPUT, encodePng(WIDTH, HEIGHT, 3, toBytes()));
console.log(`wrote ${OUTPUT}`);
