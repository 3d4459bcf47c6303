// What the browser tests share: a static server on 127.0.0.1 for the page's folder, headless
// Chromium through the DevTools driver, the page's canvas and state, and quelmo-render's PNGs.
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import * as devtools from './devtools.mjs';

export const repoDir = resolve(new URL('../..', import.meta.url).pathname);
export const siteDir = resolve(process.env.QUELMO_SITE ?? join(repoDir, 'build/web/site'));
export const renderBinary = resolve(process.env.QUELMO_RENDER ?? join(repoDir, 'build/default/quelmo-render'));
export const playerBinary = resolve(process.env.QUELMO_PLAYER ?? join(repoDir, 'build/default/quelmo'));
export const chromiumBinary = process.env.QUELMO_CHROMIUM ?? '/usr/bin/chromium';
// The project's samples; quelmo-render runs there so that names show as on the page.
export const samplesDir = join(repoDir, 'samples');

// Seconds a condition in the page may take on a busy machine.
export const waitMs = 60_000;

const contentTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png',
};

// Serves `dir` on 127.0.0.1 at a free port; resolves to { url, close, release, sent }.
// Besides the folder's files: /held/NAME answers with NAME once `release()` is called (a slow
// network), and /endless/NAME streams bytes of 0x5A until the client goes; `sent(path)` is the
// number of body bytes sent for a path so far.
export function serveFolder(dir) {
  let release;
  const held = new Promise((done) => { release = done; });
  const sentBytes = new Map();
  const count = (path, bytes) => sentBytes.set(path, (sentBytes.get(path) ?? 0) + bytes);
  const server = createServer(async (request, response) => {
    let path;
    try {
      path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    } catch {
      response.writeHead(404).end(); // an escape that decodes to nothing
      return;
    }
    const rawPath = path;
    if (path.startsWith('/endless/')) {
      const chunk = Buffer.alloc(64 * 1024, 0x5a);
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      const more = () => {
        while (!response.destroyed && count(rawPath, chunk.length) && response.write(chunk)) {
          if ((sentBytes.get(rawPath) ?? 0) > 1024 * 1024 * 1024) return response.end();
        }
        if (!response.destroyed) response.once('drain', more);
      };
      more();
      return;
    }
    if (path.startsWith('/held/')) {
      await held;
      path = path.slice('/held'.length);
    }
    const file = join(dir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dir) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const body = readFileSync(file);
    response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
    count(rawPath, body.length);
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => {
      done({
        url: `http://127.0.0.1:${server.address().port}/`,
        release,
        sent: (path) => sentBytes.get(path) ?? 0,
        close: () => new Promise((closed) => { server.closeAllConnections(); server.close(closed); }),
      });
    });
  });
}

// Headless Chromium with a profile of its own; `close` ends it and removes the profile. With
// `display` (":N"), a window on that X server instead.
export async function launchBrowser({ display = null } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'quelmo-chromium-'));
  const browser = await devtools.launch({
    executablePath: chromiumBinary,
    userDataDir: profile,
    headless: display === null,
    env: display === null ? process.env : { ...process.env, DISPLAY: display },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           // A page in a tab that is not in front must not be slowed down.
           '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
  });
  browser.closeAndClean = async () => {
    await browser.close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
  };
  return browser;
}

// A new page of `browser` at `url`, the view `width` x `height` at `scale` device pixels per
// CSS pixel; the errors it throws are collected in page.errors. The page starts without the
// choices an earlier page remembered, unless `keepChoices`.
export async function openPage(browser, url, { width = 1300, height = 900, scale = 1, keepChoices = false } = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  if (!keepChoices) {
    await page.send('Page.addScriptToEvaluateOnNewDocument', { source: 'try { localStorage.clear(); } catch {}' });
  }
  await page.setViewport({ width, height, deviceScaleFactor: scale });
  await page.goto(url);
  return page;
}

// Drops a file of `bytes` named `name` on the page, as a person dragging it there would.
export function dropFile(page, name, bytes) {
  return page.evaluate((fileName, base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], fileName));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, name, Buffer.from(bytes).toString('base64'));
}

// Waits until the page's state satisfies `predicate` (a function of quelmoState and `arg`).
export async function waitForState(page, predicate, arg) {
  await page.waitForFunction(`(arg) => (${predicate})(window.quelmoState, arg)`, { timeoutMs: waitMs }, arg);
  return page.evaluate(() => ({ ...window.quelmoState }));
}

