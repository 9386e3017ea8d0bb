// A small scatter plot written as a PNG with nothing but zlib: series of
// (x, y) points over a white canvas with axes, horizontal grid lines at
// round values and a colour per series. No text: the caller prints the
// legend next to the file's name.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

/** Encodes RGB pixels (width * height * 3 bytes) as a PNG file's bytes. */
export function encodePng(width, height, rgb) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0; // no filter
    rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/**
 * Writes a scatter plot of `series` ([{ color: [r, g, b], points: [[x, y], ...] }])
 * to `path`; the y axis runs from 0 to `yMax` (default: the largest y), with a
 * grid line every `yStep`. Returns the y range drawn.
 */
export function writeScatterPng(path, series, { width = 900, height = 420, yMax, yStep } = {}) {
  const rgb = Buffer.alloc(width * height * 3, 255);
  const set = (x, y, [r, g, b]) => {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const i = (y * width + x) * 3;
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  };
  const all = series.flatMap((s) => s.points);
  const xMax = Math.max(1, ...all.map(([x]) => x));
  const top = yMax ?? Math.max(1, ...all.map(([, y]) => y));
  const step = yStep ?? 10 ** Math.floor(Math.log10(top));
  const left = 40;
  const bottom = height - 30;
  const plotW = width - left - 20;
  const plotH = bottom - 20;
  const px = (x) => Math.round(left + (x / xMax) * plotW);
  const py = (y) => Math.round(bottom - (Math.min(y, top) / top) * plotH);
  for (let v = step; v <= top; v += step) for (let x = left; x < left + plotW; x += 2) set(x, py(v), [210, 210, 210]);
  for (let x = left; x < left + plotW; x++) set(x, bottom, [0, 0, 0]);
  for (let y = bottom - plotH; y <= bottom; y++) set(left, y, [0, 0, 0]);
  for (const s of series) {
    for (const [x, y] of s.points) {
      const cx = px(x);
      const cy = py(y);
      for (let dx = -2; dx <= 2; dx++) for (let dy = -2; dy <= 2; dy++) if (dx * dx + dy * dy <= 5) set(cx + dx, cy + dy, s.color);
    }
  }
  writeFileSync(path, encodePng(width, height, rgb));
  return { yMax: top, yStep: step };
}
