// The page against the least a page pays to show the same picture (floor.html beside it): the
// castle sample (320 x 240), a 128 x 128 sprite and the project's 320 x 200 sample, each played on
// the page at 25 ms a picture and drawn by the floor at the same size on screen, in interleaved
// rounds in one headless Chromium. For each, the processor time of the browser's renderer and
// GPU processes over a fixed number of pictures, read from /proc; prints a table.
//
//   node web/bench/page_vs_floor.mjs [-r ROUNDS] [-f FRAMES] [-c castle,sprite,quelmo320]
//                                    [-v window,picture] [--site DIR] [--before DIR] [--view WxH]
//
// --before measures another build of the page (its site folder) in the same rounds.
// QUELMO_SITE, QUELMO_RENDER and QUELMO_CHROMIUM point at other builds as for the browser tests.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import * as h from '../tests/harness.mjs';

const options = { rounds: 3, frames: 200, cases: 'castle,sprite,quelmo320', views: 'window',
                  site: h.siteDir, before: null, view: '1280x800' };
for (let i = 2; i < process.argv.length; i += 2) {
  const [flag, value] = [process.argv[i], process.argv[i + 1]];
  if (flag === '-r') options.rounds = Number(value);
  else if (flag === '-f') options.frames = Number(value);
  else if (flag === '-c') options.cases = value;
  else if (flag === '-v') options.views = value;
  else if (flag === '--site') options.site = value;
  else if (flag === '--before') options.before = value;
  else if (flag === '--view') options.view = value;
  else {
    console.error(`usage: node ${process.argv[1]} [-r ROUNDS] [-f FRAMES] [-c CASES] [-v VIEWS] ` +
                  '[--site DIR] [--before DIR] [--view WxH]');
    process.exit(2);
  }
}
const [viewWidth, viewHeight] = options.view.split('x').map(Number);
const warmFrames = 40;

// A PNG of indexed pixels.
function indexedPng(width, height, palette, indices) {
  const table = new Int32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c;
  });
  const crc = (bytes) => {
    let c = -1;
    for (const byte of bytes) c = table[(c ^ byte) & 255] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  };
  const chunk = (kind, data) => {
    const body = Buffer.concat([Buffer.from(kind, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 3, 0, 0, 0], 8);
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; ++y) raw.set(indices.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        chunk('IHDR', header), chunk('PLTE', palette),
                        chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// The 128 x 128 sprite of bench/present_vs_floor.sh: 40 pictures of a moving pattern at 25 ms.
function makeSprite(work) {
  const palette = Buffer.alloc(768);
  for (let i = 0; i < 256; ++i) palette.set([(i * 5) & 255, (i * 3) & 255, (i * 7 + 11) & 255], i * 3);
  const names = [];
  for (let k = 0; k < 40; ++k) {
    const indices = new Uint8Array(128 * 128);
    for (let y = 0; y < 128; ++y) {
      for (let x = 0; x < 128; ++x) {
        indices[y * 128 + x] = Math.trunc(136 + (Math.sin((x + 3 * k) / 9) + Math.cos((y - 2 * k) / 7)) * 60) & 255;
      }
    }
    const name = join(work, `sprite-${String(k).padStart(2, '0')}.png`);
    writeFileSync(name, indexedPng(128, 128, palette, indices));
    names.push(name);
  }
  const flc = join(work, 'sprite128.flc');
  const result = spawnSync(h.renderBinary, ['--encode', flc, '--delay', '25', '-q', ...names], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`quelmo-render --encode: ${result.stderr}`);
  return readFileSync(flc);
}

// Nanoseconds each process of the browser (by its --type, the browser itself as "browser") has
// run, summed over its threads.
function cpuByType(browserPid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const family = new Set([browserPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!family.has(pid) && family.has(parent)) { family.add(pid); grew = true; }
    }
  }
  const totals = {};
  for (const pid of family) {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      const type = /--type=([a-z-]+)/.exec(cmdline)?.[1] ?? (pid === browserPid ? 'browser' : 'other');
      let ns = 0;
      for (const task of readdirSync(`/proc/${pid}/task`)) {
        ns += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'latin1').split(' ')[0]);
      }
      totals[`${type}:${pid}`] = ns;
    } catch {}
  }
  return totals;
}

