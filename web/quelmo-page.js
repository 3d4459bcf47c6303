// The page around the player: choosing a file and effects, starting and stopping runs, the
// canvas the web host presents into, the console panel and the keys typed on the page.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const screenBox = $('screen');
  const consolePanel = $('console');
  const statusLine = $('status');
  const context = canvas.getContext('2d', { alpha: false });

  // What the page shows, for people (the status line) and for tests (window.quelmoState).
  const state = {
    ready: false,       // the program is loaded
    runs: 0,            // runs started
    running: false,
    file: null,         // the name of the file of the current or last run
    exitCode: null,     // of the last run that ended
    graphics: false,    // the canvas shows graphics
    picture: 0,         // the number of the wait whose picture the canvas shows (1: loading screen)
    delayMs: 0,         // the delay that wait asked for
    width: canvas.width,
    height: canvas.height,
    presents: 0,        // pictures presented in this run
    keyWaits: 0,        // waits for a key (the pause, for one) in this run
    firstPictureMs: {}, // picture number -> ms from opening the page to its first showing
    message: '',        // the status line
    notice: '',         // the note about the address, when it has one
    bytesRead: 0,       // bytes of the last file read (chosen, dropped or downloaded)
  };
  window.quelmoState = state;

  // The host's side (quelmo_library.js): keys for the program, a stop request, the wait in force.
  const host = {
    keys: [],
    stopRequested: false,
    waiter: null,
    present(buffer, address, width, height, left, top, right, bottom, picture, delayMs) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        layOut();
      }
      const pixels = new Uint8ClampedArray(buffer, address, width * height * 4);
      context.putImageData(new ImageData(pixels, width, height), 0, 0, left, top,
                           right - left + 1, bottom - top + 1);
      state.width = width;
      state.height = height;
      state.presents += 1;
      if (picture > 0) {
        state.picture = picture;
        state.delayMs = delayMs;
        if (state.runs === 1 && !(picture in state.firstPictureMs)) {
          state.firstPictureMs[picture] = Math.round(performance.now());
        }
      }
    },
    waited(forKey) {
      if (forKey) state.keyWaits += 1;
    },
    graphicsShown(shown) {
      state.graphics = shown;
      if (!shown) {
        context.fillStyle = '#000';
        context.fillRect(0, 0, canvas.width, canvas.height);
      }
    },
  };

  // The console panel: the program's standard output and error. Colours and clearing arrive as
  // ANSI sequences, since the console believes it writes to a terminal.
  const ansiColours = {
    30: '#000', 34: '#00a', 32: '#0a0', 36: '#0aa', 31: '#a00', 35: '#a0a', 33: '#a50', 37: '#aaa',
    90: '#555', 94: '#55f', 92: '#5f5', 96: '#5ff', 91: '#f55', 95: '#f5f', 93: '#ff5', 97: '#fff',
  };
  let consoleColour = null;
  let consoleBlink = false;

  // Control characters other than the line end and tab show as their visible symbols (the
  // escape as U+241B), so that text cannot restyle or clear the panel.
  function visibleText(text) {
    return text.replace(/[\x00-\x08\x0b-\x1f\x7f-\x9f]/g, (c) => {
      const code = c.charCodeAt(0);
      return code < 0x20 ? String.fromCharCode(0x2400 + code) : (code === 0x7f ? '\u2421' : '\ufffd');
    });
  }

  function consoleAppend(text, className) {
    if (text === '') return;
    const span = document.createElement('span');
    span.textContent = visibleText(text);
    if (className) span.className = className;
    if (consoleColour) span.style.color = consoleColour;
    if (consoleBlink) span.classList.add('blink');
    consolePanel.appendChild(span);
  }

  function consoleWrite(line, isError) {
    // The console's own sequences: clearing (J, with H homing) and colours (m).
    const sequence = /\x1b\[([0-9;]*)([HJm])/g;
    let at = 0;
    for (let match; (match = sequence.exec(line)) !== null; at = sequence.lastIndex) {
      consoleAppend(line.slice(at, match.index), isError ? 'error' : '');
      const [, parameters, command] = match;
      if (command === 'J') {
        consolePanel.textContent = '';
      } else if (command === 'm') {
        for (const parameter of parameters.split(';').map(Number)) {
          if (parameter === 0) {
            consoleColour = null;
            consoleBlink = false;
          } else if (parameter === 5) {
            consoleBlink = true;
          } else if (parameter in ansiColours) {
            consoleColour = ansiColours[parameter];
          }
        }
      }
    }
    consoleAppend(line.slice(at) + '\n', isError ? 'error' : '');
    consolePanel.scrollTop = consolePanel.scrollHeight;
  }

  function clearConsole() {
    consolePanel.textContent = '';
    consoleColour = null;
    consoleBlink = false;
  }

  // The canvas at the largest whole scale that fits, with the 4:3 shape of the original
  // display (320 x 200 is shown as 320 x 240); the box's black shows as bars around it.
  function layOut() {
    const logicalWidth = canvas.width;
    const logicalHeight = (canvas.width * 3) / 4;
    const scale = Math.max(1, Math.floor(Math.min(screenBox.clientWidth / logicalWidth,
                                                  screenBox.clientHeight / logicalHeight)));
    canvas.style.width = `${logicalWidth * scale}px`;
    canvas.style.height = `${logicalHeight * scale}px`;
  }

  // PC key codes for a key typed on the page: a character gives its code, an extended key 0 and
  // its scan code; nothing for keys the page leaves to the browser.
  const specialKeys = { Escape: 27, Enter: 13, Backspace: 8, Tab: 9 };
  const extendedKeys = {
    Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77, End: 79, ArrowDown: 80,
    PageDown: 81, Insert: 82, Delete: 83,
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
  };
  const letterScanCodes = [30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44];

  function pcCodes(event) {
    if (event.ctrlKey || event.metaKey) return null;
    if (event.altKey) {
      const letter = /^Key([A-Z])$/.exec(event.code);
      return letter ? [0, letterScanCodes[letter[1].charCodeAt(0) - 65]] : null;
    }
    if (event.key in specialKeys) return [specialKeys[event.key]];
    if (event.key in extendedKeys) return [0, extendedKeys[event.key]];
    if (event.key.length === 1 && event.key.charCodeAt(0) < 256) return [event.key.charCodeAt(0)];
    return null;
  }

  document.addEventListener('keydown', (event) => {
    if (!state.running) return;
    const codes = pcCodes(event);
    if (codes === null) return;
    event.preventDefault();
    host.keys.push(...codes);
    if (host.waiter && host.waiter.wakeOnKey) host.waiter.finish();
  });

  // Runs: one at a time; a new one stops the one playing first. Every request of the user (a
  // file chosen or dropped, the sample, the address, Play) takes the next number at once, and
  // whatever an earlier request still waits for (a download, a file being read) is dropped when
  // it arrives: the last request wins.
  let currentRun = null;
  let latestRequest = 0;
  let download = null; // the AbortController of the download in progress
  let chosen = null; // { name, bytes } of the file last chosen

  function newRequest() {
    if (download) download.abort();
    download = null;
    return ++latestRequest;
  }
  const isStale = (request) => request !== latestRequest;

  // The status line: what happens, in sentences; `kind` 'error' for what went wrong.
  function showStatus(text, kind = '') {
    statusLine.textContent = text;
    statusLine.className = kind;
    state.message = text;
  }

  // A lasting note above the status line (about the address), announced once.
  function showNotice(text) {
    const notice = $('notice');
    notice.textContent = text;
    notice.hidden = text === '';
    state.notice = text;
  }

  // The effects' keywords as the program takes them, from the boxes of the page.
  const effectNames = [...document.querySelectorAll('#effects input')].map((box) => box.value);

  function checkedEffects() {
    return [...document.querySelectorAll('#effects input:checked')].map((box) => box.value);
  }

  // A word as the program reads an effect: any case, one prefix "-", "/" or "\", PIXELLATED for
  // PIXELLATE; the box's keyword, or null for a word the program does not take.
  function effectOfWord(word) {
    let keyword = word.trim().toUpperCase();
    if (/^[-/\\]/.test(keyword)) keyword = keyword.slice(1);
    if (keyword === 'PIXELLATED') keyword = 'PIXELLATE';
    return effectNames.find((name) => name.toUpperCase() === keyword) ?? null;
  }

  // A word of the user's shown in a sentence: quoted, control characters as escapes.
  function quoted(word) {
    return JSON.stringify(word.length > 80 ? `${word.slice(0, 80)}…` : word);
  }

  // A name the program can take: no control characters (they would reach the console panel), no
  // folder, and not an option.
  function programName(name) {
    const safe = name.replace(/[\x00-\x1f\x7f-\x9f]/g, '?').replace(/[/\\]/g, '_').replace(/^-/, '_');
    return safe === '' || safe === '.' || safe === '..' ? 'file' : safe;
  }

  async function stopRun() {
    if (currentRun === null) return;
    host.stopRequested = true;
    if (host.waiter) host.waiter.finish();
    try {
      await currentRun;
    } catch (error) {
      // Reported where the run was started.
    }
  }

  // Plays `bytes` as the file `name` (no name: the program without arguments, which shows its
  // usage) with the effect keywords `effects`, for the request `request`.
  async function run(request, name, bytes, effects) {
    await stopRun();
    if (isStale(request)) return;

    const words = [];
    if (name !== null) {
      // The file lives in the page's memory, in a folder of its own, one file at a time.
      const fileName = programName(name);
      const folder = '/play';
      if (!Module.FS.analyzePath(folder).exists) Module.FS.mkdir(folder);
      for (const old of Module.FS.readdir(folder)) {
        if (old !== '.' && old !== '..') Module.FS.unlink(`${folder}/${old}`);
      }
      Module.FS.writeFile(`${folder}/${fileName}`, bytes);
      Module.FS.chdir(folder);
      words.push(fileName, ...effects);
    }

    clearConsole();
    host.keys.length = 0;
    host.stopRequested = false;
    Object.assign(state, { running: true, file: name, exitCode: null, picture: 0, delayMs: 0,
                           presents: 0, keyWaits: 0 });
    state.runs += 1;
    $('stop').disabled = false;
    if (name !== null) showStatus(`Playing ${name}`);
    screenBox.focus();

    const started = Module.ccall('quelmo_web_run', 'number', ['string'], [words.join('\n')],
                                 { async: true });
    currentRun = started;
    let exitCode = null;
    try {
      exitCode = await started;
    } catch (error) {
      consoleWrite(`The player failed: ${error}`, true);
    }
    if (currentRun === started) {
      currentRun = null;
      state.running = false;
      state.exitCode = exitCode;
      $('stop').disabled = true;
      if (name !== null) showStatus(`Ended (exit code ${exitCode})`);
    }
  }

  // Plays what the user asked for last: `bytes` as `name` (null: the usage screen).
  function play(name, bytes, effects) {
    return run(newRequest(), name, bytes, effects);
  }

  // The largest file the page reads into its memory.
  const largestFileBytes = 1024 * 1024 * 1024;
  const headerBytes = 128;
  const megabytes = (bytes) => `${(bytes / (1024 * 1024)).toFixed(bytes < 10 * 1024 * 1024 ? 1 : 0)} MB`;

  // Whether the first bytes of a file are a FLIC header (the program's own test: 128 bytes
  // with the FLI or FLC magic number).
  function isFlicHeader(bytes) {
    if (bytes.length < headerBytes) return false;
    const magic = bytes[4] | (bytes[5] << 8);
    return magic === 0xaf11 || magic === 0xaf12;
  }

  // Plays `bytes` as `name` for `request`, unless a later request came first.
  async function playChosen(request, name, bytes) {
    if (isStale(request)) return;
    chosen = { name, bytes };
    $('play').disabled = false;
    await run(request, name, bytes, checkedEffects());
  }

  // A file chosen or dropped. A file that is not a FLIC is handed to the program with its header
  // only (it says so from that); the whole file is read only when it is one.
  async function playFile(file) {
    const request = newRequest();
    state.bytesRead = 0;
    try {
      const head = new Uint8Array(await file.slice(0, headerBytes).arrayBuffer());
      state.bytesRead = head.length;
      if (isStale(request)) return;
      if (!isFlicHeader(head)) {
        await playChosen(request, file.name, head);
        return;
      }
      if (file.size > largestFileBytes) {
        showStatus(`${file.name} is ${megabytes(file.size)}; this page plays files of up to ` +
                   `${megabytes(largestFileBytes)}. Play it with the desktop player.`, 'error');
        return;
      }
      showStatus(`Reading ${file.name}…`);
      const bytes = new Uint8Array(await file.arrayBuffer());
      state.bytesRead = bytes.length;
      await playChosen(request, file.name, bytes);
    } catch (error) {
      if (isStale(request)) return;
      showStatus(`${file.name} could not be read (${error.name}). Check that it is still there ` +
                 'and readable, and choose it again.', 'error');
    }
  }

  // The address's file: a file of this site only (another site's file, a local path or a
  // script address is refused before anything is fetched).
  async function playUrl(address) {
    const request = newRequest();
    let url = null;
    try {
      url = new URL(address, location.href);
    } catch {
      // Refused below.
    }
    if (url === null || url.origin !== location.origin) {
      showStatus(`The address asks to play ${quoted(address)}, which is not a file of this site; ` +
                 'only this site\'s files play from the address. Choose a file or drop one on ' +
                 'the page instead.', 'error');
      return;
    }
    const name = decodeURIComponent(url.pathname.split('/').pop()) || 'file';
    const controller = new AbortController();
    download = controller;
    showStatus(`Loading ${name}…`);
    try {
      const response = await fetch(url, { mode: 'same-origin', signal: controller.signal });
      if (!response.ok) {
        throw new Error(`the server answered ${response.status} ${response.statusText}`.trim());
      }
      const length = Number(response.headers.get('Content-Length') ?? 0);
      const bytes = await readDownload(response, length, controller);
      if (bytes !== null) await playChosen(request, name, bytes);
    } catch (error) {
      if (isStale(request)) return;
      showStatus(`${name} could not be loaded (${error.message}). Try again later, or choose ` +
                 'a file instead.', 'error');
    } finally {
      if (download === controller) download = null;
    }
  }

  // The body of a download: its header alone when it is not a FLIC, nothing when it is too large
  // (said on the status line).
  async function readDownload(response, length, controller) {
    const reader = response.body.getReader();
    const parts = [];
    let total = 0;
    let headerChecked = false;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      total += value.length;
      state.bytesRead = total;
      if (!headerChecked && total >= headerBytes) {
        headerChecked = true;
        const head = joined(parts).subarray(0, headerBytes);
        if (!isFlicHeader(head)) {
          controller.abort();
          return head;
        }
      }
      if (headerChecked && Math.max(total, length) > largestFileBytes) {
        controller.abort();
        showStatus(`This file is larger than ${megabytes(largestFileBytes)}, the most this ` +
                   'page plays. Play it with the desktop player.', 'error');
        return null;
      }
    }
    return joined(parts);
  }

  function joined(parts) {
    const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  }

  function hookControls() {
    $('file').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) playFile(file);
    });
    $('sample').addEventListener('click', () => playUrl('quelmo.flc'));
    $('play').addEventListener('click', () => {
      // Without a file the program shows its usage screen, whatever the effects.
      if (chosen) play(chosen.name, chosen.bytes, checkedEffects());
      else play(null, null, []);
    });
    $('stop').addEventListener('click', () => {
      newRequest();
      stopRun();
    });
    $('fullscreen').addEventListener('click', () => {
      if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(() => {});
    });
    // Buttons give the keyboard back to the animation once clicked.
    for (const button of document.querySelectorAll('button')) {
      button.addEventListener('click', () => screenBox.focus());
    }
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      document.body.classList.remove('dragging');
      const file = event.dataTransfer.files[0];
      if (file) playFile(file);
    });
    document.addEventListener('fullscreenchange', layOut);
    window.addEventListener('resize', layOut);
  }

  // ?file=NAME&effects=A,B plays at once; without a file the program shows its usage screen.
  // Words that are not effects are named on the status line and left out.
  function start() {
    state.ready = true;
    $('play').disabled = false;
    showStatus('');
    const query = new URLSearchParams(location.search);
    const words = (query.get('effects') || '').split(',').filter((word) => word !== '');
    const effects = new Set(words.map(effectOfWord).filter((effect) => effect !== null));
    for (const box of document.querySelectorAll('#effects input')) box.checked = effects.has(box.value);
    const unknown = words.filter((word) => effectOfWord(word) === null);
    const file = query.get('file');
    if (file) playUrl(file);
    else play(null, null, []);
    if (unknown.length > 0) {
      showNotice(`The address asks for ${unknown.length === 1 ? 'an effect' : 'effects'} this ` +
                 `player does not have: ${unknown.map(quoted).join(', ')}. The effects are ` +
                 `${effectNames.map((name) => name.toUpperCase()).join(', ')}; it plays without them.`);
    }
  }

  hookControls();
  layOut();

  window.Module = {
    quelmoPage: host,
    print: (line) => consoleWrite(line, false),
    printErr: (line) => consoleWrite(line, true),
    onRuntimeInitialized: start,
  };
  // For tests and measurements.
  window.quelmoPlayer = { play, stop: stopRun, playUrl, playFile, state };
})();
