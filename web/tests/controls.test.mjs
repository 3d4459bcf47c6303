// The page as people use it, in headless Chromium: the picture's size on screens from a phone
// to 4K at several device pixel ratios, the controls that stand for the keys, keyboard-only use
// and the accessibility audit, the FLASHING warning, and the sentences that say how a run ended.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

let server;
let browser;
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

function openPage(query = '', view = {}) {
  return h.openPage(browser, `${server.url}${query}`, view);
}

// The canvas as laid out: its pixels, its box in CSS pixels, the view's width and whether the
// page is wider than the view.
function layoutOf(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const rect = canvas.getBoundingClientRect();
    return {
      pixels: { width: canvas.width, height: canvas.height },
      shown: window.quelmoState.shown,
      rect: { x: rect.left, y: rect.top + scrollY, width: rect.width, height: rect.height },
      viewWidth: innerWidth,
      pageWidth: document.documentElement.scrollWidth,
      reduced: canvas.classList.contains('reduced'),
    };
  });
}

// The part left..left+width, top..top+height of `picture` with each pixel repeated `across`
// times across and `down` times down.
function scaledPart(picture, { left, top, width, height }, across, down) {
  const out = { width: width * across, height: height * down };
  out.rgb = Buffer.alloc(out.width * out.height * 3);
  for (let y = 0; y < out.height; ++y) {
    for (let x = 0; x < out.width; ++x) {
      const from = ((top + Math.floor(y / down)) * picture.width + left + Math.floor(x / across)) * 3;
      picture.rgb.copy(out.rgb, (y * out.width + x) * 3, from, from + 3);
    }
  }
  return out;
}

// The screen over the middle of the picture against the canvas scaled by the layout's whole
// factors: every pixel a block of the same size, nothing smoothed. The browser puts the canvas
// on whole device pixels, rounding its place its own way: the screenshot takes a margin of two
// device pixels and the blocks must match at one offset inside it.
async function assertCrisp(page, layoutBefore, label) {
  // The part compared in view (a screenshot beyond the view would resize it).
  await page.evaluate(() => document.getElementById('canvas').scrollIntoView({ block: 'center' }));
  const layout = await layoutOf(page);
  assert.deepEqual(layout.shown, layoutBefore.shown, `${label}: scrolling changed the layout`);
  const across = layout.shown.width / layout.pixels.width;
  const down = layout.shown.height / layout.pixels.height;
  const part = { left: layout.pixels.width / 4, top: layout.pixels.height / 4,
                 width: layout.pixels.width / 4, height: layout.pixels.height / 4 };
  const ratio = layout.shown.ratio;
  const margin = 2;
  const clip = { x: layout.rect.x + (part.left * across - margin) / ratio,
                 y: layout.rect.y + (part.top * down - margin) / ratio,
                 width: (part.width * across + 2 * margin) / ratio,
                 height: (part.height * down + 2 * margin) / ratio };
  const shot = h.readScreenshot(await page.screenshot({ clip }));
  const expected = scaledPart(await h.readCanvas(page), part, across, down);
  let best = null;
  for (let dy = 0; dy <= 2 * margin; ++dy) {
    for (let dx = 0; dx <= 2 * margin; ++dx) {
      const window = { width: expected.width, height: expected.height, rgb: Buffer.alloc(expected.rgb.length) };
      for (let y = 0; y < expected.height; ++y) {
        const from = ((y + dy) * shot.width + dx) * 3;
        shot.rgb.copy(window.rgb, y * expected.width * 3, from, from + expected.width * 3);
      }
      const result = h.comparePixels(window, expected);
      if (best === null || result.differing < best.differing) best = result;
    }
  }
  assert.equal(best.differing, 0, `${label}: the screen is not the canvas at ${across} x ${down}, first at ${best.first}`);
}

async function setView(page, width, height, scale) {
  await page.setViewport({ width, height, deviceScaleFactor: scale });
  await page.waitForFunction((w, r) => innerWidth === w && devicePixelRatio === r, {}, width, scale);
  await page.evaluate(() => window.quelmoPlayer.layOut());
}

