// A small driver of headless Chromium over the Chrome DevTools protocol, enough for the browser
// tests: pages, script evaluation, keys, clicks, file inputs, screenshots and metrics. It needs
// only the WebSocket module of Debian's node-ws (in /usr/share/nodejs, or wherever NODE_PATH says).
import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

// `import` does not look in NODE_PATH; `require` does, and node-ws's own folder is the fallback
// so that the scripts run without NODE_PATH set.
function loadWebSocket() {
  const require = createRequire(import.meta.url);
  try {
    return require('ws');
  } catch (error) {
    if (error.code !== 'MODULE_NOT_FOUND') throw error;
    return require('/usr/share/nodejs/ws');
  }
}
const WebSocket = loadWebSocket();

// Switches that keep a headless browser quiet and steady under tests.
const quietArgs = [
  '--disable-dev-shm-usage', '--disable-extensions', '--disable-default-apps',
  '--disable-hang-monitor', '--disable-ipc-flooding-protection', '--disable-popup-blocking',
  '--disable-backgrounding-occluded-windows', '--disable-breakpad', '--force-color-profile=srgb',
  '--hide-scrollbars', '--mute-audio', '--password-store=basic', '--use-mock-keychain',
];

const delay = (ms) => new Promise((done) => setTimeout(done, ms));