// The canvas's pixels (RGB, row after row) with the picture shown over it at its factor, and the
// picture they belong to, read at one moment.
export async function readCanvas(page) {
  const shot = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const whole = document.createElement('canvas');
    whole.width = canvas.width;
    whole.height = canvas.height;
    const context = whole.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(canvas, 0, 0);
    const place = window.quelmoState.layer;
    if (place !== null) {
      const layer = document.getElementById('layer');
      context.drawImage(layer, place.x, place.y, layer.width * place.scale, layer.height * place.scale);
    }
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 4) {
      binary += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    }
    return { picture: window.quelmoState.picture, width: canvas.width, height: canvas.height,
             rgb: btoa(binary) };
  });
  return { ...shot, rgb: Buffer.from(shot.rgb, 'base64') };
}

// The text of the console panel.
export function consoleText(page) {
  return page.evaluate(() => document.getElementById('console').textContent);
}

// The chunks of a PNG: its header fields, palette and inflated, unfiltered rows of
// `channels` bytes a pixel (8-bit samples, not interlaced).
export function readPngRows(bytes, label) {
  let at = 8;
  let width = 0, height = 0, colourType = 0, palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      colourType = body[9];
      if (body[8] !== 8 || body[12] !== 0) throw new Error(`${label}: not 8-bit, not interlaced`);
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colourType];
  const raw = inflateSync(Buffer.concat(data));
  const rowBytes = width * channels;
  const rows = Buffer.alloc(rowBytes * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (rowBytes + 1)];
    for (let x = 0; x < rowBytes; ++x) {
      const left = x >= channels ? rows[y * rowBytes + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * rowBytes + x] : 0;
      const upLeft = x >= channels && y > 0 ? rows[(y - 1) * rowBytes + x - channels] : 0;
      let value = raw[y * (rowBytes + 1) + 1 + x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        value += pa <= pb && pa <= pc ? left : (pb <= pc ? up : upLeft);
      }
      rows[y * rowBytes + x] = value & 0xff;
    }
  }
  return { width, height, colourType, palette, channels, rows };
}

// An 8-bit indexed PNG as written by quelmo-render, as RGB pixels.
export function readIndexedPng(path) {
  const { width, height, colourType, palette, rows } = readPngRows(readFileSync(path), path);
  if (colourType !== 3) throw new Error(`${path}: not 8-bit indexed`);
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    const entry = rows[i] * 3;
    rgb[i * 3] = palette[entry] ?? 0;
    rgb[i * 3 + 1] = palette[entry + 1] ?? 0;
    rgb[i * 3 + 2] = palette[entry + 2] ?? 0;
  }
  return { width, height, rgb };
}

// A picture quelmo-render wrote, indexed or true-colour, as RGB pixels.
export function readPicturePng(path) {
  const bytes = readFileSync(path);
  return readPngRows(bytes, path).colourType === 3 ? readIndexedPng(path) : readScreenshot(bytes);
}

// A screenshot (an RGB or RGBA PNG) as RGB pixels.
export function readScreenshot(bytes) {
  const { width, height, channels, rows } = readPngRows(bytes, 'screenshot');
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) rows.copy(rgb, i * 3, i * channels, i * channels + 3);
  return { width, height, rgb };
}

