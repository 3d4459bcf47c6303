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

  function consoleAppend(text, className) {
    if (text === '') return;
    const span = document.createElement('span');
    span.textContent = text;
    if (className) span.className = className;
    if (consoleColour) span.style.color = consoleColour;
    if (consoleBlink) span.classList.add('blink');
    consolePanel.appendChild(span);
  }

  function consoleWrite(line, isError) {
    const sequence = /\x1b\[([0-9;]*)([A-Za-z])/g;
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

  // Runs: one at a time; a new one stops the one playing first.
  let currentRun = null;
  let playRequest = 0;
  let chosen = null; // { name, bytes } of the file last chosen

  function checkedEffects() {
    return [...document.querySelectorAll('#effects input:checked')].map((box) => box.value);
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
  // usage) with the effect keywords `effects`.
  async function play(name, bytes, effects) {
    const request = ++playRequest;
    await stopRun();
    if (request !== playRequest) return; // a later request took over while this one waited

    const words = [];
    if (name !== null) {
      // The file lives in the page's memory, in a folder of its own, one file at a time.
      const safeName = name.replace(/[\/\n]/g, '_');
      const folder = '/play';
      if (!Module.FS.analyzePath(folder).exists) Module.FS.mkdir(folder);
      for (const old of Module.FS.readdir(folder)) {
        if (old !== '.' && old !== '..') Module.FS.unlink(`${folder}/${old}`);
      }
      Module.FS.writeFile(`${folder}/${safeName}`, bytes);
      Module.FS.chdir(folder);
      words.push(safeName);
    }
    words.push(...effects);

    clearConsole();
    host.keys.length = 0;
    host.stopRequested = false;
    Object.assign(state, { running: true, file: name, exitCode: null, picture: 0, delayMs: 0,
                           presents: 0, keyWaits: 0 });
    state.runs += 1;
    $('stop').disabled = false;
    statusLine.textContent = name === null ? '' : `Playing ${name}`;
    screenBox.focus();

    const run = Module.ccall('quelmo_web_run', 'number', ['string'], [words.join('\n')],
                             { async: true });
    currentRun = run;
    let exitCode = null;
    try {
      exitCode = await run;
    } catch (error) {
      consoleWrite(`The player failed: ${error}`, true);
    }
    if (currentRun === run) {
      currentRun = null;
      state.running = false;
      state.exitCode = exitCode;
      $('stop').disabled = true;
      if (name !== null) statusLine.textContent = `Ended (exit code ${exitCode})`;
    }
  }

  async function playFile(file) {
    chosen = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    $('play').disabled = false;
    await play(chosen.name, chosen.bytes, checkedEffects());
  }

  async function playUrl(url) {
    const response = await fetch(url);
    if (!response.ok) {
      statusLine.textContent = `Cannot load ${url} (${response.status})`;
      return;
    }
    chosen = { name: url.split('/').pop(), bytes: new Uint8Array(await response.arrayBuffer()) };
    $('play').disabled = false;
    await play(chosen.name, chosen.bytes, checkedEffects());
  }

  function hookControls() {
    $('file').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) playFile(file);
    });
    $('sample').addEventListener('click', () => playUrl('quelmo.flc'));
    $('play').addEventListener('click', () => {
      if (chosen) play(chosen.name, chosen.bytes, checkedEffects());
      else play(null, null, checkedEffects());
    });
    $('stop').addEventListener('click', () => stopRun());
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

  // One box for each effect the program knows, in front of the "?" box.
  function addEffectBoxes() {
    const keywords = Module.ccall('quelmo_web_effect_keywords', 'string', [], []);
    const question = $('effects').querySelector('input[value="?"]').parentElement;
    for (const keyword of keywords.split('\n').filter((word) => word !== '')) {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.value = keyword.toLowerCase();
      label.append(box, keyword);
      question.before(label);
    }
  }

  // ?file=NAME&effects=A,B plays at once; without a file the program shows its usage screen.
  function start() {
    addEffectBoxes();
    state.ready = true;
    $('play').disabled = false;
    statusLine.textContent = '';
    const query = new URLSearchParams(location.search);
    const effects = (query.get('effects') || '').split(',').filter((word) => word !== '');
    for (const box of document.querySelectorAll('#effects input')) {
      box.checked = effects.some((word) => word.toLowerCase() === box.value);
    }
    const file = query.get('file');
    if (file) playUrl(file);
    else play(null, null, effects);
  }

  hookControls();
  layOut();

  window.Module = {
    quelmoPage: host,
    print: (line) => consoleWrite(line, false),
    printErr: (line) => consoleWrite(line, true),
    onRuntimeInitialized: start,
  };
  // For tests and for the page's own buttons.
  window.quelmoPlayer = { play, stop: stopRun, playUrl, state };
})();
