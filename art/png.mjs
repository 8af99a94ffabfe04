// Minimal PNG encoder: 8-bit RGB (colour type 2) or RGBA (colour type 6), no interlace.
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Paeth prediction on every row: smooth gradients compress far better than unfiltered.
function paethRow(pixels, raw, y, rowBytes, channels) {
  const out = y * (rowBytes + 1);
  const row = y * rowBytes;
  raw[out] = 4;
  for (let i = 0; i < rowBytes; i += 1) {
    const left = i >= channels ? pixels[row + i - channels] : 0;
    const up = y > 0 ? pixels[row - rowBytes + i] : 0;
    const upLeft = y > 0 && i >= channels ? pixels[row - rowBytes + i - channels] : 0;
    raw[out + 1 + i] = (pixels[row + i] - paeth(left, up, upLeft)) & 0xff;
  }
}

// `pixels` holds width * height * channels bytes, row by row; channels is 3 (RGB) or 4 (RGBA).
export function encodePng(width, height, channels, pixels) {
  const rowBytes = width * channels;
  const raw = Buffer.alloc((rowBytes + 1) * height);
  for (let y = 0; y < height; y += 1) paethRow(pixels, raw, y, rowBytes, channels);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = channels === 4 ? 6 : 2;
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([
    signature,
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