describe('layout', () => {
  const sizes = [[320, 640], [390, 844], [1280, 800], [3840, 2160]];
  const ratios = [1, 1.25, 2];
  // Device pixels per picture pixel where it is plain what fits.
  const known = { '3840x2160@1': 3, '390x844@2': 1, '1280x800@1': 1, '1280x800@1.25': 1 };

  test('the picture fills the space there is by whole factors of device pixels, at every size and ratio', limit, async () => {
    const page = await openPage('?file=quelmo.flc&effects=intv');
    try {
      await h.waitForState(page, (s) => s.picture >= 3);
      await page.click('#pause');
      await h.waitForState(page, (s) => s.paused);
      for (const [width, height] of sizes) {
        for (const ratio of ratios) {
          const label = `${width}x${height}@${ratio}`;
          await setView(page, width, height, ratio);
          const layout = await layoutOf(page);
          assert.ok(layout.pageWidth <= layout.viewWidth, `${label}: the page is ${layout.pageWidth} wide`);
          assert.ok(layout.rect.x >= 0 && layout.rect.x + layout.rect.width <= width, `${label}: the picture is cut`);
          const factor = layout.shown.width / layout.pixels.width;
          if (layout.reduced) {
            // Smaller than the picture only where one device pixel a pixel does not fit, and
            // then as wide as the view allows.
            assert.ok(factor < 1 && layout.pixels.width > width * ratio - 32, `${label}: ${factor}`);
            assert.ok(layout.shown.width >= width * ratio - 32, `${label}: ${layout.shown.width} wide`);
          } else {
            assert.ok(Number.isInteger(factor) && factor >= 1, `${label}: ${factor} device pixels a pixel`);
            assert.equal(layout.shown.height, layout.pixels.height * factor, `${label}: square pixels`);
            // A whole factor larger would not fit the space the page has for the picture: as wide
            // as the view, as high as what is left around it (at least six tenths of the view's:
            // a short view scrolls).
            const { space } = layout.shown;
            assert.ok(space.width >= width * ratio - 32 && space.height >= Math.floor(0.6 * height * ratio), label);
            assert.ok(layout.shown.width + layout.pixels.width > space.width ||
                      layout.shown.height + layout.pixels.height > space.height, label);
            await assertCrisp(page, layout, label);
          }
          if (label in known) assert.equal(factor, known[label], label);
        }
      }
      // The 320 x 200 picture (SPACE): each row a whole number of times, near the 4:3 shape
      // (twice across and down in the 1000 x 600 device pixels there: three times down would be
      // further from 4:3).
      await setView(page, 1280, 800, 1.25);
      await page.click('#pause');
      await h.waitForState(page, (s) => !s.paused);
      await page.click('#switch');
      await h.waitForState(page, (s) => s.width === 320);
      await page.click('#pause');
      await h.waitForState(page, (s) => s.paused);
      const layout = await layoutOf(page);
      assert.deepEqual([layout.shown.width, layout.shown.height], [640, 400]);
      await assertCrisp(page, layout, '320 x 200 at 1.25');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

describe('layout of a picture at a whole factor', () => {
  test('the picture over the canvas covers its place on the screen, crisp, at every ratio', limit, async () => {
    const page = await openPage();
    try {
      await h.waitForReady(page);
      await h.dropFile(page, 'factor.flc', h.wholeFactorFile());
      await h.waitForState(page, (s) => s.file === 'factor.flc' && s.picture >= 3 && s.layer !== null);
      await page.click('#pause');
      await h.waitForState(page, (s) => s.paused);
      for (const [width, height, ratio] of [[1280, 800, 1], [1280, 800, 1.25], [3840, 2160, 1], [390, 844, 3]]) {
        const label = `${width}x${height}@${ratio}`;
        await setView(page, width, height, ratio);
        const layout = await layoutOf(page);
        assert.ok(!layout.reduced, label);
        await assertCrisp(page, layout, label);
      }
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

describe('phone and 4K', () => {
  // The page's boxes in CSS pixels: the canvas, the controls in view, and how far it scrolls.
  const boxes = (page) => page.evaluate(() => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, width: r.width, height: r.height };
    };
    const targets = [...document.querySelectorAll('#controls button, #controls label, #controls input[type="checkbox"]')]
      .map((element) => ({ name: element.id || element.textContent.trim(), ...box(element) }));
    return { canvas: box(document.getElementById('canvas')), controls: box(document.getElementById('controls')),
             console: box(document.getElementById('console')), targets,
             view: { width: innerWidth, height: innerHeight },
             page: { width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight },
             note: document.querySelector('header .note').textContent };
  });

  test('on a phone the picture comes first, in its full view as wide as whole device pixels allow; the controls follow at 44 x 44', limit, async () => {
    const page = await openPage('', { width: 390, height: 844, scale: 3 });
    try {
      const ready = await h.waitForReady(page);
      assert.equal(ready.message, 'Ready: press Play to play quelmo.flc, or choose a FLIC file of your own.');
      let layout = await boxes(page);
      assert.doesNotMatch(layout.note, /320 x 200/);
      assert.ok(layout.canvas.bottom <= layout.view.height && layout.canvas.bottom <= layout.controls.top, 'the screen first');
      const small = layout.targets.filter((target) => target.width < 44 || target.height < 44);
      assert.deepEqual(small, []);

      // A tap on the screen plays the sample, which switches to its full view: 320 x 200 three
      // device pixels across a pixel (four down, near 4:3), 320 of the 390 CSS pixels.
      await page.click('#screen');
      const state = await h.waitForState(page, (s) => s.runs === 1 && s.width === 320 && s.picture >= 4);
      assert.equal(state.file, 'quelmo.flc');
      assert.deepEqual(state.shown, { width: 960, height: 800, ratio: 3, space: state.shown.space });
      layout = await boxes(page);
      assert.equal(layout.canvas.width, 320);
      assert.ok(layout.canvas.bottom <= layout.view.height && layout.canvas.bottom <= layout.controls.top);
      assert.ok(layout.page.width <= layout.view.width);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  test('at 3840 x 2160 nothing scrolls and the console panel stays on screen', limit, async () => {
    const page = await openPage('?file=quelmo.flc', { width: 3840, height: 2160, scale: 1 });
    try {
      await h.waitForState(page, (s) => s.picture >= 3);
      // The usage screen's text fills the panel to its largest.
      await page.evaluate(() => window.quelmoPlayer.play(null, null, []));
      await h.waitForState(page, (s) => s.runs === 2 && !s.running);
      const layout = await boxes(page);
      assert.ok(layout.page.height <= layout.view.height && layout.page.width <= layout.view.width,
                `the page is ${layout.page.width} x ${layout.page.height}`);
      assert.ok(layout.console.height > 100 && layout.console.bottom <= layout.view.height);
      assert.equal(layout.canvas.width, 1920);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

// What the element in focus is: its id, or its value for an effect's box.
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  return element?.id || element?.value || element?.tagName;
});

// Whether the element in focus shows a focus ring (the file chooser's on its label).
const focusShows = (page) => page.evaluate(() => {
  let element = document.activeElement;
  if (element.id === 'file') element = document.querySelector('label[for="file"]');
  return getComputedStyle(element).outlineStyle !== 'none';
});

// Presses Tab (Shift-Tab when `back`) until `target` has the focus; returns what had it on the
// way, each checked for a visible focus ring.
async function tabTo(page, target, { back = false } = {}) {
  const seen = [];
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press('Tab', { shift: back });
    const now = await focused(page);
    seen.push(now);
    assert.ok(await focusShows(page), `no visible focus on ${now}`);
    if (now === target) return seen;
  }
  throw new Error(`Tab never reached ${target}: ${seen.join(', ')}`);
}

describe('controls', () => {
  test('the buttons do what their keys do; effects and the file\'s speed apply as they are ticked', limit, async () => {
    const negative = h.render(['--frames', '40', 'quelmo.flc', 'negative'], h.samplesDir);
    const fileSpeed = h.render(['--frames', '4', '--delay=file', 'quelmo.flc', 'negative'], h.samplesDir);
    fileSpeed.cleanUp();
    let page = await openPage('?file=quelmo.flc');
    try {
      // At the file's own speed unless unticked.
      const speed = fileSpeed.pictures[2].delay;
      assert.equal(speed, 50);
      await h.waitForState(page, (s, d) => s.picture >= 3 && s.delayMs === d, speed);
      assert.ok(await page.evaluate(() => document.getElementById('file-speed').checked));
      // Down, down, up, as the keys test does.
      for (const [button, delay] of [['#slower', speed + 1], ['#slower', speed + 2], ['#faster', speed + 1]]) {
        await page.click(button);
        await h.waitForState(page, (s, d) => s.delayMs === d, delay);
        assert.equal(await page.evaluate(() => document.getElementById('delay').textContent), `${delay} ms`);
      }
      await page.click('#switch');
      await h.waitForState(page, (s) => s.width === 320);
      await page.click('#switch');
      await h.waitForState(page, (s) => s.width === 640);

      await page.click('#pause');
      const paused = await h.waitForState(page, (s) => s.paused && s.keyWaits >= 2);
      await h.waitForState(page, (s, n) => s.keyWaits >= n, paused.keyWaits + 3);
      assert.equal((await h.waitForState(page, () => true)).picture, paused.picture);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('pause').textContent,
        document.getElementById('pause').getAttribute('aria-pressed')]), ['Resume', 'true']);
      await page.click('#pause');
      await h.waitForState(page, (s, n) => !s.paused && s.picture > n, paused.picture);

      // Ticking an effect plays again with it, from the start, as quelmo-render draws it.
      await page.click('#effects input[value="negative"]');
      await h.waitForState(page, (s) => s.runs === 2 && s.picture >= 4);
      const shot = await h.readCanvas(page);
      assert.equal(h.comparePixels(shot, h.readIndexedPng(negative.picturePath(shot.picture))).differing, 0);

      // Unticked: the player's starting 25 ms, now and on the next visit.
      await page.click('#file-speed');
      await h.waitForState(page, (s) => s.runs === 3 && s.picture >= 3 && s.delayMs === 25);
      assert.deepEqual(page.errors, []);
      await page.close();
      page = await openPage('?file=quelmo.flc', { keepChoices: true });
      await h.waitForState(page, (s) => s.picture >= 3 && s.delayMs === 25);
      assert.equal(await page.evaluate(() => document.getElementById('file-speed').checked), false);
    } finally {
      await page.close();
      negative.cleanUp();
    }
  });

  test('keyboard only: every control in reach with a visible focus, no trap, SPACE and ENTER act on the control', limit, async () => {
    const page = await openPage();
    try {
      await h.waitForReady(page);
      // The file chooser comes first, named by its label.
      assert.deepEqual(await tabTo(page, 'file'), ['file']);
      assert.equal(await page.evaluate(() => document.getElementById('file').labels[0].textContent), 'Choose a file…');
      await tabTo(page, 'sample');
      await page.keyboard.press('Enter');
      const playing = await h.waitForState(page, (s) => s.runs === 1 && s.picture >= 3);
      // Keys other than SPACE and ENTER reach the player wherever the focus is.
      await page.keyboard.press('ArrowDown');
      await h.waitForState(page, (s, d) => s.delayMs === d, playing.delayMs + 1);

      // Tab and Shift-Tab leave the player's keys and move on; play goes on.
      const ahead = await tabTo(page, 'screen');
      assert.ok(ahead.includes('negative') && ahead.includes('pause') && ahead.includes('file-speed'), ahead.join(', '));
      await tabTo(page, 'fullscreen', { back: true });
      const state = await h.waitForState(page, () => true);
      assert.ok(state.running && state.runs === 1);

      // SPACE on an effect's box ticks it (and plays again with it); the display stays.
      await tabTo(page, 'negative', { back: true });
      await page.keyboard.press(' ');
      await h.waitForState(page, (s) => s.runs === 2 && s.picture >= 3);
      assert.equal((await h.waitForState(page, () => true)).width, 640);
      assert.ok(await page.evaluate(() => document.querySelector('#effects input[value="negative"]').checked));

      // ENTER and SPACE on Pause press it.
      await tabTo(page, 'pause');
      await page.keyboard.press('Enter');
      await h.waitForState(page, (s) => s.paused);
      await page.keyboard.press(' ');
      await h.waitForState(page, (s) => !s.paused);
      assert.equal((await h.waitForState(page, () => true)).width, 640);

      // ESC ends play as before.
      await page.keyboard.press('Escape');
      const ended = await h.waitForState(page, (s) => !s.running);
      assert.equal(ended.exitCode, 0);
      assert.match(ended.message, /^quelmo\.flc ended\. Press Play to play it again\.$/);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  test('Chromium\'s accessibility checks: every control named, no low contrast, no form issues', limit, async () => {
    const page = await openPage('?file=quelmo.flc');
    try {
      await h.waitForState(page, (s) => s.picture >= 3);
      const { nodes } = await page.send('Accessibility.getFullAXTree');
      const controls = nodes.filter((node) => !node.ignored &&
        ['button', 'checkbox', 'textbox', 'combobox', 'link', 'image', 'status', 'alert'].includes(node.role?.value));
      assert.ok(controls.length >= 15, `${controls.length} controls`);
      const unnamed = controls.filter((node) => node.role.value !== 'status' && node.role.value !== 'alert' && !node.name?.value);
      assert.deepEqual(unnamed.map((node) => node.role.value), []);
      assert.ok(controls.some((node) => node.role.value === 'status'), 'a status line for screen readers');

      // Chromium's form checks (labels, names, autocomplete).
      const issues = [];
      page.on('Audits.issueAdded', ({ issue }) => issues.push(issue));
      await page.send('Audits.enable');
      const { formIssues } = await page.send('Audits.checkFormsIssues');
      assert.deepEqual([...issues, ...formIssues].map((issue) => issue.code), []);

      // Text contrast at WCAG AA (4.5:1), against the nearest background that is not clear.
      const lowContrast = await page.evaluate(() => {
        const rgb = (colour) => colour.match(/[\d.]+/g).map(Number);
        const luminance = ([r, g, b]) => [r, g, b].map((v) => {
          const c = v / 255;
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        }).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
        const found = [];
        for (const element of document.querySelectorAll('body *')) {
          const text = [...element.childNodes].filter((node) => node.nodeType === 3).map((node) => node.textContent).join('').trim();
          if (text === '' || element.offsetParent === null) continue;
          let back = element;
          while (back && rgb(getComputedStyle(back).backgroundColor)[3] === 0) back = back.parentElement;
          const fore = luminance(rgb(getComputedStyle(element).color));
          const behind = luminance(rgb(getComputedStyle(back ?? document.body).backgroundColor));
          const ratio = (Math.max(fore, behind) + 0.05) / (Math.min(fore, behind) + 0.05);
          if (ratio < 4.5) found.push(`${element.tagName}#${element.id} "${text.slice(0, 20)}": ${ratio.toFixed(2)}`);
        }
        return found;
      });
      assert.deepEqual(lowContrast, []);
    } finally {
      await page.close();
    }
  });
});

describe('flashing', () => {
  test('FLASHING plays only once its warning is answered; with reduced motion it is asked every time', limit, async () => {
    let page = await openPage('?file=quelmo.flc&effects=flashing');
    try {
      let state = await h.waitForState(page, (s) => s.flashingWarning);
      assert.equal(state.runs, 0);
      assert.equal(await focused(page), 'flashing-no');
      await page.click('#flashing-no');
      state = await h.waitForState(page, (s) => s.runs === 1 && s.picture >= 2);
      assert.deepEqual(state.effects, []);
      assert.equal(await page.evaluate(() => document.querySelector('#effects input[value="flashing"]').checked), false);

      await page.click('#effects input[value="flashing"]');
      await h.waitForState(page, (s) => s.flashingWarning);
      await page.click('#flashing-yes');
      state = await h.waitForState(page, (s) => s.runs === 2 && s.picture >= 2);
      assert.deepEqual(state.effects, ['flashing']);
      // Answered: ticking another effect plays again without asking.
      await page.click('#effects input[value="negative"]');
      state = await h.waitForState(page, (s) => s.runs === 3 && s.picture >= 2);
      assert.deepEqual(state.effects, ['negative', 'flashing']);
      await page.close();

      page = await browser.newPage();
      await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
      await page.goto(`${server.url}?file=quelmo.flc&effects=flashing`);
      await h.waitForState(page, (s) => s.flashingWarning);
      assert.equal(await focused(page), 'flashing-no');
      await page.click('#flashing-yes');
      await h.waitForState(page, (s) => s.runs === 1 && s.picture >= 2);
      await page.click('#effects input[value="negative"]');
      state = await h.waitForState(page, (s) => s.flashingWarning);
      assert.equal(state.runs, 1);
    } finally {
      await page.close();
    }
  });
});

describe('messages', () => {
  const folder = mkdtempSync(join(tmpdir(), 'quelmo-web-messages-'));
  after(() => rmSync(folder, { recursive: true, force: true }));
  const header = (width, height, frames) => {
    const bytes = Buffer.alloc(128);
    bytes.writeUInt32LE(128, 0);
    bytes.writeUInt16LE(0xaf12, 4);
    bytes.writeUInt16LE(frames, 6);
    bytes.writeUInt16LE(width, 8);
    bytes.writeUInt16LE(height, 10);
    bytes.writeUInt16LE(8, 12);
    bytes.writeUInt32LE(128, 80);
    return bytes;
  };
  const frame = (size) => {
    const bytes = Buffer.alloc(16);
    bytes.writeUInt32LE(size, 0);
    bytes.writeUInt16LE(0xf1fa, 4);
    return bytes;
  };
  // A file, the sentence on the status line, and the player's own words in the console panel.
  const cases = [
    ['picture.png', Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), /^picture\.png is not a FLIC file\. Choose an animation ending in \.fli or \.flc\.$/, /^Not a FLIC file\n/],
    ['empty.flc', Buffer.alloc(0), /^empty\.flc is not a FLIC file\./, /^Not a FLIC file\n/],
    ['big.flc', header(4097, 480, 1), /^big\.flc is 4097 x 480 pixels; this player plays sizes from 1 x 1 to 4096 x 4096\. Choose another file\.$/, /Unsupported FLC resolution {3}InBIG\.FLC\n/],
    ['cut.flc', Buffer.concat([header(320, 200, 2), frame(16), frame(1_000_000)]), /^Frame 2 of cut\.flc is damaged, so play stopped there\./, /Bad Frame in CUT\.FLC\n/],
    ['first.flc', Buffer.concat([header(640, 480, 2), frame(1_000_000)]), /^The first frame of first\.flc is damaged, so nothing plays\./, /Bad Frame in FIRST\.FLC\n/],
    ['none.flc', header(320, 200, 0), /^none\.flc has no frames: its header counts none, so there is nothing to play\. Choose another file\.$/, /^Flic Opened\n/],
    ['none640.flc', header(640, 480, 0), /^none640\.flc has no frames:/, /Bad Frame in NONE640\.FLC\n/],
    ['short.flc', header(640, 480, 3), /^short\.flc ends after its header: none of its 3 frames is there\./, /Bad Frame in SHORT\.FLC\n/],
    ['depth.flc', Buffer.concat([header(400, 79, 1), frame(16)]).fill(255, 12, 13), /^depth\.flc cannot be played: colour depth 255 in the header; only 8, 15, 16 and 24-bit colour FLICs are decoded\. Choose another file\.$/, /Unsupported FLC resolution {3}InDEPTH\.FLC\n/],
  ];
  test('how a run ended, said in a sentence, with the player\'s own text in the console panel', limit, async () => {
    const page = await openPage();
    try {
      await h.waitForReady(page);
      for (const [i, [name, bytes, sentence, own]] of cases.entries()) {
        await h.dropFile(page, name, bytes);
        const state = await h.waitForState(page, (s, n) => s.runs === n && !s.running, i + 1);
        assert.match(state.message, sentence, name);
        assert.match(await h.consoleText(page), own, name);
        assert.equal(await page.evaluate(() => document.getElementById('status').className), 'error');
      }
      await page.click('#sample');
      await h.waitForState(page, (s) => s.file === 'quelmo.flc' && s.picture >= 2);
      await page.click('#stop');
      const state = await h.waitForState(page, (s) => !s.running);
      assert.equal(state.message, 'Stopped quelmo.flc.');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

describe('timing', () => {
  test('one timer a picture while playing; a paused player wakes about once a second', limit, async () => {
    const page = await openPage('?file=quelmo.flc');
    try {
      let state = await h.waitForState(page, (s) => s.picture >= 5);
      const before = { picture: state.picture, timers: state.timedWaits };
      state = await h.waitForState(page, (s, n) => s.picture >= n + 60, before.picture);
      const pictures = state.picture - before.picture, timers = state.timedWaits - before.timers;
      assert.ok(timers <= pictures + 1, `${timers} timers for ${pictures} pictures`);

      await page.click('#pause');
      state = await h.waitForState(page, (s) => s.paused);
      const started = Date.now();
      await page.evaluate(() => new Promise((done) => setTimeout(done, 3000)));
      const after = await h.waitForState(page, () => true);
      const seconds = (Date.now() - started) / 1000;
      assert.ok(after.keyWaits - state.keyWaits <= seconds + 1,
                `${after.keyWaits - state.keyWaits} wakes in ${seconds} s of pause`);
      assert.ok(after.timedWaits - state.timedWaits <= 1);
      assert.equal(after.picture, state.picture);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

describe('saving', () => {
  // The bytes the page offered last for download.
  const savedBytes = async (page) => Buffer.from(await page.evaluate(() => {
    let binary = '';
    for (const byte of window.quelmoPlayer.savedBytes()) binary += String.fromCharCode(byte);
    return btoa(binary);
  }), 'base64');

  // The page codes PNGs with a deflate of its own, the desktop through zlib: the pictures are
  // the same indices in the same palette, in other bytes.
  const samePicture = (saved, written) => {
    const a = h.readPngRows(saved, 'saved'), b = h.readPngRows(written, 'written');
    return a.width === b.width && a.height === b.height && a.colourType === 3 &&
           b.colourType === 3 && a.palette.equals(b.palette) && a.rows.equals(b.rows);
  };

  test('the picture shown and a GIF of one pass are what quelmo-render writes', limit, async () => {
    const folder = mkdtempSync(join(tmpdir(), 'quelmo-web-saving-'));
    const page = await openPage('?file=quelmo.flc&effects=intv,negative');
    try {
      const playing = await h.waitForState(page, (s) => s.picture >= 6);
      // A speed of the user's own, which play keeps after the GIF.
      await page.click('#slower');
      await page.click('#slower');
      await h.waitForState(page, (s, d) => s.delayMs === d, playing.delayMs + 2);
      await page.click('#pause');
      const paused = await h.waitForState(page, (s) => s.paused);
      await page.click('#save-picture');
      let state = await h.waitForState(page, (s) => s.saved !== null);
      assert.equal(state.saved.name, `quelmo-${String(paused.picture).padStart(4, '0')}.png`);
      const rendered = h.render(['--frames', String(paused.picture), 'quelmo.flc', 'intv', 'negative'], h.samplesDir);
      try {
        assert.ok(samePicture(await savedBytes(page), readFileSync(rendered.picturePath(paused.picture))),
                  `picture ${paused.picture} differs from quelmo-render's`);
      } finally {
        rendered.cleanUp();
      }

      await page.click('#save-gif');
      state = await h.waitForState(page, (s) => s.saved.name === 'quelmo.gif' && s.running && s.runs === 2);
      const gif = join(folder, 'quelmo.gif');
      const tool = spawnSync(h.renderBinary, ['--gif', gif, '--delay=file', 'quelmo.flc', 'intv', 'negative'], { cwd: h.samplesDir });
      assert.equal(tool.status, 0, String(tool.stderr));
      assert.ok((await savedBytes(page)).equals(readFileSync(gif)), 'the GIF differs from quelmo-render --gif');
      assert.match(state.message, /^Saved quelmo\.gif \(\d+ KB\), one pass of quelmo\.flc\.$/);
      await h.waitForState(page, (s, d) => s.runs === 2 && s.picture >= 2 && s.delayMs === d, playing.delayMs + 2);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
