// The page around the player: choosing a file and effects, starting and stopping runs, the
// canvas the web host presents into, the console panel and the keys typed on the page.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const screenBox = $('screen');
  const consolePanel = $('console');
  const statusLine = $('status');
  const delayOutput = $('delay');
  // Desynchronized: the canvas's pictures reach the screen without waiting for the page's own
  // compositing (measured: about a third less processor for the whole browser).
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  // A picture the screen shows at a whole factor, at its own size over its place on the canvas:
  // the browser scales it once on its way to the screen.
  const layer = $('layer');
  const layerContext = layer.getContext('2d', { alpha: false, desynchronized: true });
  let layerPlace = null; // { x, y, scale } in the canvas's pixels while the layer is shown
  let keptLayer = null; // { buffer, address, image } of the last layer present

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
    timedWaits: 0,      // other waits (timers) in this run
    firstPictureMs: {}, // picture number -> ms from opening the page to its first showing
    message: '',        // the status line
    notice: '',         // the note about the address, when it has one
    bytesRead: 0,       // bytes of the last file read (chosen, dropped or downloaded)
    saved: null,        // { name, size } of the last picture or GIF saved
    saving: false,      // a GIF is being made
    paused: false,      // the program waits for P
    effects: [],        // of the current or last run
    shown: null,        // the canvas as shown: { width, height } in device pixels, ratio
    layer: null,        // { x, y, scale } of the picture shown over the canvas (#layer), if any
    yields: 0,          // moments the program gave the page while working on, in this run
    chosen: null,       // the name of the file Play plays
    late: false,        // the run's frames cannot be shown in time (said on the status line)
  };
  window.quelmoState = state;

  let kept = null; // { buffer, address, image } of the last present
  let tallCanvasPixels = false; // the canvas shows pixels 6/5 as tall as wide
  // Pictures shown late and on time in a row, and when the last few were shown.
  const timing = { lateInRow: 0, onTimeInRow: 0, shownAt: [] };
  let quietOutput = false; // the program's text is not shown (while it makes a GIF)

  // The host's side (quelmo_library.js): keys for the program, a stop request, the wait in force.
  // One ImageData over the host's kept pixels, made again only when they move (the program's
  // memory grew, or the picture's size changed).
  function keptImage(kept, buffer, address, width, height) {
    if (kept !== null && kept.buffer === buffer && kept.address === address &&
        kept.image.width === width && kept.image.height === height) {
      return kept;
    }
    const pixels = new Uint8ClampedArray(buffer, address, width * height * 4);
    return { buffer, address, image: new ImageData(pixels, width, height) };
  }

  const host = {
    keys: [],
    stopRequested: false,
    waiter: null,
    // The canvas at the pictures' size and pixel shape (tall pixels: the 320 x 200 picture
    // stretched to 4:3, as the program says); the first drawing makes the browser allocate it.
    resize(width, height, tallPixels = tallCanvasPixels) {
      if (canvas.width === width && canvas.height === height && tallCanvasPixels === tallPixels) return;
      canvas.width = width;
      canvas.height = height;
      tallCanvasPixels = tallPixels;
      layOut();
      context.fillStyle = '#000';
      context.fillRect(0, 0, 1, 1);
    },
    // The picture over the canvas (scale 0: none).
    presentLayer(buffer, address, width, height, x, y, scale, left, top, right, bottom) {
      if (scale === 0) {
        hideLayer();
        return;
      }
      if (layer.width !== width || layer.height !== height) {
        layer.width = width;
        layer.height = height;
      }
      if (layerPlace === null || layerPlace.x !== x || layerPlace.y !== y || layerPlace.scale !== scale) {
        layerPlace = { x, y, scale };
        state.layer = layerPlace;
        layer.hidden = false;
        placeLayer();
      }
      keptLayer = keptImage(keptLayer, buffer, address, width, height);
      if (right >= left && bottom >= top) {
        layerContext.putImageData(keptLayer.image, 0, 0, left, top, right - left + 1, bottom - top + 1);
      }
    },
    present(buffer, address, width, height, left, top, right, bottom, picture, delayMs, late) {
      this.resize(width, height);
      kept = keptImage(kept, buffer, address, width, height);
      if (right >= left && bottom >= top) {
        context.putImageData(kept.image, 0, 0, left, top, right - left + 1, bottom - top + 1);
      }
      state.width = width;
      state.height = height;
      state.presents += 1;
      if (picture > 0) {
        state.picture = picture;
        state.delayMs = delayMs;
        if (state.paused) {
          state.paused = false;
          updateControls();
        }
        const delayText = `${delayMs} ms`;
        if (delayOutput.textContent !== delayText) delayOutput.textContent = delayText;
        if (state.runs === 1 && !(picture in state.firstPictureMs)) {
          state.firstPictureMs[picture] = Math.round(performance.now());
        }
        noteTiming(late);
      }
    },
    yielded() {
      state.yields += 1;
    },
    // The program waits for a key only while paused.
    waited(forKey) {
      if (forKey) state.keyWaits += 1;
      else state.timedWaits += 1;
      if (forKey !== state.paused) {
        state.paused = forKey;
        updateControls();
      }
    },
    graphicsShown(shown) {
      state.graphics = shown;
      updateControls();
      if (!shown) {
        hideLayer();
        context.fillStyle = '#000';
        context.fillRect(0, 0, canvas.width, canvas.height);
      }
    },
  };

  // A run whose pictures came late three times in a row plays late, and says so until thirty
  // in a row are on time again.
  function noteTiming(late) {
    // The loading screen and the frame after the file's first pass are not the file's pace.
    if (state.picture <= 3) return;
    timing.shownAt.push(performance.now());
    if (timing.shownAt.length > 8) timing.shownAt.shift();
    timing.lateInRow = late ? timing.lateInRow + 1 : 0;
    timing.onTimeInRow = late ? 0 : timing.onTimeInRow + 1;
    const nowLate = state.late ? timing.onTimeInRow < 30 : timing.lateInRow >= 3;
    if (nowLate === state.late) return;
    state.late = nowLate;
    updateControls();
  }

  // How long pictures have taken of late, in whole ms.
  function recentFrameMs() {
    const times = timing.shownAt;
    return Math.round((times[times.length - 1] - times[0]) / Math.max(times.length - 1, 1));
  }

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
    consolePanel.hidden = false;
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
    consolePanel.hidden = true;
    consoleColour = null;
    consoleBlink = false;
  }

  // The canvas at the largest size that fits the space there is, by whole factors of device
  // pixels so that every pixel of the picture covers the same number of screen pixels at any
  // device pixel ratio. Any other picture keeps square pixels; a 320 x 200 one is shown near
  // the 4:3 shape of the original display, each row repeated a whole number of times (exactly
  // 4:3 at five times). Where even one device pixel per pixel does not fit (a narrow screen at
  // one device pixel per CSS pixel), the picture is made smaller to fit, smoothed.
  function layOut() {
    const ratio = window.devicePixelRatio || 1;
    let spaceWidth, spaceHeight;
    if (document.fullscreenElement === screenBox) {
      spaceWidth = screenBox.clientWidth;
      spaceHeight = screenBox.clientHeight;
    } else {
      const main = document.querySelector('main');
      spaceWidth = main.clientWidth;
      // The height below what comes before the picture, less what follows it on a wide screen
      // (the console panel at its largest and the footer stay in view), but never less than
      // most of the window (the page scrolls on a short screen). On a narrow screen the
      // controls follow the picture further down.
      const top = screenBox.getBoundingClientRect().top + window.scrollY;
      const below = narrowScreen.matches ? 0
        : parseFloat(getComputedStyle(consolePanel).maxHeight) + 2 * parseFloat(getComputedStyle(consolePanel).paddingTop) +
          parseFloat(getComputedStyle(consolePanel).marginTop) + document.querySelector('footer').offsetHeight;
      spaceHeight = Math.max(window.innerHeight - top - below - 8, window.innerHeight * 0.6);
    }
    const deviceWidth = Math.floor(spaceWidth * ratio);
    const deviceHeight = Math.floor(spaceHeight * ratio);
    // Rows shown per picture row for `factor` columns per picture column: tall pixels keep the
    // 4:3 shape of the original display, square ones stay square.
    const stretch = tallCanvasPixels ? 1.2 : 1;
    const rowsPer = (factor) => (stretch === 1 ? factor : Math.max(1, Math.round(factor * stretch)));
    let factor = Math.floor(deviceWidth / canvas.width);
    while (factor > 0 && canvas.height * rowsPer(factor) > deviceHeight) --factor;
    let shownWidth, shownHeight;
    if (factor >= 1) {
      shownWidth = canvas.width * factor;
      shownHeight = canvas.height * rowsPer(factor);
    } else {
      const fit = Math.min(deviceWidth / canvas.width, deviceHeight / (canvas.height * stretch));
      shownWidth = Math.floor(canvas.width * fit);
      shownHeight = Math.floor(canvas.height * stretch * fit);
    }
    canvas.classList.toggle('reduced', factor < 1);
    canvas.style.width = `${shownWidth / ratio}px`;
    canvas.style.height = `${shownHeight / ratio}px`;
    state.shown = { width: shownWidth, height: shownHeight, ratio,
                    space: { width: deviceWidth, height: deviceHeight } };
    placeLayer();
  }

  // The layer over its place on the canvas, at the canvas's scale.
  function placeLayer() {
    if (layerPlace === null || state.shown === null) return;
    const { ratio } = state.shown;
    const across = state.shown.width / canvas.width / ratio;
    const down = state.shown.height / canvas.height / ratio;
    const { x, y, scale } = layerPlace;
    layer.classList.toggle('reduced', canvas.classList.contains('reduced'));
    // At the canvas's own place, moved from there by a transform: the browser puts both on the
    // same device pixels, where offsets of their own at a fractional device pixel ratio could
    // round one a pixel away from the other.
    layer.style.left = `${canvas.offsetLeft}px`;
    layer.style.top = `${canvas.offsetTop}px`;
    layer.style.transform = `translate(${x * across}px, ${y * down}px)`;
    layer.style.width = `${layer.width * scale * across}px`;
    layer.style.height = `${layer.height * scale * down}px`;
  }

  function hideLayer() {
    layerPlace = null;
    state.layer = null;
    layer.hidden = true;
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

  // Keys for the program; a key wait (the pause) ends at once.
  function sendKeys(codes) {
    if (!state.running) return;
    // The program reads keys from its first frame on; ESC before it (the loading screen, the
    // first pass over a large file) stops the run at once instead of when play begins.
    if (codes.length === 1 && codes[0] === 27 && state.picture <= 1) {
      newRequest();
      stopRun();
      return;
    }
    host.keys.push(...codes);
    if (host.waiter && host.waiter.wakeOnKey) host.waiter.finish();
  }

  // Keys typed anywhere on the page go to the program while it plays, except Tab (focus moves
  // on: no keyboard trap) and SPACE or ENTER on a control, which act on the control.
  document.addEventListener('keydown', (event) => {
    if (!state.running || event.key === 'Tab') return;
    const onControl = event.target instanceof Element &&
      event.target.closest('input, button, select, textarea, a[href], label, [role="alertdialog"]');
    if (onControl && (event.key === ' ' || event.key === 'Enter')) return;
    const codes = pcCodes(event);
    if (codes === null) return;
    event.preventDefault();
    sendKeys(codes);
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
    dropFlashingQuestion();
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
    layOut();
  }

  // The effects' keywords as the program takes them, from the boxes of the page.
  // Filled from the program's own list once it is loaded (addEffectBoxes).
  let effectNames = [];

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

  // FLASHING strobes: it plays only once the user has said so in its warning (asked again for
  // each run when the system asks for reduced motion). Resolves to the effects to play.
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
  // The width below which the picture comes first (as in the style sheet).
  const narrowScreen = window.matchMedia('(max-width: 699px)');
  let flashingAllowed = false;
  let flashingAnswers = [];

  function settleFlashing(effects) {
    if (!effects.includes('flashing') || (flashingAllowed && !reducedMotion.matches)) {
      return Promise.resolve(effects);
    }
    const warning = $('flashing-warning');
    warning.hidden = false;
    state.flashingWarning = true;
    // The safe answer is the one at hand: a reflexive ENTER does not start the strobe.
    $('flashing-no').focus();
    return new Promise((answer) => flashingAnswers.push(answer)).then((allowed) => {
      if (allowed) return effects;
      return effects.filter((effect) => effect !== 'flashing');
    });
  }

  // A later request takes over: the question asked for an earlier one goes (the later one asks
  // again when it plays FLASHING).
  function dropFlashingQuestion() {
    if (flashingAnswers.length === 0) return;
    $('flashing-warning').hidden = true;
    state.flashingWarning = false;
    const answers = flashingAnswers;
    flashingAnswers = [];
    for (const answer of answers) answer(false);
  }

  function answerFlashing(allowed) {
    $('flashing-warning').hidden = true;
    state.flashingWarning = false;
    flashingAllowed = allowed;
    if (!allowed) document.querySelector('#effects input[value="flashing"]').checked = false;
    const answers = flashingAnswers;
    flashingAnswers = [];
    for (const answer of answers) answer(allowed);
  }

  // What the program wrote in the current run, line by line, for the sentence at its end.
  let runOutput = { out: [], err: [], fileName: null };

  // What ended a run, in a sentence: what happened and what to do. The program's own words stay
  // in the console panel.
  function endSentence(name, fileName, bytes, exitCode) {
    const out = runOutput.out.join('\n').replace(/\x1b\[[0-9;]*[A-Za-z]/g, '');
    const cause = (runOutput.err.map((line) => line.startsWith(`quelmo: ${fileName}: `)
      ? line.slice(`quelmo: ${fileName}: `.length) : null).filter((line) => line !== null).pop()) ?? '';
    const size = /(\d+) x (\d+) is outside (.*)$/.exec(cause);
    const damaged = /^frame (\d+) is damaged/.exec(cause);
    const runtime = /Runtime error (\d+)/.exec(runOutput.err.join('\n'));
    if (exitCode === null) return [`The player failed while playing ${name}. Reload the page to play again.`, 'error'];
    if (exitCode === stoppedByPage) return [`Stopped ${name}.`, ''];
    if (/^Not a FLIC file/m.test(out)) {
      return [`${name} is not a FLIC file. Choose an animation ending in .fli or .flc.`, 'error'];
    }
    if (size) {
      return [`${name} is ${size[1]} x ${size[2]} pixels; this player plays sizes from ` +
              `${size[3]}. Choose another file.`, 'error'];
    }
    if (/^Not enough memory/m.test(out) || (runtime && runtime[1] === '203')) {
      return [`There was not enough memory to play ${name}. Close other pages and try again.`, 'error'];
    }
    if (/^Error opening FLI file/m.test(out)) {
      return [`${name} could not be opened${cause ? ` (${cause})` : ''}. Choose it again.`, 'error'];
    }
    // A file that stops before its first frame has none to play: said from its header.
    if ((damaged && damaged[1] === '1') || runtime) {
      const frameCount = bytes.length >= 8 ? bytes[6] | (bytes[7] << 8) : 0;
      if (frameCount === 0) {
        return [`${name} has no frames: its header counts none, so there is nothing to play. ` +
                'Choose another file.', 'error'];
      }
      if (bytes.length <= headerBytes) {
        return [`${name} ends after its header: none of its ${frameCount} frames is there. ` +
                'Try another copy of the file.', 'error'];
      }
    }
    if (damaged) {
      if (damaged[1] === '1') {
        return [`The first frame of ${name} is damaged, so nothing plays. Try another copy of ` +
                'the file.', 'error'];
      }
      return [`Frame ${damaged[1]} of ${name} is damaged, so play stopped there. The frames ` +
              'before it play; try another copy of the file.', 'error'];
    }
    if (runtime) {
      return [`${name} could not be read to the end (error ${runtime[1]}). Choose it again.`, 'error'];
    }
    if (exitCode !== 0) {
      return [`${name} cannot be played${cause ? `: ${cause}` : ` (the player ended with ${exitCode})`}. ` +
              'Choose another file.', 'error'];
    }
    return [`${name} ended. Press Play to play it again.`, ''];
  }

  // The exit code of a run stopped by the page (display/web_host.h).
  const stoppedByPage = 128 + 15;

  // The playing controls are usable while the program plays; SPACE's switch does nothing with
  // FULLSCREEN, so its button is off then.
  function updateControls() {
    const running = state.running;
    for (const id of ['pause', 'slower', 'faster']) $(id).disabled = !running;
    $('stop').disabled = !running && !state.saving;
    $('save-picture').disabled = !(running && state.graphics);
    $('save-gif').disabled = chosen === null || state.saving;
    $('switch').disabled = !running || state.fullscreenEffect;
    $('pause').setAttribute('aria-pressed', String(running && state.paused));
    $('pause').textContent = running && state.paused ? 'Resume' : 'Pause';
    if (running && playingSentence !== '') {
      let sentence = playingSentence;
      if (state.paused) {
        sentence = `Paused ${state.file}. Press Resume or P to go on.`;
      } else if (state.late) {
        sentence = `${playingSentence} Its frames cannot be shown in time: it plays late, ` +
                   `about ${recentFrameMs()} ms a frame where ${state.delayMs} ms are asked.`;
      }
      showStatus(sentence);
    }
  }
  let playingSentence = '';
  // What the player changed of the effects asked for, in sentences.
  let playingNotes = [];

  function playingText() {
    if (state.file === null) {
      return 'No file to play: the player shows how it is used. Choose a FLIC file or drop one on the page.';
    }
    const effects = state.effects.map((e) => e.toUpperCase()).join(', ');
    return [`Playing ${state.file}${effects !== '' ? ` with ${effects}` : ''}.`, ...playingNotes].join(' ');
  }

  // The player's notes about the file while it plays: an effect the picture's size leaves out,
  // or full screen for a picture larger than the window. The status line follows them.
  function noteEffectChange(line) {
    if (!state.running || runOutput.fileName === null) return;
    const prefix = `quelmo: ${runOutput.fileName}: `;
    if (!line.startsWith(prefix)) return;
    const note = line.slice(prefix.length);
    const leftOut = /^(.*); ([A-Z]+) left out$/.exec(note);
    const fullScreen = /^(.*); playing full screen$/.exec(note);
    if (leftOut) {
      state.effects = state.effects.filter((effect) => effect !== leftOut[2].toLowerCase());
      playingNotes.push(`${leftOut[2]} is left out: ${leftOut[1]}.`);
    } else if (fullScreen) {
      state.effects = state.effects.filter((effect) => effect !== 'intv' && effect !== 'floater');
      state.fullscreenEffect = true;
      playingNotes.push(`It plays full screen: ${fullScreen[1]}.`);
    } else {
      return;
    }
    playingSentence = playingText();
    updateControls();
  }

  // Plays `bytes` as the file `name` (no name: the program without arguments, which shows its
  // usage) with the effect keywords `effects`, for the request `request`.
  async function run(request, name, bytes, effects, { startDelay = null } = {}) {
    effects = await settleFlashing(effects);
    if (isStale(request)) return;
    await stopRun();
    if (isStale(request)) return;

    const words = [];
    const fileName = name === null ? null : programName(name);
    if (name !== null) {
      // The file lives in the page's memory, in a folder of its own, one file at a time.
      const folder = '/play';
      if (!Module.FS.analyzePath(folder).exists) Module.FS.mkdir(folder);
      for (const old of Module.FS.readdir(folder)) {
        if (old !== '.' && old !== '..') Module.FS.unlink(`${folder}/${old}`);
      }
      Module.FS.writeFile(`${folder}/${fileName}`, bytes);
      Module.FS.chdir(folder);
      if (startDelay !== null) words.push(`--delay=${startDelay}`);
      else if ($('file-speed').checked) words.push('--delay=file');
      words.push(fileName, ...effects);
    }

    clearConsole();
    runOutput = { out: [], err: [], fileName };
    host.keys.length = 0;
    // On a narrow screen the picture starts in its full view (SPACE), where it is largest.
    if (name !== null && narrowScreen.matches && !effects.includes('fullscreen')) host.keys.push(32);
    host.stopRequested = false;
    Object.assign(timing, { lateInRow: 0, onTimeInRow: 0, shownAt: [] });
    Object.assign(state, { running: true, file: name, exitCode: null, picture: 0, delayMs: 0,
                           presents: 0, keyWaits: 0, timedWaits: 0, paused: false, effects,
                           yields: 0, late: false,
                           fullscreenEffect: effects.includes('fullscreen') });
    state.runs += 1;
    updateControls();
    playingNotes = [];
    playingSentence = playingText();
    showStatus(playingSentence);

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
      updateControls();
      if (name !== null) showStatus(...endSentence(name, fileName, bytes, exitCode));
    }
  }

  // Plays what the user asked for last: `bytes` as `name` (null: the usage screen).
  function play(name, bytes, effects) {
    return run(newRequest(), name, bytes, effects);
  }

  const sampleName = 'quelmo.flc';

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
  async function playChosen(request, name, bytes, { start = true } = {}) {
    if (isStale(request)) return;
    chosen = { name, bytes };
    state.chosen = name;
    $('play').disabled = false;
    updateControls();
    if (start) {
      await run(request, name, bytes, checkedEffects());
    } else {
      showStatus(`Ready: press Play to play ${name}, or choose a FLIC file of your own.`);
      drawPlayPrompt();
    }
  }

  // The screen before anything plays: a play sign, for the Play button and the screen itself.
  function drawPlayPrompt() {
    // On a narrow screen, the shape of the full view the sample will play in.
    const narrow = narrowScreen.matches;
    const [width, height] = narrow ? [320, 200] : [640, 480];
    if (canvas.width !== width || canvas.height !== height || tallCanvasPixels !== narrow) {
      canvas.width = width;
      canvas.height = height;
      tallCanvasPixels = narrow;
      layOut();
    }
    hideLayer();
    const size = Math.min(canvas.width, canvas.height) / 4;
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = '#ddd';
    context.beginPath();
    context.moveTo(canvas.width / 2 - size / 2, canvas.height / 2 - size / 2);
    context.lineTo(canvas.width / 2 + size / 2, canvas.height / 2);
    context.lineTo(canvas.width / 2 - size / 2, canvas.height / 2 + size / 2);
    context.fill();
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
  // script address is refused before anything is fetched). With `start` false it is made ready
  // to play instead.
  async function playUrl(address, { start = true } = {}) {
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
    let name = url.pathname.split('/').pop();
    try {
      name = decodeURIComponent(name);
    } catch {
      // A broken escape stays as written.
    }
    name = name || 'file';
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
      if (bytes !== null) await playChosen(request, name, bytes, { start });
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

  // Saving: the program writes into /save, the page hands the bytes to the browser's download.
  let lastSaved = null; // the bytes, for tests
  const stem = (name) => programName(name).replace(/\.[^.]*$/, '') || 'quelmo';

  function offerDownload(name, bytes, type) {
    lastSaved = bytes;
    state.saved = { name, size: bytes.length };
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }

  function takeSaved(path) {
    const bytes = Module.FS.readFile(path);
    Module.FS.unlink(path);
    return bytes;
  }

  function saveFolder() {
    if (!Module.FS.analyzePath('/save').exists) Module.FS.mkdir('/save');
  }

  // The picture on screen, as quelmo-render writes the picture of a wait.
  function savePicture() {
    if (!state.running || !state.graphics) return;
    saveFolder();
    if (Module._quelmo_web_save_picture() !== 0) {
      showStatus('The picture could not be saved.', 'error');
      return;
    }
    const name = `${stem(state.file)}-${String(state.picture).padStart(4, '0')}.png`;
    offerDownload(name, takeSaved('/save/picture.png'), 'image/png');
    showStatus(`Saved ${name}.`);
  }

  // One pass of the chosen file with the run's effects, as quelmo-render --gif makes it. The
  // tool starts the program anew, so play stops while it works and starts again after.
  async function saveGif() {
    if (chosen === null || state.saving) return;
    const file = chosen;
    const wasRunning = state.running;
    const effects = wasRunning ? state.effects : checkedEffects().filter((e) => e !== 'flashing' || flashingAllowed);
    // Play goes on at the speed it had, whatever the user made of it.
    const delay = state.picture > 0 ? state.delayMs : null;
    const request = newRequest();
    await stopRun();
    if (isStale(request)) return;
    state.saving = true;
    updateControls();
    showStatus(`Making a GIF of one pass of ${file.name}…`);
    const fileName = programName(file.name);
    const name = `${stem(file.name)}.gif`;
    let exitCode = null;
    try {
      saveFolder();
      const folder = '/play';
      if (!Module.FS.analyzePath(folder).exists) Module.FS.mkdir(folder);
      if (!Module.FS.analyzePath(`${folder}/${fileName}`).exists) {
        Module.FS.writeFile(`${folder}/${fileName}`, file.bytes);
      }
      Module.FS.chdir(folder);
      const words = ['--gif', '/save/quelmo.gif'];
      if ($('file-speed').checked) words.push('--delay=file');
      words.push(fileName, ...effects);
      quietOutput = true;
      host.stopRequested = false;
      // The tool hands the page its thread between pictures: Stop, or any later request, ends
      // it as it ends a run.
      const started = Module.ccall('quelmo_web_render', 'number', ['string'], [words.join('\n')],
                                   { async: true });
      currentRun = started;
      exitCode = await started;
      if (currentRun === started) currentRun = null;
      quietOutput = false;
      if (exitCode === 0 && Module.FS.analyzePath('/save/quelmo.gif').exists) {
        offerDownload(name, takeSaved('/save/quelmo.gif'), 'image/gif');
        showStatus(`Saved ${name} (${Math.ceil(state.saved.size / 1024)} KB), one pass of ${file.name}.`);
      } else if (exitCode === stoppedByPage) {
        showStatus(`Stopped making a GIF of ${file.name}; none was saved.`);
      } else {
        showStatus(`No GIF could be made of ${file.name} (the tool ended with ${exitCode}).`, 'error');
      }
    } catch (error) {
      quietOutput = false;
      showStatus(`No GIF could be made of ${file.name} (${error}).`, 'error');
    }
    state.saving = false;
    updateControls();
    if (wasRunning && !isStale(request)) {
      const message = state.message;
      await Promise.race([run(request, file.name, file.bytes, effects, { startDelay: delay }),
                          new Promise((done) => setTimeout(done, 0))]);
      showStatus(message);
    }
  }

  // Plays the chosen file again with the boxes' settings, when one plays.
  function restartWithSettings() {
    if (state.running && chosen) play(chosen.name, chosen.bytes, checkedEffects());
  }

  function hookControls() {
    $('file').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) playFile(file);
    });
    $('sample').addEventListener('click', () => playUrl(sampleName));
    // The screen plays what is ready when nothing plays (on a phone, the first thing there).
    screenBox.addEventListener('click', () => {
      if (!state.running && chosen && !state.saving) play(chosen.name, chosen.bytes, checkedEffects());
    });
    $('play').addEventListener('click', () => {
      // Without a file the program shows its usage screen, whatever the effects.
      if (chosen) play(chosen.name, chosen.bytes, checkedEffects());
      else play(null, null, []);
    });
    $('stop').addEventListener('click', () => {
      newRequest();
      stopRun();
    });
    // Each does what its key does.
    $('pause').addEventListener('click', () => sendKeys([112]));
    $('slower').addEventListener('click', () => sendKeys([0, 80]));
    $('faster').addEventListener('click', () => sendKeys([0, 72]));
    $('switch').addEventListener('click', () => sendKeys([32]));
    $('save-picture').addEventListener('click', savePicture);
    $('save-gif').addEventListener('click', saveGif);
    $('effects').addEventListener('change', restartWithSettings);
    $('file-speed').addEventListener('change', () => {
      remember(fileSpeedKey, $('file-speed').checked ? 'on' : 'off');
      restartWithSettings();
    });
    $('flashing-yes').addEventListener('click', () => answerFlashing(true));
    $('flashing-no').addEventListener('click', () => answerFlashing(false));
    $('fullscreen').addEventListener('click', () => {
      if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(() => {});
    });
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

  // Choices kept for the next visit (none where the browser keeps no storage for the page).
  const fileSpeedKey = 'quelmo.fileSpeed';

  function remember(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch {
      // Not kept: the choice holds for this visit.
    }
  }

  function remembered(key) {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  }

  // One box for each effect the program knows, in the usage screen's order.
  function addEffectBoxes() {
    const keywords = Module.ccall('quelmo_web_effect_keywords', 'string', [], []);
    for (const keyword of keywords.split('\n').filter((word) => word !== '')) {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.value = keyword.toLowerCase();
      label.append(box, keyword);
      $('effects').append(label);
    }
    effectNames = [...document.querySelectorAll('#effects input')].map((box) => box.value);
    layOut();
  }

  // ?file=NAME&effects=A,B plays at once; without a file the program shows its usage screen.
  // Words that are not effects are named on the status line and left out.
  function start() {
    addEffectBoxes();
    // Files play at their own speed unless the user said otherwise.
    $('file-speed').checked = remembered(fileSpeedKey) !== 'off';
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
    else playUrl(sampleName, { start: false });
    if (unknown.length > 0) {
      const kept = effectNames.filter((name) => effects.has(name)).map((name) => name.toUpperCase());
      showNotice(`The address asks for ${unknown.length === 1 ? 'an effect' : 'effects'} this ` +
                 `player does not have: ${unknown.map(quoted).join(', ')}; ` +
                 `${unknown.length === 1 ? 'it is' : 'they are'} left out. Files play with ` +
                 `${kept.length > 0 ? kept.join(', ') : 'no effect'}. The player's effects are ` +
                 `${effectNames.map((name) => name.toUpperCase()).join(', ')}.`);
    }
  }

  hookControls();
  layOut();

  window.Module = {
    quelmoPage: host,
    print: (line) => {
      if (quietOutput) return;
      runOutput.out.push(line);
      consoleWrite(line, false);
    },
    printErr: (line) => {
      if (quietOutput) return;
      runOutput.err.push(line);
      consoleWrite(line, true);
      noteEffectChange(line);
    },
    onRuntimeInitialized: start,
  };
  // For tests and measurements.
  window.quelmoPlayer = { play, stop: stopRun, playUrl, playFile, layOut, state,
                          savedBytes: () => lastSaved };
})();
