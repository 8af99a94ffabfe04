// Writes the launcher's emblem (a gold fighter on a dark red badge) as the page icon
// page/public/icon.svg, as the RGBA window and desktop icons data/icons/{32,128,256}x*.png and
// as the Windows executable's icon group data/windows/drovanta-launcher.ico.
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
function renderPixels(size) {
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
  return pixels;
}

const renderIcon = (size) => encodePng(size, size, 4, renderPixels(size));

// A 32-bit DIB as icon files hold it: BITMAPINFOHEADER with twice the height, BGRA rows
// bottom-up, then an all-zero AND mask (the alpha channel does the masking).
function iconBitmap(size) {
  const rgba = renderPixels(size);
  const maskRow = Math.ceil(size / 32) * 4;
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(size, 4);
  header.writeInt32LE(size * 2, 8);
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  header.writeUInt32LE(size * size * 4 + maskRow * size, 20);
  const bgra = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      const from = (y * size + x) * 4;
      const to = ((size - 1 - y) * size + x) * 4;
      bgra[to] = rgba[from + 2];
      bgra[to + 1] = rgba[from + 1];
      bgra[to + 2] = rgba[from];
      bgra[to + 3] = rgba[from + 3];
    }
  }
  return Buffer.concat([header, bgra, Buffer.alloc(maskRow * size)]);
}

// An .ico file: bitmaps up to 64 pixels, the 256-pixel image as PNG (as Windows itself does).
function iconFile(sizes) {
  const images = sizes.map((size) => (size >= 256 ? renderIcon(size) : iconBitmap(size)));
  const directory = Buffer.alloc(6 + 16 * sizes.length);
  directory.writeUInt16LE(1, 2);
  directory.writeUInt16LE(sizes.length, 4);
  let offset = directory.length;
  sizes.forEach((size, i) => {
    const entry = 6 + 16 * i;
    directory.writeUInt8(size >= 256 ? 0 : size, entry);
    directory.writeUInt8(size >= 256 ? 0 : size, entry + 1);
    directory.writeUInt16LE(1, entry + 4);
    directory.writeUInt16LE(32, entry + 6);
    directory.writeUInt32LE(images[i].length, entry + 8);
    directory.writeUInt32LE(offset, entry + 12);
    offset += images[i].length;
  });
  return Buffer.concat([directory, ...images]);
}

const out = (relative) => fileURLToPath(new URL(relative, import.meta.url));
writeFileSync(out('../page/public/icon.svg'), iconSvg());
for (const size of [32, 128, 256]) writeFileSync(out(`../data/icons/${size}x${size}.png`), renderIcon(size));
writeFileSync(out('../data/windows/drovanta-launcher.ico'), iconFile([16, 24, 32, 48, 64, 256]));
console.log('wrote page/public/icon.svg, data/icons/{32,128,256}x*.png and data/windows/drovanta-launcher.ico');
