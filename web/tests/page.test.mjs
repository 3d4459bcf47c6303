// The page around the player in headless Chromium: requests that overtake each other, errors
// said in sentences and never thrown, what the address may ask for, and text that could
// restyle the console panel.
import assert from 'node:assert/strict';
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

let server;
let browser;
const limit = { timeout: 5 * 60_000 };
const hookLimit = { timeout: 2 * 60_000 };
const folder = mkdtempSync(join(tmpdir(), 'quelmo-web-page-'));

before(async () => {
  server = await h.serveFolder(h.siteDir);
  browser = await h.launchBrowser();
}, hookLimit);

after(async () => {
  await browser?.closeAndClean();
  await server?.close();
  rmSync(folder, { recursive: true, force: true });
}, hookLimit);

function openPage(query = '', view = {}) {
  return h.openPage(browser, `${server.url}${query}`, view);
}

// A FLIC header of `width` x `height` and nothing else.
function flicHeader(width, height) {
  const header = Buffer.alloc(128 + 16, 0);
  header.writeUInt32LE(header.length, 0);
  header.writeUInt16LE(0xaf12, 4);
  header.writeUInt16LE(1, 6);
  header.writeUInt16LE(width, 8);
  header.writeUInt16LE(height, 10);
  header.writeUInt16LE(8, 12);
  header.writeUInt32LE(128, 80);
  return header;
}

// A sparse file of `size` bytes starting with `head`: large on the page, nothing on disk.
function sparseFile(name, head, size) {
  const path = join(folder, name);
  const fd = openSync(path, 'w');
  writeSync(fd, head, 0, head.length, 0);
  writeSync(fd, Buffer.from([0]), 0, 1, size - 1);
  closeSync(fd);
  return path;
}

// The status line while playing, less the note a busy machine may add that play is late.
function playingSentence(state) {
  return state.late ? state.message.replace(/ Its frames cannot be shown in time: .*$/, '') : state.message;
}

// No control character but the line end in the console panel's text.
async function assertConsoleClean(page) {
  const text = await h.consoleText(page);
  assert.doesNotMatch(text, /[\x00-\x09\x0b-\x1f\x7f-\x9f]/, `raw control characters in ${JSON.stringify(text)}`);
  return text;
}

