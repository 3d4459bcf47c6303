// The web player in headless Chromium: the page shows what quelmo-render draws, pixel for
// pixel; keys, messages and switching files behave as on the desktop.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

let server;
let browser;

// Time limits: a test waits for the page many times, each wait up to h.waitMs; a hung browser
// fails the test instead of holding up the run.
const limit = { timeout: 5 * 60_000 };
const hookLimit = { timeout: 2 * 60_000 };

before(async () => {
  server = await h.serveFolder(h.siteDir);
  browser = await h.launchBrowser();
}, hookLimit);

after(async () => {
  await browser?.closeAndClean();
  await server?.close();
}, hookLimit);

function openPage(query = '') {
  return h.openPage(browser, `${server.url}${query}`);
}

// The page's canvas at its current picture against quelmo-render's picture of that number.
function assertCanvasMatches(shot, rendered, label) {
  const path = rendered.picturePath(shot.picture);
  assert.ok(shot.picture >= 1 && shot.picture <= rendered.pictures.length,
            `${label}: picture ${shot.picture} was not rendered`);
  const { differing, first } = h.comparePixels(shot, h.readPicturePng(path));
  assert.equal(differing, 0, `${label}, picture ${shot.picture}: pixels differ, first at ${first}`);
}

describe('pictures', () => {
  // Effects given in the URL; the pictures are compared at the loading screen and later on.
  const cases = [
    ['intv', 'negative'],
    ['fullscreen', 'ghostly', 'flashing'],
    ['floater', 'pixellate', 'intv'],
    ['flashing'],
  ];
  for (const effects of cases) {
    test(`the sample with ${effects.join(', ')} shows quelmo-render's pictures`, limit, async () => {
      const rendered = h.render(['--frames', '400', 'quelmo.flc', ...effects], h.samplesDir);
      const page = await openPage(`?file=quelmo.flc&effects=${effects.join(',')}`);
      try {
        if (effects.includes('flashing')) {
          // FLASHING plays once its warning is answered.
          await h.waitForState(page, (state) => state.flashingWarning);
          await page.click('#flashing-yes');
        }
        for (const target of [1, 4, 30]) {
          const state = await h.waitForState(page, (s, n) => s.picture >= n, target);
          assertCanvasMatches(await h.readCanvas(page), rendered, effects.join(','));
          // In the window the picture is shown over the canvas at its own size (FLASHING's blank
          // is not a picture); in the full view the canvas is the picture.
          if (target > 1 && !effects.includes('flashing')) {
            assert.equal(state.layer?.scale, effects.includes('fullscreen') ? undefined : 1, `layer at ${target}`);
          }
        }
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
        rendered.cleanUp();
      }
    });
  }
});

