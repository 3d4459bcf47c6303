// Measurements of the web player for its notes (not a test): the page's file sizes, the time
// to the sample's first pictures, the browser's processor time while the sample plays, and the
// memory of a 2,000-frame FLIC played through more than once.
// Usage: node tests/measure.mjs   (after building the web preset)
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import * as h from './harness.mjs';

const kib = (n) => `${(n / 1024).toFixed(0)} KiB`;
for (const name of ['quelmo.wasm', 'quelmo.js', 'quelmo-page.js', 'index.html', 'quelmo-page.css']) {
  const bytes = readFileSync(join(h.siteDir, name));
  console.log(`${name}: ${kib(bytes.length)}, gzip ${kib(gzipSync(bytes, { level: 9 }).length)}`);
}

// Processor seconds of the browser's processes (the browser and all its children).
function cpuSeconds(rootPid) {
  const children = new Map();
  const times = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      times.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / 100);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone */ }
  }
  let total = 0;
  const walk = (pid) => { total += times.get(pid) ?? 0; for (const c of children.get(pid) ?? []) walk(c); };
  walk(rootPid);
  return total;
}

// A FLC of `count` frames, each a full BYTE_RUN picture of three bands in changing colours.
function longFlc(count) {
  const frames = [];
  const palette = Buffer.alloc(2 + 2 + 768);
  palette.writeUInt16LE(1, 0);
  for (let i = 0; i < 256; ++i) palette.set([i & 63, (i * 3) & 63, (i * 7) & 63], 4 + i * 3);
  const chunk = (type, body) => {
    const head = Buffer.alloc(6);
    head.writeUInt32LE(6 + body.length, 0);
    head.writeUInt16LE(type, 4);
    return Buffer.concat([head, body]);
  };
  for (let f = 0; f < count; ++f) {
    const line = Buffer.from([0, 100, f & 255, 100, (f + 85) & 255, 120, (f + 170) & 255]);
    const chunks = [chunk(15, Buffer.concat(Array(200).fill(line)))];
    if (f === 0) chunks.unshift(chunk(4, palette));
    const body = Buffer.concat(chunks);
    const head = Buffer.alloc(16);
    head.writeUInt32LE(16 + body.length, 0);
    head.writeUInt16LE(0xf1fa, 4);
    head.writeUInt16LE(chunks.length, 6);
    frames.push(head, body);
  }
  const header = Buffer.alloc(128);
  const all = Buffer.concat(frames);
  header.writeUInt32LE(128 + all.length, 0);
  header.writeUInt16LE(0xaf12, 4);
  header.writeUInt16LE(count, 6);
  header.writeUInt16LE(320, 8);
  header.writeUInt16LE(200, 10);
  header.writeUInt16LE(8, 12);
  header.writeUInt32LE(25, 16);
  header.writeUInt32LE(128, 80);
  return Buffer.concat([header, all]);
}

const server = await h.serveFolder(h.siteDir);
const browser = await h.launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(`${server.url}?file=quelmo.flc`);
  const started = await h.waitForState(page, (s) => s.picture >= 2);
  console.log(`page opened to loading screen: ${started.firstPictureMs[1]} ms; to first frame: ${started.firstPictureMs[2]} ms (the loading screen holds 1 s)`);

  const seconds = 20;
  const pid = browser.pid;
  const before = cpuSeconds(pid);
  const pictureBefore = (await h.waitForState(page, () => true)).picture;
  await new Promise((done) => setTimeout(done, seconds * 1000));
  const cpu = cpuSeconds(pid) - before;
  const pictures = (await h.waitForState(page, () => true)).picture - pictureBefore;
  console.log(`browser processor while the sample plays at the default delay: ${(100 * cpu / seconds).toFixed(1)}% of a core (${(pictures / seconds).toFixed(1)} pictures/s)`);

  // 2,000 frames at delay 0 (M): memory after the first loop and after most of the second.
  const flc = longFlc(2000);
  const memory = async () => {
    const metrics = await page.metrics();
    const wasm = await page.evaluate(() => window.Module.HEAPU8.length);
    return `wasm memory ${kib(wasm)}, JS heap ${kib(metrics.JSHeapUsedSize)}`;
  };
  await page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    return window.quelmoPlayer.play('long.flc', bytes, []);
  }, flc.toString('base64')).catch(() => {});
  await h.waitForState(page, (s) => s.file === 'long.flc' && s.picture >= 3);
  await page.keyboard.press('m');
  console.log(`2000 frames (${kib(flc.length)}), at the start: ${await memory()}`);
  await h.waitForState(page, (s) => s.picture >= 2010);
  console.log(`after one loop: ${await memory()}`);
  await h.waitForState(page, (s) => s.picture >= 3600);
  console.log(`after 3600 pictures: ${await memory()}`);
} finally {
  await browser.closeAndClean();
  await server.close();
}
