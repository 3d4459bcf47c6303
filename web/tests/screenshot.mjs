// Takes the README's pictures of the page: the sample in the television set, paused, in
// headless Chromium at a desktop size (1280 x 800) and a phone's (390 x 844 at three device
// pixels per CSS pixel, where the picture starts in its full view). Usage: node tests/screenshot.mjs DIR   (after building the web preset)
import { join } from 'node:path';
import * as h from './harness.mjs';

const dir = process.argv[2] ?? '.';
const views = [
  ['quelmo-web.png', { width: 1280, height: 800, scale: 1 }],
  ['quelmo-web-phone.png', { width: 390, height: 844, scale: 3 }],
];
const server = await h.serveFolder(h.siteDir);
const browser = await h.launchBrowser();
try {
  for (const [name, view] of views) {
    const page = await h.openPage(browser, `${server.url}?file=quelmo.flc&effects=intv`, view);
    await h.waitForState(page, (s) => s.picture >= 40);
    await page.keyboard.press('p'); // hold a picture still for the shot
    await h.waitForState(page, (s) => s.paused);
    await page.screenshot({ path: join(dir, name) });
    await page.close();
  }
} finally {
  await browser.closeAndClean();
  await server.close();
}