// Runs quelmo-render with `args`; returns its printed picture lines as
// { number, mode, delay, x, y } and the folder of its pictures (removed by `cleanUp`).
export function render(args, cwd = repoDir) {
  const out = mkdtempSync(join(tmpdir(), 'quelmo-render-'));
  const result = spawnSync(renderBinary, ['--out', out, ...args], { cwd, encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`quelmo-render failed: ${result.stderr}`);
  const pictures = result.stdout.split('\n').filter((line) => /^\d+ \d+ \d+ -?\d+ -?\d+$/.test(line))
    .map((line) => {
      const [number, mode, delay, x, y] = line.split(' ').map(Number);
      return { number, mode, delay, x, y };
    });
  return { out, pictures, picturePath: (n) => join(out, `screen-${String(n).padStart(4, '0')}.png`),
           cleanUp: () => rmSync(out, { recursive: true, force: true }) };
}

// What the desktop player writes to standard output for `args`, run in `cwd` with no display
// needed (the messages come before graphics starts).
export function desktopOutput(args, cwd) {
  const result = spawnSync(playerBinary, args, {
    cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: waitMs,
    env: { ...process.env, SDL_VIDEODRIVER: 'dummy' },
  });
  // `text`: what the page's console shows, the messages and then the line for scripts.
  return { stdout: result.stdout, text: result.stdout + result.stderr, status: result.status };
}

// Counts the pixels that differ; describes the first.
export function comparePixels(actual, expected) {
  if (actual.width !== expected.width || actual.height !== expected.height) {
    return { differing: -1, first: `size ${actual.width}x${actual.height} against ${expected.width}x${expected.height}` };
  }
  let differing = 0, first = null;
  for (let i = 0; i < actual.width * actual.height; ++i) {
    const a = actual.rgb.subarray(i * 3, i * 3 + 3), e = expected.rgb.subarray(i * 3, i * 3 + 3);
    if (a[0] !== e[0] || a[1] !== e[1] || a[2] !== e[2]) {
      if (first === null) first = `(${i % actual.width}, ${Math.floor(i / actual.width)}): ${[...a]} against ${[...e]}`;
      ++differing;
    }
  }
  return { differing, first };
}

// Starts `command` in the background (for measurements).
export { spawn };

// A FLC file of `width` x `height` whose frames are `frames`, each a list of chunks
// { type, data } (data a Buffer, padded to an even length), at `speed` ms a frame, of `depth`
// bits a pixel (magic 0xAF44 at 16 bits, as such files have it).
export function flcFile(width, height, frames, speed = 0, depth = 8) {
  const even = (data) => (data.length % 2 === 0 ? data : Buffer.concat([data, Buffer.alloc(1)]));
  const frameBytes = frames.map((chunks) => {
    const parts = chunks.map(({ type, data }) => {
      const body = even(data);
      const head = Buffer.alloc(6);
      head.writeUInt32LE(6 + body.length, 0);
      head.writeUInt16LE(type, 4);
      return Buffer.concat([head, body]);
    });
    const head = Buffer.alloc(16);
    head.writeUInt32LE(16 + parts.reduce((sum, part) => sum + part.length, 0), 0);
    head.writeUInt16LE(0xf1fa, 4);
    head.writeUInt16LE(parts.length, 6);
    return Buffer.concat([head, ...parts]);
  });
  const header = Buffer.alloc(128);
  const size = 128 + frameBytes.reduce((sum, frame) => sum + frame.length, 0);
  header.writeUInt32LE(size, 0);
  header.writeUInt16LE(depth === 16 ? 0xaf44 : 0xaf12, 4);
  header.writeUInt16LE(frames.length, 6);
  header.writeUInt16LE(width, 8);
  header.writeUInt16LE(height, 10);
  header.writeUInt16LE(depth, 12);
  header.writeUInt32LE(speed, 16);
  header.writeUInt32LE(128, 80);
  header.writeUInt32LE(128 + (frameBytes[0]?.length ?? 0), 84);
  return Buffer.concat([header, ...frameBytes]);
}

// The chunks of FLC frames: colour 0 set to `rgb` (COLOR_256), and a picture of colour 0 (BLACK).
export const colourZeroChunk = (rgb) => ({ type: 4, data: Buffer.from([1, 0, 0, 1, ...rgb]) });
export const blackChunk = { type: 13, data: Buffer.alloc(0) };
// A 24-bit picture of `width` x `height` (an even width) as a DTA_COPY chunk: blue, green, red
// bytes of colour(x, y) = [red, green, blue].
export function trueColourCopyChunk(width, height, colour) {
  const data = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const [red, green, blue] = colour(x, y);
      data.set([blue, green, red], (y * width + x) * 3);
    }
  }
  return { type: 26, data };
}

// A 100 x 80 FLC (shown six times over on the 640 x 480 screen, the backdrop beside it) of four
// frames at 40 ms: a palette and a picture, another picture, three colours changed, another picture.
export function wholeFactorFile() {
  const [width, height] = [100, 80];
  const palette = Buffer.alloc(768);
  for (let i = 0; i < 256; ++i) palette.set([(i * 5) & 255, (i * 3) & 255, (i * 7 + 11) & 255], i * 3);
  const copy = (k) => ({ type: 16, data: Buffer.from(Array.from({ length: width * height },
    (_, i) => ((i % width) * 2 + Math.floor(i / width) * 3 + k * 40) & 255)) });
  const colours = (first, rgb) => ({ type: 4, data: Buffer.from([1, 0, first, rgb.length / 3, ...rgb]) });
  return flcFile(width, height, [
    [{ type: 4, data: Buffer.concat([Buffer.from([1, 0, 0, 0]), palette]) }, copy(0)],
    [copy(1)],
    [colours(60, [255, 0, 0, 0, 255, 0, 0, 0, 255])],
    [copy(2)],
  ], 40);
}

// Waits until the page is ready to play the sample, before any run.
export function waitForReady(page) {
  return waitForState(page, (s) => s.ready && s.chosen !== null && s.runs === 0);
}