// Starts Chromium at `executablePath` with the profile `userDataDir` and the switches `args`;
// resolves to a Browser once its DevTools endpoint answers.
// `headless` false shows the browser's window on the X server of `env.DISPLAY`.
export async function launch({ executablePath, userDataDir, args = [], timeoutMs = 60_000,
                               headless = true, env = process.env }) {
  const child = spawn(executablePath, [
    ...(headless ? ['--headless'] : []), ...quietArgs, ...args, `--user-data-dir=${userDataDir}`,
    '--remote-debugging-port=0', 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe'], env });
  const url = await new Promise((found, failed) => {
    let stderr = '';
    const timer = setTimeout(() => fail('no DevTools endpoint in time'), timeoutMs);
    function fail(reason) {
      clearTimeout(timer);
      child.kill('SIGKILL');
      failed(new Error(`${executablePath}: ${reason}\n${stderr.slice(-4000)}`));
    }
    child.on('error', (error) => fail(error.message));
    child.on('exit', (code, signal) => fail(`ended (${signal ?? code}) before it was ready`));
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => {
      stderr += text;
      const match = /DevTools listening on (ws:\/\/\S+)/.exec(stderr);
      if (!match) return;
      clearTimeout(timer);
      child.removeAllListeners('exit');
      child.stderr.removeAllListeners('data');
      child.stderr.resume(); // read on and dropped, so that Chromium never blocks writing it
      found(match[1]);
    });
  });
  const socket = new WebSocket(url, { perMessageDeflate: false, maxPayload: 512 * 1024 * 1024 });
  await new Promise((open, failed) => { socket.once('open', open); socket.once('error', failed); });
  return new Browser(child, socket);
}

// One DevTools connection to the browser; pages talk through it in sessions of their own.
class Browser {
  #child;
  #socket;
  #nextId = 1;
  #pending = new Map(); // command id -> { resolve, reject, method }
  #sessions = new Map(); // sessionId -> Page

  constructor(child, socket) {
    this.#child = child;
    this.#socket = socket;
    this.pid = child.pid;
    socket.on('message', (data) => this.#receive(JSON.parse(data.toString())));
    socket.on('close', () => {
      for (const { reject, method } of this.#pending.values()) {
        reject(new Error(`${method}: the browser's connection closed`));
      }
      this.#pending.clear();
    });
  }

  // Sends a command, to the browser or to the page of `sessionId`; resolves to its result.
  send(method, params = {}, sessionId = undefined) {
    if (this.#socket.readyState !== WebSocket.OPEN) {
      return Promise.reject(new Error(`${method}: the browser's connection is closed`));
    }
    const id = this.#nextId++;
    this.#socket.send(JSON.stringify({ id, method, params, sessionId }));
    return new Promise((resolve, reject) => this.#pending.set(id, { resolve, reject, method }));
  }

  #receive(message) {
    if (message.id !== undefined) {
      const call = this.#pending.get(message.id);
      if (!call) return;
      this.#pending.delete(message.id);
      if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
      else call.resolve(message.result);
    } else if (message.sessionId !== undefined) {
      this.#sessions.get(message.sessionId)?.emit(message.method, message.params);
    }
  }

  // A new tab at about:blank, with script errors reported as 'pageerror' and an 800 x 600 view.
  async newPage() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, targetId, sessionId);
    this.#sessions.set(sessionId, page);
    page.once('closed', () => this.#sessions.delete(sessionId));
    await Promise.all([page.send('Page.enable'), page.send('Runtime.enable'),
                       page.setViewport({ width: 800, height: 600 })]);
    return page;
  }

  // Asks the browser to end; kills it if it has not after a while.
  async close() {
    if (this.#child.exitCode !== null || this.#child.signalCode !== null) return;
    const ended = new Promise((done) => this.#child.once('exit', done));
    await this.send('Browser.close').catch(() => {});
    this.#socket.close();
    const timer = setTimeout(() => this.#child.kill('SIGKILL'), 10_000);
    await ended;
    clearTimeout(timer);
  }
}

// Key definitions for Input.dispatchKeyEvent: named keys, and the keys that type a character.
const namedKeys = {
  Escape: 27, Enter: 13, Backspace: 8, Tab: 9, Insert: 45, Delete: 46, Home: 36, End: 35,
  PageUp: 33, PageDown: 34, ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40,
  F1: 112, F2: 113, F3: 114, F4: 115, F5: 116, F6: 117, F7: 118, F8: 119, F9: 120, F10: 121,
};
const punctuation = { // US keyboard: character -> [code, Windows key code]
  ';': ['Semicolon', 186], ':': ['Semicolon', 186], '=': ['Equal', 187], '+': ['Equal', 187],
  ',': ['Comma', 188], '<': ['Comma', 188], '-': ['Minus', 189], '_': ['Minus', 189],
  '.': ['Period', 190], '>': ['Period', 190], '/': ['Slash', 191], '?': ['Slash', 191],
};

function keyDefinition(key) {
  if (key in namedKeys) {
    return { key, code: key, windowsVirtualKeyCode: namedKeys[key], text: key === 'Enter' ? '\r' : '' };
  }
  if ([...key].length !== 1) throw new Error(`unknown key ${JSON.stringify(key)}`);
  const upper = key.toUpperCase();
  let code = '', keyCode = 0;
  if (/^[A-Z]$/.test(upper)) [code, keyCode] = [`Key${upper}`, upper.charCodeAt(0)];
  else if (/^[0-9]$/.test(key)) [code, keyCode] = [`Digit${key}`, key.charCodeAt(0)];
  else if (key === ' ') [code, keyCode] = ['Space', 32];
  else if (key in punctuation) [code, keyCode] = punctuation[key];
  return { key, code, windowsVirtualKeyCode: keyCode, text: key };
}

// One tab, driven through its own session on the browser's connection.
class Page extends EventEmitter {
  #browser;
  #targetId;
  #sessionId;
  #performanceEnabled = false;

  constructor(browser, targetId, sessionId) {
    super();
    this.#browser = browser;
    this.#targetId = targetId;
    this.#sessionId = sessionId;
    this.on('Runtime.exceptionThrown', ({ exceptionDetails: details }) => {
      this.emit('pageerror', new Error(details.exception?.description ?? details.text));
    });
    this.keyboard = { press: (key, options) => this.#pressKey(key, options) };
  }

  send(method, params = {}) {
    return this.#browser.send(method, params, this.#sessionId);
  }

  setViewport({ width, height, deviceScaleFactor = 1 }) {
    return this.send('Emulation.setDeviceMetricsOverride',
                     { width, height, deviceScaleFactor, mobile: false });
  }

  // Goes to `url` and waits for its load event.
  async goto(url, { timeoutMs = 60_000 } = {}) {
    let timer;
    const loaded = new Promise((done, failed) => {
      this.once('Page.loadEventFired', done);
      timer = setTimeout(() => failed(new Error(`${url}: not loaded in ${timeoutMs} ms`)), timeoutMs);
    });
    try {
      const { errorText } = await this.send('Page.navigate', { url });
      if (errorText) throw new Error(`${url}: ${errorText}`);
      await loaded;
    } finally {
      clearTimeout(timer);
    }
  }

  // The value of `fn(...args)` in the page (awaited if a promise); `fn` is a function or its
  // source, `args` are JSON values.
  async evaluate(fn, ...args) {
    const expression = `(${fn})(...${JSON.stringify(args)})`;
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression, returnByValue: true, awaitPromise: true, userGesture: true,
    });
    if (exceptionDetails) {
      throw new Error(`in the page: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    }
    return result.value;
  }

  // Evaluates `fn(...args)` every `pollMs` until it is true; resolves to that value.
  async waitForFunction(fn, { timeoutMs = 30_000, pollMs = 10 } = {}, ...args) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.evaluate(fn, ...args);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`waited ${timeoutMs} ms in vain for ${fn}`);
      await delay(pollMs);
    }
  }

  // Sets the files of the file input at `selector`, as choosing them in its dialog would.
  async uploadFile(selector, ...paths) {
    const { root } = await this.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await this.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    if (!nodeId) throw new Error(`no element ${selector}`);
    await this.send('DOM.setFileInputFiles', { nodeId, files: paths });
  }

  // Presses and releases `name`, with Shift held when `shift` is set.
  async #pressKey(name, { shift = false } = {}) {
    const { text, ...key } = keyDefinition(name);
    const modifiers = shift ? 8 : 0;
    await this.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', text, modifiers, ...key });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', modifiers, ...key });
  }

  // Emulates CSS media features, e.g. [{ name: 'prefers-reduced-motion', value: 'reduce' }].
  emulateMediaFeatures(features) {
    return this.send('Emulation.setEmulatedMedia', { features });
  }

  // Clicks the middle of the element at `selector` with the mouse.
  async click(selector) {
    const box = await this.evaluate((s) => {
      const element = document.querySelector(s);
      if (!element) return null;
      element.scrollIntoView({ block: 'center', inline: 'center' });
      const { x, y, width, height } = element.getBoundingClientRect();
      return { x: x + width / 2, y: y + height / 2 };
    }, selector);
    if (!box) throw new Error(`no element ${selector}`);
    const mouse = { x: box.x, y: box.y, button: 'left', clickCount: 1 };
    await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: box.x, y: box.y });
    await this.send('Input.dispatchMouseEvent', { type: 'mousePressed', ...mouse });
    await this.send('Input.dispatchMouseEvent', { type: 'mouseReleased', ...mouse });
  }

  // A PNG of what the view shows (of `clip`, a rectangle in CSS pixels, when given), written to
  // `path` when given; resolves to its bytes.
  async screenshot({ path, clip } = {}) {
    const { data } = await this.send('Page.captureScreenshot',
                                     { format: 'png', ...(clip ? { clip: { ...clip, scale: 1 } } : {}) });
    const bytes = Buffer.from(data, 'base64');
    if (path) writeFileSync(path, bytes);
    return bytes;
  }

  // The page's performance counters by name (JSHeapUsedSize, Nodes, ...).
  async metrics() {
    if (!this.#performanceEnabled) await this.send('Performance.enable');
    this.#performanceEnabled = true;
    const { metrics } = await this.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map(({ name, value }) => [name, value]));
  }

  async close() {
    await this.#browser.send('Target.closeTarget', { targetId: this.#targetId });
    this.emit('closed');
  }
}
