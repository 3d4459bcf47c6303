// How long the page goes without answering while it plays files whose pictures cannot be shown
// in time, for its notes (not a test): the longest task on the page's thread (Chromium's long
// tasks, over 50 ms) from the drop of each file on, and the pictures shown meanwhile.
// Usage: node tests/measure-responsive.mjs [SECONDS]   (after building the web preset; QUELMO_SITE
// names another build's site to compare)
import * as h from './harness.mjs';

const seconds = Number(process.argv[2] ?? 12);
const colourFrames = (n, rgb) => Array.from({ length: n }, (_, i) => [h.colourZeroChunk(rgb(i))]);
const files = [
  ['4096 x 4096, 20 frames each a new colour 0, 25 ms', h.flcFile(4096, 4096, colourFrames(20, (i) => [i * 12, 0, 0]), 25), ''],
  ['the same with FULLSCREEN', h.flcFile(4096, 4096, colourFrames(20, (i) => [i * 12, 0, 0]), 25), 'fullscreen'],
  ['3000 x 3000, 20 frames each a new colour 0, 0 ms', h.flcFile(3000, 3000, colourFrames(20, (i) => [0, i * 12, 0]), 0), ''],
  ['4096 x 4096, 10,000 BLACK frames', h.flcFile(4096, 4096, Array.from({ length: 10_000 }, () => [h.blackChunk])), ''],
];
const server = await h.serveFolder(h.siteDir);
const browser = await h.launchBrowser();
try {
  for (const [label, bytes, effects] of files) {
    const page = await h.openPage(browser, server.url);
    // Ready to play (an earlier page ran its usage screen first).
    await h.waitForState(page, (s) => s.ready && (s.chosen != null || (s.runs >= 1 && !s.running)));
    await page.evaluate((ticked) => {
      for (const box of document.querySelectorAll('#effects input')) box.checked = box.value === ticked;
      window.longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
      }).observe({ type: 'longtask' });
    }, effects);
    await h.dropFile(page, 'measured.flc', bytes);
    await new Promise((done) => setTimeout(done, seconds * 1000));
    const result = await page.evaluate(() => ({
      longest: Math.round(Math.max(0, ...window.longTasks)), over50: window.longTasks.length,
      over100: window.longTasks.filter((ms) => ms > 100).length,
      pictures: window.quelmoState.picture, late: window.quelmoState.late,
    }));
    console.log(`${label} (${bytes.length} bytes), ${seconds} s: longest task ${result.longest} ms, ` +
                `${result.over50} over 50 ms, ${result.over100} over 100 ms; ${result.pictures} pictures` +
                `${result.late ? ', said to play late' : ''}`);
    await page.close();
  }
} finally {
  await browser.closeAndClean();
  await server.close();
}
