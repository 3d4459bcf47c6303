// Measurements of the web player for its notes (not a test): the page's file sizes, the time
// to the sample's first pictures, processor use side by side in one run (all of Chromium's
// processes, headless and in a window on Xvfb, against the desktop player in the same Xvfb and a
// <video> of the same pictures), pictures a second, and the memory of a 2,000-frame FLIC played
// through more than once.
// Usage: node tests/measure.mjs [SECONDS]   (after building the web and default presets)
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import * as h from './harness.mjs';

const seconds = Number(process.argv[2] ?? 20);
const kib = (n) => `${(n / 1024).toFixed(0)} KiB`;
for (const name of ['quelmo.wasm', 'quelmo.js', 'quelmo-page.js', 'index.html', 'quelmo-page.css']) {
  const bytes = readFileSync(join(h.siteDir, name));
  console.log(`${name}: ${kib(bytes.length)}, gzip ${kib(gzipSync(bytes, { level: 9 }).length)}`);
}

// Processor seconds of a process and all its descendants.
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

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Percent of one core that `pid` and its children use over `seconds`.
async function cpuPercent(pid, during = seconds) {
  const before = cpuSeconds(pid);
  await sleep(during * 1000);
  return (100 * (cpuSeconds(pid) - before)) / during;
}

// An Xvfb of its own; resolves to { display, close }.
async function startXvfb() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                       { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((found) => server.stdio[3].once('data', (data) => found(String(data).trim())));
  return { display: `:${number}`, close: () => server.kill('SIGTERM') };
}

// The desktop player playing the sample in the window on `display`: percent of a core.
async function desktopPercent(display) {
  const player = spawn(h.playerBinary, ['quelmo.flc'], { cwd: h.samplesDir, stdio: 'ignore',
                                                         env: { ...process.env, DISPLAY: display } });
  await sleep(3000); // past the loading screen
  const percent = await cpuPercent(player.pid);
  player.kill('SIGTERM');
  await new Promise((done) => player.once('exit', done));
  return percent;
}

// The page playing the sample in `browser`: percent of a core for all of Chromium's processes,
// and pictures a second.
async function pagePercent(browser, query = '?file=quelmo.flc') {
  const page = await browser.newPage();
  await page.goto(`${server.url}${query}`);
  await h.waitForState(page, (s) => s.picture >= 3);
  const before = (await h.waitForState(page, () => true)).picture;
  const started = performance.now();
  const percent = await cpuPercent(browser.pid);
  const pictures = (await h.waitForState(page, () => true)).picture - before;
  const rate = pictures / ((performance.now() - started) / 1000);
  await page.close();
  return { percent, rate };
}

// A <video> of the pictures the page shows for the sample (640 x 480, 40 a second), looping:
// percent of a core for all of Chromium's processes.
async function videoPercent(browser) {
  const page = await browser.newPage();
  await page.goto(`${server.url}video.html`);
  await page.waitForFunction(() => document.querySelector('video').currentTime > 1);
  const percent = await cpuPercent(browser.pid);
  await page.close();
  return percent;
}