describe('keys', () => {
  test('keys typed on the page change the delay, the mode and the pause as on the desktop', limit, async () => {
    // The desktop's answers: the delay and mode of the picture after each pass's keys.
    const steps = [
      { keys: ['ArrowDown', 'ArrowDown'], script: ['DOWN', 'DOWN'] },
      { keys: ['ArrowUp'], script: ['UP'] },
      { keys: ['m'], script: ['m'] },
      { keys: ['ArrowDown'], script: ['DOWN'] },
      { keys: [' '], script: ['SPACE'] },
      { keys: ['+'], script: ['+'] },
      { keys: [' '], script: ['SPACE'] },
    ];
    // The program takes one key per pass: each step's keys are three passes apart, and the
    // desktop's state after a step is that of the picture before the next step's keys.
    const passOf = (i) => 2 + 3 * i;
    const script = steps.flatMap((step, i) => step.script.map((key) => `${key}@${passOf(i)}`));
    // The page plays files at their own speed.
    const rendered = h.render(['--frames', `${passOf(steps.length) + 2}`, '--keys', script.join(','),
                               '--delay=file', 'quelmo.flc'], h.samplesDir);
    rendered.cleanUp();
    const expected = steps.map((step, i) => rendered.pictures.find((p) => p.number === passOf(i) + 4));

    const page = await openPage('?file=quelmo.flc');
    try {
      await h.waitForState(page, (state) => state.picture >= 3);
      for (const [i, step] of steps.entries()) {
        for (const key of step.keys) await page.keyboard.press(key);
        const want = { delay: expected[i].delay, width: expected[i].mode === 2 ? 640 : 320 };
        await h.waitForState(page, (state, w) => state.delayMs === w.delay && state.width === w.width,
                             want);
      }

      // P pauses: the picture stays while the program waits for keys; P again goes on.
      await page.keyboard.press('p');
      const paused = await h.waitForState(page, (state) => state.keyWaits >= 2);
      await h.waitForState(page, (state, n) => state.keyWaits >= n, paused.keyWaits + 3);
      assert.equal((await page.evaluate(() => window.quelmoState.picture)), paused.picture);
      await page.keyboard.press('p');
      await h.waitForState(page, (state, n) => state.picture > n, paused.picture);

      // ESC ends play with exit code 0 and leaves graphics.
      await page.keyboard.press('Escape');
      const ended = await h.waitForState(page, (state) => !state.running);
      assert.equal(ended.exitCode, 0);
      assert.equal(ended.graphics, false);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

describe('messages', () => {
  // Files the desktop refuses, with the desktop's own words for them.
  const folder = mkdtempSync(join(tmpdir(), 'quelmo-web-messages-'));
  const damaged = Buffer.alloc(300, 0x5a);
  const large = Buffer.alloc(128 + 16, 0);
  large.writeUInt32LE(large.length, 0);
  large.writeUInt16LE(0xaf12, 4);
  large.writeUInt16LE(1, 6);
  large.writeUInt16LE(4097, 8);
  large.writeUInt16LE(4097, 10);
  large.writeUInt16LE(8, 12);
  large.writeUInt32LE(128, 80);
  writeFileSync(join(folder, 'damaged.flc'), damaged);
  writeFileSync(join(folder, 'huge.flc'), large);
  after(() => rmSync(folder, { recursive: true, force: true }));

  test('without a file the usage screen shows, in colour, with the desktop\'s text', limit, async () => {
    const desktop = h.desktopOutput([], folder);
    const page = await openPage();
    try {
      await h.waitForReady(page);
      await page.evaluate(() => window.quelmoPlayer.play(null, null, []));
      const state = await h.waitForState(page, (s) => s.runs === 1 && !s.running);
      assert.equal(state.exitCode, desktop.status);
      assert.equal(await h.consoleText(page), desktop.text);
      const colours = await page.evaluate(() => new Set(
        [...document.querySelectorAll('#console span')].map((span) => span.style.color)).size);
      assert.ok(colours > 1, 'the usage screen has colours');
    } finally {
      await page.close();
    }
  });

  test('a damaged file chosen and a 4097 x 4097 file dropped give the desktop\'s messages', limit, async () => {
    const page = await openPage();
    try {
      await h.waitForReady(page);
      await page.uploadFile('#file', join(folder, 'damaged.flc'));
      let state = await h.waitForState(page, (s) => s.runs === 1 && !s.running);
      let desktop = h.desktopOutput(['damaged.flc'], folder);
      assert.equal(state.exitCode, desktop.status);
      assert.equal(await h.consoleText(page), desktop.text);
      assert.match(desktop.stdout, /^Not a FLIC file\n$/);

      await h.dropFile(page, 'huge.flc', large);
      state = await h.waitForState(page, (s) => s.runs === 2 && !s.running);
      desktop = h.desktopOutput(['huge.flc'], folder);
      assert.equal(state.exitCode, desktop.status);
      assert.equal(await h.consoleText(page), desktop.text);
      assert.match(desktop.stdout, /Unsupported FLC resolution {3}InHUGE\.FLC\n$/);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

describe('switching files', () => {
  test('a file dropped while another plays takes over cleanly, and the first comes back', limit, async () => {
    const fli = readFileSync(join(h.samplesDir, 'quelmo.fli'));
    const renderedFli = h.render(['--frames', '400', 'quelmo.fli', 'intv'], h.samplesDir);
    const renderedFlc = h.render(['--frames', '400', 'quelmo.flc', 'intv'], h.samplesDir);
    const page = await openPage('?file=quelmo.flc&effects=intv');
    try {
      await h.waitForState(page, (s) => s.picture >= 5);
      await h.dropFile(page, 'quelmo.fli', fli);
      await h.waitForState(page, (s) => s.runs === 2 && s.file === 'quelmo.fli' && s.picture >= 5);
      assertCanvasMatches(await h.readCanvas(page), renderedFli, 'quelmo.fli');
      assert.equal(await h.consoleText(page), 'Flic Opened\n\n');

      await page.click('#sample');
      await h.waitForState(page, (s) => s.runs === 3 && s.file === 'quelmo.flc' && s.picture >= 3);
      // The new run starts from the start: the generator and the frames as in a fresh program.
      assertCanvasMatches(await h.readCanvas(page), renderedFlc, 'quelmo.flc again');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      renderedFli.cleanUp();
      renderedFlc.cleanUp();
    }
  });
});

describe('a picture at a whole factor', () => {
  test('shown over the canvas at its own size, it matches quelmo-render\'s pictures as it changes, its colours change ' +
       'and the view switches', limit, async () => {
    const file = h.wholeFactorFile();
    const folder = mkdtempSync(join(tmpdir(), 'quelmo-factor-'));
    writeFileSync(join(folder, 'factor.flc'), file);
    const windowed = h.render(['--frames', '60', 'factor.flc'], folder);
    const full = h.render(['--frames', '60', 'factor.flc', 'fullscreen'], folder);
    const page = await openPage();
    try {
      await h.waitForReady(page);
      await h.dropFile(page, 'factor.flc', file);
      let state = await h.waitForState(page, (s) => s.file === 'factor.flc' && s.picture >= 2 && s.layer !== null);
      assert.deepEqual(state.layer, { x: 20, y: 0, scale: 6 });
      for (let n = state.picture + 1; n <= state.picture + 5; ++n) {
        await h.waitForState(page, (s, least) => s.picture >= least, n);
        assertCanvasMatches(await h.readCanvas(page), windowed, `window, picture ${n}`);
      }
      await page.keyboard.press(' ');
      state = await h.waitForState(page, (s) => s.width === 100);
      await h.waitForState(page, (s, n) => s.picture >= n, state.picture + 2);
      assert.equal((await page.evaluate(() => window.quelmoState)).layer, null);
      assertCanvasMatches(await h.readCanvas(page), full, 'full view');
      await page.keyboard.press(' ');
      state = await h.waitForState(page, (s) => s.width === 640 && s.layer !== null);
      await h.waitForState(page, (s, n) => s.picture >= n, state.picture + 2);
      assertCanvasMatches(await h.readCanvas(page), windowed, 'window again');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      windowed.cleanUp();
      full.cleanUp();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe('deeper colour', () => {
  test('a 24-bit file shows quelmo-render\'s true-colour pictures, in the window and by SPACE full', limit, async () => {
    const folder = mkdtempSync(join(tmpdir(), 'quelmo-deep-'));
    const frames = [0, 1, 2].map((k) => [h.trueColourCopyChunk(40, 30, (x, y) =>
      [(x * 6 + k * 40) & 255, (y * 8 + k * 7) & 255, (x * y + k * 90) & 255])]);
    const file = h.flcFile(40, 30, frames, 40, 24);
    writeFileSync(join(folder, 'deep.flc'), file);
    const windowed = h.render(['--frames', '60', 'deep.flc'], folder);
    const full = h.render(['--frames', '60', 'deep.flc', 'fullscreen'], folder);
    try {
      // A phone's page starts each run in the full view: SPACE brings the window.
      for (const view of [{ width: 1280, height: 800, scale: 1 }, { width: 390, height: 844, scale: 3 }]) {
        const label = `${view.width} x ${view.height}`;
        const page = await h.openPage(browser, server.url, view);
        try {
          await h.waitForReady(page);
          await h.dropFile(page, 'deep.flc', file);
          const first = view.width < 700 ? { width: 40, rendered: full } : { width: 640, rendered: windowed };
          const then = view.width < 700 ? { width: 640, rendered: windowed } : { width: 40, rendered: full };
          await h.waitForState(page, (s, w) => s.file === 'deep.flc' && s.picture >= 4 && s.width === w, first.width);
          assertCanvasMatches(await h.readCanvas(page), first.rendered, `${label}, first view`);
          await page.keyboard.press(' ');
          const switched = await h.waitForState(page, (s, w) => s.width === w, then.width);
          await h.waitForState(page, (s, n) => s.picture >= n, switched.picture + 2);
          assertCanvasMatches(await h.readCanvas(page), then.rendered, `${label}, after SPACE`);
          await page.keyboard.press('Escape');
          const ended = await h.waitForState(page, (s) => !s.running);
          assert.equal(ended.exitCode, 0);
          assert.deepEqual(page.errors, []);
        } finally {
          await page.close();
        }
      }
    } finally {
      windowed.cleanUp();
      full.cleanUp();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
