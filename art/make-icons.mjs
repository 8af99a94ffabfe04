// Writes the launcher's emblem (a gold fighter on a dark red badge) as the page icon
// page/public/icon.svg and as the RGBA window and desktop icons data/icons/{32,128,256}x*.png.
// Both come from the shapes below, drawn on a 64 x 64 grid.
// Run: node art/make-icons.mjs
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { encodePng } from './png.mjs';

const GRID = 64;
const BADGE = { cx: 32, cy: 32, r: 30 };
const RING_WIDTH = 3;
const COLOURS = {
  badgeInner: [46, 20, 20],
  badgeOuter: [14, 6, 6],
  ring: [201, 162, 39],
  ship: [255, 215, 0],
  stripe: [139, 0, 0],
};
const SHIP = [[32, 9], [37, 26], [50, 40], [50, 46], [37, 41], [35, 50], [29, 50], [27, 41], [14, 46], [14, 40], [27, 26]];
const STRIPE = [[32, 17], [34, 32], [32, 44], [30, 32]];

const hex = ([r, g, b]) => `#${[r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('')}`;
const points = (poly) => poly.map(([x, y]) => `${x},${y}`).join(' ');

function iconSvg() {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${GRID} ${GRID}">
  <defs>
    <radialGradient id="badge" cx="0.5" cy="0.5" r="0.5">
      <stop offset="0" stop-color="${hex(COLOURS.badgeInner)}"/>
      <stop offset="1" stop-color="${hex(COLOURS.badgeOuter)}"/>
    </radialGradient>
  </defs>
  <circle cx="${BADGE.cx}" cy="${BADGE.cy}" r="${BADGE.r - RING_WIDTH / 2}" fill="url(#badge)" stroke="${hex(COLOURS.ring)}" stroke-width="${RING_WIDTH}"/>
  <polygon points="${points(SHIP)}" fill="${hex(COLOURS.ship)}"/>
  <polygon points="${points(STRIPE)}" fill="${hex(COLOURS.stripe)}"/>
</svg>
`;
}

function insidePolygon(x, y, poly) {
  let inside = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i, i += 1) {
    const [xi, yi] = poly[i];
    const [xj, yj] = poly[j];
    if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Colour of one sample point of the grid, or null outside the badge.
function sample(x, y) {
  const d = Math.hypot(x - BADGE.cx, y - BADGE.cy);
  if (d > BADGE.r) return null;
  if (d > BADGE.r - RING_WIDTH) return COLOURS.ring;
  if (insidePolygon(x, y, STRIPE)) return COLOURS.stripe;
  if (insidePolygon(x, y, SHIP)) return COLOURS.ship;
  const t = d / (BADGE.r - RING_WIDTH);
  return COLOURS.badgeInner.map((c, k) => c + (COLOURS.badgeOuter[k] - c) * t);
}

// Renders with 8 x 8 samples per pixel; colour is averaged over the covered samples
// (straight alpha, as PNG expects).
function renderIcon(size) {
  const SUB = 8;
  const pixels = Buffer.alloc(size * size * 4);
  const scale = GRID / size;
  for (let py = 0; py < size; py += 1) {
    for (let px = 0; px < size; px += 1) {
      const sum = [0, 0, 0];
      let covered = 0;
      for (let sy = 0; sy < SUB; sy += 1) {
        for (let sx = 0; sx < SUB; sx += 1) {
          const colour = sample((px + (sx + 0.5) / SUB) * scale, (py + (sy + 0.5) / SUB) * scale);
          if (!colour) continue;
          covered += 1;
          for (let k = 0; k < 3; k += 1) sum[k] += colour[k];
        }
      }
      const o = (py * size + px) * 4;
      if (covered > 0) for (let k = 0; k < 3; k += 1) pixels[o + k] = Math.round(sum[k] / covered);
      pixels[o + 3] = Math.round((covered / (SUB * SUB)) * 255);
    }
  }
  return encodePng(size, size, 4, pixels);
}

const out = (relative) => fileURLToPath(new URL(relative, import.meta.url));
writeFileSync(out('../page/public/icon.svg'), iconSvg());
for (const size of [32, 128, 256]) writeFileSync(out(`../data/icons/${size}x${size}.png`), renderIcon(size));
console.log('wrote page/public/icon.svg and data/icons/{32,128,256}x*.png');