// The sample's pictures as quelmo-render draws them in the window, made into a WebM.
function makeVideo(dir) {
  const rendered = h.render(['--frames', '82', 'quelmo.flc'], h.samplesDir);
  const result = spawnSync('ffmpeg', ['-loglevel', 'error', '-y', '-framerate', '40', '-start_number', '2',
                                      '-i', join(rendered.out, 'screen-%04d.png'), '-c:v', 'libvpx', '-b:v', '4M',
                                      '-pix_fmt', 'yuv420p', join(dir, 'sample.webm')]);
  rendered.cleanUp();
  if (result.status !== 0) return false;
  writeFileSync(join(dir, 'video.html'), '<!doctype html><video src="sample.webm" autoplay loop muted ' +
                'width="640" height="480"></video>');
  return true;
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

// The site with the video beside it.
const site = mkdtempSync(join(tmpdir(), 'quelmo-measure-'));
spawnSync('cp', ['-r', `${h.siteDir}/.`, site]);
const haveVideo = existsSync('/usr/bin/ffmpeg') && makeVideo(site);
const server = await h.serveFolder(site);
const xvfb = await startXvfb();
const browser = await h.launchBrowser();
const windowed = await h.launchBrowser({ display: xvfb.display });
try {
  const first = await browser.newPage();
  await first.goto(`${server.url}?file=quelmo.flc`);
  const started = await h.waitForState(first, (s) => s.picture >= 2);
  console.log(`page opened to loading screen: ${started.firstPictureMs[1]} ms; to first frame: ${started.firstPictureMs[2]} ms (the loading screen holds 1 s)`);
  // From here on the pages play at the player's starting delay, not the file's own speed (the
  // choice is remembered for the pages that follow in each browser).
  for (const each of [first, await windowed.newPage()]) {
    if (each !== first) await each.goto(server.url);
    await each.evaluate(() => localStorage.setItem('quelmo.fileSpeed', 'off'));
    await each.close();
  }

  // Processor use, interleaved, the sample at the player's starting delay of 25 ms (40 pictures a
  // second).
  const rounds = 2;
  const sums = { desktop: 0, headless: 0, windowed: 0, video: 0, rate: 0 };
  for (let round = 0; round < rounds; ++round) {
    sums.desktop += await desktopPercent(xvfb.display);
    const headless = await pagePercent(browser);
    sums.headless += headless.percent;
    sums.rate += headless.rate;
    sums.windowed += (await pagePercent(windowed)).percent;
    if (haveVideo) sums.video += await videoPercent(browser);
  }
  const mean = (key) => (sums[key] / rounds).toFixed(1);
  console.log(`processor, % of one core over ${seconds} s, mean of ${rounds} interleaved rounds, the sample at 25 ms:`);
  console.log(`  desktop player in its window on Xvfb: ${mean('desktop')}%`);
  console.log(`  page, all Chromium processes, headless: ${mean('headless')}% (${mean('rate')} pictures a second)`);
  console.log(`  page, all Chromium processes, a window on Xvfb (no GPU): ${mean('windowed')}%`);
  if (haveVideo) console.log(`  <video> of the same pictures at 40 a second, headless: ${mean('video')}%`);

  // Paused: what the page costs while nothing moves.
  const paused = await browser.newPage();
  await paused.goto(`${server.url}?file=quelmo.flc`);
  await h.waitForState(paused, (s) => s.picture >= 3);
  await paused.keyboard.press('p');
  await h.waitForState(paused, (s) => s.paused);
  console.log(`  page paused, all Chromium processes, headless: ${(await cpuPercent(browser.pid)).toFixed(1)}%`);
  await paused.close();
  await sleep(2000); // the closed tab's process gone before the count starts
  console.log(`  Chromium with a blank tab, headless: ${(await cpuPercent(browser.pid)).toFixed(1)}%`);

  // 2,000 frames at delay 0 (M): memory after the first loop and after most of the second.
  const page = await browser.newPage();
  await page.goto(`${server.url}`);
  await h.waitForState(page, (s) => s.ready);
  const flc = longFlc(2000);
  const memory = async () => {
    const metrics = await page.metrics();
    const wasm = await page.evaluate(() => window.Module.HEAPU8.length);
    return `wasm memory ${kib(wasm)}, JS heap ${kib(metrics.JSHeapUsedSize)}`;
  };
  await page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    window.quelmoPlayer.play('long.flc', bytes, []); // plays on; not awaited
  }, flc.toString('base64'));
  await h.waitForState(page, (s) => s.file === 'long.flc' && s.picture >= 3);
  await page.keyboard.press('m');
  console.log(`2000 frames (${kib(flc.length)}), at the start: ${await memory()}`);
  await h.waitForState(page, (s) => s.picture >= 2010);
  console.log(`after one loop: ${await memory()}`);
  await h.waitForState(page, (s) => s.picture >= 3600);
  console.log(`after 3600 pictures: ${await memory()}`);
} finally {
  await browser.closeAndClean();
  await windowed.closeAndClean();
  xvfb.close();
  await server.close();
  rmSync(site, { recursive: true, force: true });
}
