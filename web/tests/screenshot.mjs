// Takes the README's picture of the page: the sample in the television set, in headless
// Chromium. Usage: node tests/screenshot.mjs OUT.png   (after building the web preset)
import * as h from './harness.mjs';

const server = await h.serveFolder(h.siteDir);
const browser = await h.launchBrowser();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1180, height: 700 });
  await page.goto(`${server.url}?file=quelmo.flc&effects=intv`);
  await h.waitForState(page, (s) => s.picture >= 40);
  await page.keyboard.press('p'); // hold a picture still for the shot
  await h.waitForState(page, (s) => s.keyWaits >= 1);
  await page.screenshot({ path: process.argv[2] ?? 'quelmo-web.png' });
} finally {
  await browser.closeAndClean();
  await server.close();
}