// Processor time between two readings, for the processes in both: renderers, GPU, browser.
function spent(before, after) {
  const sums = { renderer: 0, gpu: 0, browser: 0, other: 0 };
  for (const [key, ns] of Object.entries(after)) {
    if (!(key in before)) continue;
    const type = key.split(':')[0];
    const group = type === 'renderer' ? 'renderer' : type === 'gpu-process' ? 'gpu'
      : type === 'browser' ? 'browser' : 'other';
    sums[group] += ns - before[key];
  }
  return sums;
}

// Resolves in the page once `counter()` reaches `target` (checked ten times a second, on either
// side alike).
const reach = (counter, target) => `new Promise((done) => {
  const check = setInterval(() => { if ((${counter}) >= ${target}) { clearInterval(check); done(true); } }, 100);
})`;

async function measureSpan(browser, page, counter) {
  await page.evaluate(`() => ${reach(counter, warmFrames)}`);
  const start = await page.evaluate(`() => ${counter}`);
  const before = cpuByType(browser.pid);
  const t0 = process.hrtime.bigint();
  await page.evaluate(`() => ${reach(counter, `${start} + ${options.frames}`)}`);
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  const after = cpuByType(browser.pid);
  const frames = (await page.evaluate(`() => ${counter}`)) - start;
  return { ...spent(before, after), seconds, frames };
}

async function measurePage(browser, url, name, bytes, view) {
  const page = await h.openPage(browser, url, { width: viewWidth, height: viewHeight });
  try {
    await h.waitForReady(page);
    // 25 ms a picture, as the floor draws.
    await page.evaluate(() => {
      const box = document.getElementById('file-speed');
      if (box.checked) box.click();
    });
    await h.dropFile(page, name, bytes);
    await h.waitForState(page, (s) => s.runs === 1 && s.presents >= 2 && s.delayMs === 25);
    if (view === 'picture') {
      await page.click('#switch');
      await page.waitForFunction(() => window.quelmoState.width !== 640 || window.quelmoState.height !== 480);
    }
    const result = await measureSpan(browser, page, 'window.quelmoState.presents');
    const state = await page.evaluate(() => ({ ...window.quelmoState }));
    if (page.errors.length > 0) throw new Error(`the page: ${page.errors.join('; ')}`);
    return { ...result, state };
  } finally {
    await page.close();
  }
}

// Where the page shows a picture of width x height at `factor` on its screen: the screen's canvas
// at state.shown (the picture's own size in the full view, where the screen is the picture).
function pictureOnPage(state, width, height, factor) {
  if (state.width === width && state.height === height) factor = 1;
  const { ratio } = state.shown;
  return { shownWidth: state.shown.width / ratio * (width * factor) / state.width,
           shownHeight: state.shown.height / ratio * (height * factor) / state.height };
}

async function measureFloor(browser, url, width, height, shown) {
  const page = await h.openPage(browser, `${url}?width=${width}&height=${height}` +
                                `&shownWidth=${shown.shownWidth}&shownHeight=${shown.shownHeight}`,
                                { width: viewWidth, height: viewHeight });
  try {
    return await measureSpan(browser, page, 'window.floorFrames');
  } finally {
    await page.close();
  }
}

