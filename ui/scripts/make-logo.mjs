// Draws the logo (458 × 458, 8-bit palette PNG): a red rounded tile with a white "V".
// Run once with `node scripts/make-logo.mjs`; the result is kept in public/logo.png.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const SIZE = 458;
const SAMPLES = 4; // per axis, for smooth edges

const transparent = [0, 0, 0, 0];
const accent = [208, 46, 40, 255];
const white = [255, 255, 255, 255];

function insideTile(x, y) {
  const r = 96;
  const m = 8;
  const lo = m + r;
  const hi = SIZE - m - r;
  const cx = Math.min(Math.max(x, lo), hi);
  const cy = Math.min(Math.max(y, lo), hi);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r && x >= m && y >= m && x <= SIZE - m && y <= SIZE - m;
}

function distanceToSegment(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function insideV(x, y) {
  const half = 30;
  return (
    distanceToSegment(x, y, 128, 128, 229, 336) <= half ||
    distanceToSegment(x, y, 330, 128, 229, 336) <= half
  );
}

// Coverage levels of the tile and the mark give a small palette: blends of the
// three base colours in 1/16 steps.
const palette = [];
const paletteIndex = new Map();
function colourIndex(rgba) {
  const key = rgba.join(',');
  let i = paletteIndex.get(key);
  if (i === undefined) {
    i = palette.length;
    palette.push(rgba);
    paletteIndex.set(key, i);
  }
  return i;
}
colourIndex(transparent);

const rows = [];
for (let y = 0; y < SIZE; y++) {
  const row = Buffer.alloc(SIZE + 1);
  row[0] = 0; // filter: none
  for (let x = 0; x < SIZE; x++) {
    let tile = 0;
    let mark = 0;
    for (let sy = 0; sy < SAMPLES; sy++) {
      for (let sx = 0; sx < SAMPLES; sx++) {
        const px = x + (sx + 0.5) / SAMPLES;
        const py = y + (sy + 0.5) / SAMPLES;
        if (insideTile(px, py)) {
          tile++;
          if (insideV(px, py)) mark++;
        }
      }
    }
    const n = SAMPLES * SAMPLES;
    let rgba;
    if (tile === 0) {
      rgba = transparent;
    } else {
      const m = mark / tile;
      const rgb = [0, 1, 2].map((c) => Math.round(accent[c] * (1 - m) + white[c] * m));
      rgba = [...rgb, Math.round((255 * tile) / n)];
    }
    row[x + 1] = colourIndex(rgba);
  }
  rows.push(row);
}
if (palette.length > 256) throw new Error(`palette too large: ${palette.length}`);

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(SIZE, 0);
ihdr.writeUInt32BE(SIZE, 4);
ihdr[8] = 8; // bit depth
ihdr[9] = 3; // colour type: palette
const plte = Buffer.from(palette.flatMap((c) => c.slice(0, 3)));
const trns = Buffer.from(palette.map((c) => c[3]));
const idat = deflateSync(Buffer.concat(rows), { level: 9 });

const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', ihdr),
  chunk('PLTE', plte),
  chunk('tRNS', trns),
  chunk('IDAT', idat),
  chunk('IEND', Buffer.alloc(0)),
]);
const out = new URL('../public/logo.png', import.meta.url);
writeFileSync(out, png);
console.log(`wrote ${out.pathname}: ${png.length} bytes, ${palette.length} colours`);
