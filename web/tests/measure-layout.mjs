// The page's layout on a phone and a 4K screen, for its notes (not a test): the picture's width
// in CSS pixels and as a share of the screen, whether it is on the first screen, the smallest
// control, and whether anything scrolls.
// Usage: node tests/measure-layout.mjs   (after building the web preset)
import * as h from './harness.mjs';

const views = [
  { label: 'phone 390 x 844 at 3', width: 390, height: 844, scale: 3 },
  { label: '4K 3840 x 2160 at 1', width: 3840, height: 2160, scale: 1 },
];
const server = await h.serveFolder(h.siteDir);
const browser = await h.launchBrowser();
try {
  for (const view of views) {
    for (const query of ['', '?file=quelmo.flc']) {
      const page = await h.openPage(browser, `${server.url}${query}`, view);
      if (query === '') await h.waitForState(page, (s) => s.chosen !== null);
      else await h.waitForState(page, (s) => s.picture >= 6);
      const figures = await page.evaluate(() => {
        const canvas = document.getElementById('canvas').getBoundingClientRect();
        const controls = [...document.querySelectorAll('button, label, input[type="checkbox"]')]
          .filter((element) => element.offsetParent !== null && !element.closest('#flashing-warning'))
          .map((element) => {
            const box = (element.tagName === 'INPUT' ? element : element).getBoundingClientRect();
            return { name: element.id || element.textContent.trim().slice(0, 24) || element.tagName,
                     width: Math.round(box.width), height: Math.round(box.height) };
          });
        const smallest = controls.reduce((a, b) => (Math.min(b.width, b.height) < Math.min(a.width, a.height) ? b : a));
        const consolePanel = document.getElementById('console').getBoundingClientRect();
        return {
          // The animation is the whole canvas in the full view, half its width in the window.
          animation: `${Math.round(canvas.width * (window.quelmoState.width === 640 ? 0.5 : 1))} CSS px wide, ` +
                     `${Math.round((100 * canvas.width * (window.quelmoState.width === 640 ? 0.5 : 1)) / innerWidth)} % of the width`,
          picture: `${Math.round(canvas.width)} x ${Math.round(canvas.height)} CSS px, ` +
                   `${Math.round((100 * canvas.width) / innerWidth)} % of the width, top at ${Math.round(canvas.top)}, ` +
                   `bottom at ${Math.round(canvas.bottom)} of ${innerHeight}`,
          onFirstScreen: canvas.bottom <= innerHeight,
          smallestControl: smallest,
          controlsUnder44: controls.filter((c) => c.width < 44 || c.height < 44).map((c) => `${c.name} ${c.width} x ${c.height}`),
          controls: controls.length,
          scrolls: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth,
          console: document.getElementById('console').hidden ? 'hidden' : `${Math.round(consolePanel.top)}..${Math.round(consolePanel.bottom)}`,
          firstLine: document.querySelector('header .note').textContent.replace(/\s+/g, ' ').slice(0, 80),
          status: window.quelmoState.message.slice(0, 80),
          checkbox: (() => { const b = document.querySelector('#effects input').getBoundingClientRect(); return `${Math.round(b.width)} x ${Math.round(b.height)}`; })(),
          playButton: (() => { const b = document.getElementById('play').getBoundingClientRect(); return `${Math.round(b.width)} x ${Math.round(b.height)}`; })(),
        };
      });
      console.log(`${view.label} ${query || '(no file)'}:`, JSON.stringify(figures, null, 1));
      await page.close();
    }
  }
} finally {
  await browser.closeAndClean();
  await server.close();
}