const work = mkdtempSync(join(tmpdir(), 'quelmo-page-floor-'));
const cases = {
  // The factor each is shown at on the 640 x 480 screen in the window view.
  castle: { name: 'castle.flc', width: 320, height: 240, factor: 2,
            bytes: () => readFileSync(join(h.repoDir, '../shared/flic-samples/exult_ext_intro_castle.flc')) },
  sprite: { name: 'sprite128.flc', width: 128, height: 128, factor: 3, bytes: () => makeSprite(work) },
  quelmo320: { name: 'quelmo.flc', width: 320, height: 200, factor: 1,
               bytes: () => readFileSync(join(h.samplesDir, 'quelmo.flc')) },
};

const server = await h.serveFolder(options.site);
const beforeServer = options.before === null ? null : await h.serveFolder(options.before);
const floorServer = await h.serveFolder(new URL('.', import.meta.url).pathname);
const browser = await h.launchBrowser();
const rows = [];
try {
  const chosen = options.cases.split(',').map((key) => ({ key, ...cases[key], bytes: cases[key].bytes() }));
  for (let round = 1; round <= options.rounds; ++round) {
    for (const c of chosen) {
      for (const view of options.views.split(',')) {
        const page = await measurePage(browser, server.url, c.name, c.bytes, view);
        const shown = pictureOnPage(page.state, c.width, c.height, c.factor);
        const floor = await measureFloor(browser, `${floorServer.url}floor.html`, c.width, c.height, shown);
        const contenders = [['page', page], ['floor', floor]];
        if (beforeServer !== null) {
          contenders.push(['before', await measurePage(browser, beforeServer.url, c.name, c.bytes, view)]);
        }
        for (const [who, r] of contenders) {
          const line = { round, case: c.key, view, who, frames: r.frames, seconds: r.seconds,
                         renderer: r.renderer, gpu: r.gpu, browser: r.browser,
                         canvas: who === 'floor' ? `${c.width}x${c.height}` : `${r.state.width}x${r.state.height}`,
                         shown: `${shown.shownWidth.toFixed(0)}x${shown.shownHeight.toFixed(0)}` };
          rows.push(line);
          const ms = (ns) => (ns / 1e6 / r.frames).toFixed(3);
          console.error(`round ${round} ${c.key} ${view} ${who}: ${r.frames} frames in ${r.seconds.toFixed(2)} s, ` +
                        `renderer ${ms(r.renderer)} ms, gpu ${ms(r.gpu)} ms, browser ${ms(r.browser)} ms a frame ` +
                        `(canvas ${line.canvas} shown ${line.shown})`);
        }
      }
    }
  }
} finally {
  await browser.closeAndClean();
  await server.close();
  await floorServer.close();
  await beforeServer?.close();
  rmSync(work, { recursive: true, force: true });
}

// Means over the rounds, in ms of processor time a frame.
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const withBefore = options.before !== null;
console.log('| Case | View | Page: renderer + GPU | Floor: renderer + GPU | Page / floor | ' +
            `Page / floor, with the browser process |${withBefore ? ' Before | Before / floor |' : ''}`);
console.log(`|---|---|---|---|---|---|${withBefore ? '---|---|' : ''}`);
for (const key of options.cases.split(',')) {
  for (const view of options.views.split(',')) {
    const of = (who, parts) => mean(rows.filter((r) => r.case === key && r.view === view && r.who === who)
      .map((r) => parts.reduce((sum, part) => sum + r[part], 0) / 1e6 / r.frames));
    const page = of('page', ['renderer', 'gpu']);
    const floor = of('floor', ['renderer', 'gpu']);
    const pageAll = of('page', ['renderer', 'gpu', 'browser']);
    const floorAll = of('floor', ['renderer', 'gpu', 'browser']);
    console.log(`| ${key} | ${view} | ${page.toFixed(3)} ms | ${floor.toFixed(3)} ms | ` +
                `${(page / floor).toFixed(2)} | ${(pageAll / floorAll).toFixed(2)} |` +
                (withBefore ? ` ${of('before', ['renderer', 'gpu']).toFixed(3)} ms | ` +
                              `${(of('before', ['renderer', 'gpu']) / floor).toFixed(2)} |` : ''));
  }
}