describe('requests', () => {
  test('a file chosen while the address\'s download is on its way keeps playing; the download is dropped', limit, async () => {
    const page = await openPage('?file=held/quelmo.fli');
    try {
      await h.waitForState(page, (s) => s.ready && /Loading/.test(s.message));
      await page.uploadFile('#file', join(h.samplesDir, 'quelmo.flc'));
      await h.waitForState(page, (s) => s.file === 'quelmo.flc' && s.picture >= 2);
      // The download comes in, and the run of the chosen file goes on as the only one.
      server.release();
      while (server.sent('/held/quelmo.fli') === 0) await new Promise((done) => setTimeout(done, 50));
      const before = await h.waitForState(page, () => true);
      await h.waitForState(page, (s, n) => s.picture >= n + 5, before.picture);
      const state = await h.waitForState(page, () => true);
      assert.equal(state.file, 'quelmo.flc');
      assert.equal(state.runs, 1);
      assert.ok(state.running);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

describe('errors', () => {
  // Addresses of files the page does not fetch, and what the status line says for them.
  const refused = [
    ['javascript:alert(1)', /not a file of this site/],
    ['file:///etc/passwd', /not a file of this site/],
    ['//elsewhere.invalid/x.flc', /not a file of this site/],
    ['http://[::1', /not a file of this site/],
    ['nosuch.flc', /nosuch\.flc could not be loaded \(the server answered 404/],
    ['%E0%A4%A.flc', /%E0%A4%A\.flc could not be loaded \(the server answered 404/],
  ];
  test('files the address cannot have are refused in a sentence, with no error thrown', limit, async () => {
    for (const [file, message] of refused) {
      const page = await openPage(`?file=${encodeURIComponent(file)}`);
      try {
        const state = await h.waitForState(page, (s) => s.ready && s.message !== '' && !/Loading/.test(s.message));
        assert.match(state.message, message, file);
        assert.equal(state.runs, 0, file);
        assert.equal(await page.evaluate(() => document.getElementById('status').className), 'error');
        assert.deepEqual(page.errors, [], file);
      } finally {
        await page.close();
      }
    }
  });

  test('a huge file is refused from its header: not a FLIC, or too large to play here', limit, async () => {
    const gib = 1024 * 1024 * 1024;
    const notFlic = sparseFile('huge.bin', Buffer.alloc(128, 0x5a), 3 * gib);
    const bigFlic = sparseFile('huge.flc', flicHeader(320, 200), 3 * gib);
    const page = await openPage();
    try {
      await h.waitForReady(page);
      await page.uploadFile('#file', notFlic);
      let state = await h.waitForState(page, (s) => s.runs === 1 && !s.running);
      assert.equal(state.bytesRead, 128);
      assert.equal(await h.consoleText(page), h.desktopOutput(['huge.bin'], folder).text);

      await page.uploadFile('#file', bigFlic);
      state = await h.waitForState(page, (s) => /huge\.flc is 3072 MB; this page plays files of up to 1024 MB/.test(s.message));
      assert.equal(state.bytesRead, 128);
      assert.equal(state.runs, 1);

      // A download that never ends is cut off after its header.
      await page.evaluate(() => window.quelmoPlayer.playUrl('endless/stream.flc'));
      state = await h.waitForState(page, (s) => s.runs === 2 && !s.running);
      assert.ok(server.sent('/endless/stream.flc') < 64 * 1024 * 1024, `${server.sent('/endless/stream.flc')} bytes sent`);
      assert.match(await h.consoleText(page), /^Not a FLIC file\n/);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  test('a chosen file that cannot be read is said so, and nothing plays', limit, async () => {
    const page = await openPage();
    try {
      await h.waitForReady(page);
      // A folder of that name: the browser cannot read it as a file.
      mkdirSync(join(folder, 'gone.flc'));
      await page.uploadFile('#file', join(folder, 'gone.flc'));
      const state = await h.waitForState(page, (s) => /gone\.flc could not be read/.test(s.message));
      assert.equal(state.runs, 0);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  test('the effects the address or the player leaves out are named, and only those', limit, async () => {
    const page = await openPage('?effects=intv,bogus,negative');
    try {
      let state = await h.waitForReady(page);
      assert.equal(state.notice, 'The address asks for an effect this player does not have: "bogus"; it is left ' +
                   'out. Files play with NEGATIVE, INTV. The player\'s effects are FULLSCREEN, PIXELLATE, FLOATER, ' +
                   'GHOSTLY, NEGATIVE, FLASHING, INTV.');
      assert.equal(state.message, 'Ready: press Play to play quelmo.flc, or choose a FLIC file of your own.');
      await page.click('#play');
      state = await h.waitForState(page, (s) => s.runs === 1 && s.picture >= 2);
      assert.equal(playingSentence(state), 'Playing quelmo.flc with NEGATIVE, INTV.');
      // 400 x 79 does not fit the television: INTV goes, NEGATIVE stays.
      await h.dropFile(page, 'wide.flc', h.flcFile(400, 79, [[h.blackChunk], [h.colourZeroChunk([255, 0, 0])]], 40));
      state = await h.waitForState(page, (s) => s.runs === 2 && s.picture >= 2);
      assert.equal(playingSentence(state), 'Playing wide.flc with NEGATIVE. INTV is left out: 400 x 79 does not fit ' +
                   'the television\'s 320 x 200 screen.');
      assert.deepEqual(state.effects, ['negative']);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

describe('control characters', () => {
  test('in the address\'s effects and in file names they never reach the console panel raw', limit, async () => {
    const page = await openPage(`?file=quelmo.flc&effects=intv,${encodeURIComponent('\x1b[2J\x1b[31mX\x1b]0;t\x07')}`);
    try {
      let state = await h.waitForState(page, (s) => s.picture >= 2);
      assert.match(state.notice, /does not have: "\\u001b\[2J\\u001b\[31mX\\u001b\]0;t\\u0007"/);
      assert.equal(await assertConsoleClean(page), 'Flic Opened\n\n');

      const name = 'a\x1b[2J\x1b[41mb\x07.flc';
      await h.dropFile(page, name, flicHeader(4097, 4097));
      state = await h.waitForState(page, (s) => s.runs === 2 && !s.running);
      const text = await assertConsoleClean(page);
      assert.match(text, /Unsupported FLC resolution {3}InA\?\[2J\?\[41MB\?\.FLC\n/);
      assert.equal(await page.evaluate(() => document.querySelectorAll('#console span[style]').length), 0);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

describe('responsiveness', () => {
  // 4096 x 4096, each frame a new colour 0 over the whole picture: a picture the page cannot
  // show in 25 ms.
  const colours = h.flcFile(4096, 4096, Array.from({ length: 20 }, (_, i) => [h.colourZeroChunk([i * 12, 255 - i * 12, 0])]), 25);

  test('a file whose frames cannot be shown in time plays late and says so; keys, Stop and the file chooser act', limit, async () => {
    assert.equal(colours.length, 728);
    const page = await openPage();
    try {
      await h.waitForReady(page);
      // A processor four times slower than this one: the pictures are late on any machine.
      await page.send('Emulation.setCPUThrottlingRate', { rate: 4 });
      await h.dropFile(page, 'colours.flc', colours);
      let state = await h.waitForState(page, (s) => s.late);
      assert.match(state.message, /^Playing colours\.flc\. It plays full screen: 4096 x 4096 does not fit the 640 x 480 window\. Its frames cannot be shown in time: it plays late, about \d+ ms a frame where 25 ms are asked\.$/);
      // Keys: M plays as fast as frames can be drawn, cursor down one millisecond slower.
      await page.keyboard.press('m');
      await h.waitForState(page, (s) => s.delayMs === 0);
      await page.keyboard.press('ArrowDown');
      await h.waitForState(page, (s) => s.delayMs === 1);
      await page.click('#stop');
      state = await h.waitForState(page, (s) => !s.running);
      assert.equal(state.message, 'Stopped colours.flc.');

      // 3000 x 3000 as fast as it can: the file chooser takes another file.
      await h.dropFile(page, 'large.flc', h.flcFile(3000, 3000, Array.from({ length: 20 }, (_, i) => [h.colourZeroChunk([0, i * 12, 0])])));
      await h.waitForState(page, (s) => s.file === 'large.flc' && s.picture >= 3);
      await page.keyboard.press('m');
      await h.waitForState(page, (s) => s.delayMs === 0 && s.late);
      await page.uploadFile('#file', join(h.samplesDir, 'quelmo.flc'));
      state = await h.waitForState(page, (s) => s.file === 'quelmo.flc' && s.picture >= 3);
      assert.equal(state.runs, 3);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  test('while a GIF of a large file is made the page answers; Stop ends it and nothing is saved', limit, async () => {
    const page = await openPage();
    try {
      await h.waitForReady(page);
      await h.dropFile(page, 'colours.flc', colours);
      await h.waitForState(page, (s) => s.file === 'colours.flc' && s.picture >= 3);
      await page.click('#save-gif');
      const saving = await h.waitForState(page, (s) => s.saving);
      assert.equal(saving.message, 'Making a GIF of one pass of colours.flc…');
      await h.waitForState(page, (s, n) => s.yields > n, saving.yields);
      await page.click('#stop');
      const state = await h.waitForState(page, (s) => !s.saving);
      assert.equal(state.message, 'Stopped making a GIF of colours.flc; none was saved.');
      assert.equal(state.saved, null);
      assert.equal(state.running, false);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  test('Stop and ESC act during the first pass over a file of many large frames, before its first frame shows', limit, async () => {
    // One frame more than the header counts, last in the file: a ring frame to settle, which
    // takes a pass over every frame before the first one shows.
    const black = h.flcFile(4096, 4096, Array.from({ length: 10_001 }, () => [h.blackChunk]));
    black.writeUInt16LE(10_000, 6);
    const page = await openPage();
    try {
      await h.waitForReady(page);
      await h.dropFile(page, 'black.flc', black);
      // The loading screen's wait has begun; the next moment the program gives the page is
      // from the pass that follows it.
      const loading = await h.waitForState(page, (s) => s.file === 'black.flc' && s.picture === 1 && s.timedWaits >= 1);
      await h.waitForState(page, (s, n) => s.yields > n, loading.yields);
      await page.click('#stop');
      let state = await h.waitForState(page, (s) => !s.running);
      assert.equal(state.message, 'Stopped black.flc.');
      assert.equal(state.picture, 1);

      await page.click('#play');
      state = await h.waitForState(page, (s) => s.runs === 2 && s.picture === 1 && s.timedWaits >= 1);
      await h.waitForState(page, (s, n) => s.yields > n, state.yields);
      await page.keyboard.press('Escape');
      state = await h.waitForState(page, (s) => !s.running);
      assert.equal(state.message, 'Stopped black.flc.');
      assert.equal(state.picture, 1);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});
