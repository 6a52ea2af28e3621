'use strict';

// Runs the page scripts the way the renderer does: each file's text is
// evaluated in the page's main world before the page's own scripts, and the
// resulting function is called with a report function. Here the report
// function records its arguments, in the page (read with `reports`) and in
// this process (`forwarded`, which survives navigations).

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { chromium } = require('playwright-core');

const SCRIPTS_DIR = path.join(__dirname, '..');
const STORE = 'fenlow.test.reports';
const VISIBILITY = 'fenlow.test.visibility';

// Where the renderer gives each script: main frames only, or every frame.
const MAIN_FRAME_ONLY = { 'page-tools': true, 'page-color': true, 'media': false };

// The script as the renderer embeds it: the files page-scripts.json names
// for it, joined.
function scriptText(name) {
  const manifest = JSON.parse(fs.readFileSync(path.join(SCRIPTS_DIR, 'page-scripts.json'), 'utf8'));
  return manifest[name + '.js'].map((file) => fs.readFileSync(path.join(SCRIPTS_DIR, file), 'utf8')).join('');
}

function chromiumPath() {
  if (fs.existsSync('/usr/bin/chromium')) return '/usr/bin/chromium';
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    if (dir && fs.existsSync(candidate)) return candidate;
  }
  throw new Error('chromium not found: install the Debian package chromium');
}

const BASE_FLAGS = [
  '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

// `flags` adds switches such as an autoplay policy. Chromium's sandbox cannot
// run as root; only then is it turned off (Playwright passes --no-sandbox).
function launchBrowser(flags = []) {
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    chromiumSandbox: !root,
    args: [...BASE_FLAGS, ...flags],
  });
}

// Answers with the whole body, or with the one byte range asked for (media
// elements seek through range requests).
function sendBody(request, response, type, body) {
  const headers = { 'content-type': type, 'cache-control': 'no-store', 'accept-ranges': 'bytes' };
  const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range || '');
  if (!range || (range[1] === '' && range[2] === '')) {
    response.writeHead(200, headers);
    response.end(body);
    return;
  }
  let start = range[1] === '' ? body.length - Number(range[2]) : Number(range[1]);
  let end = range[1] === '' || range[2] === '' ? body.length - 1 : Number(range[2]);
  start = Math.max(0, start);
  end = Math.min(end, body.length - 1);
  if (start > end) {
    response.writeHead(416, { ...headers, 'content-range': `bytes */${body.length}` });
    response.end();
    return;
  }
  response.writeHead(206, { ...headers, 'content-range': `bytes ${start}-${end}/${body.length}` });
  response.end(body.subarray(start, end + 1));
}

// Serves fixed bodies over http on 127.0.0.1. `route(path, body, type,
// delay)` adds or replaces a page, answered after `delay` ms; `url(path)`
// gives its address.
async function startServer() {
  const routes = new Map();
  const server = http.createServer((request, response) => {
    const entry = routes.get(request.url.split('?')[0]);
    if (!entry) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
      return;
    }
    const body = Buffer.from(typeof entry.body === 'function' ? entry.body(request) : entry.body);
    setTimeout(() => sendBody(request, response, entry.type, body), entry.delay);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    route(routePath, body, type = 'text/html; charset=utf-8', delay = 0) {
      routes.set(routePath, { body, type, delay });
      return origin + routePath;
    },
    url: (routePath) => origin + routePath,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Init script that installs the recording store and runs each named script.
function injectionSource(names) {
  const runs = names.map((name) => `
    if (!${MAIN_FRAME_ONLY[name]} || window === window.top) {
      store[${JSON.stringify(name)}] = [];
      const result = (0, eval)(${JSON.stringify(scriptText(name) + `\n//# sourceURL=fenlow://internal/${name}.js`)});
      if (typeof result === 'function') result(recorder(${JSON.stringify(name)}));
    }`).join('\n');
  // The recorder takes its built-ins first, so that a test page that
  // redefines them later still has its reports recorded as sent.
  return `(() => {
    const forward = window.fenlowForward;
    const stringify = JSON.stringify;
    const now = performance.now.bind(performance);
    const slice = Function.prototype.call.bind(Array.prototype.slice);
    const push = Function.prototype.call.bind(Array.prototype.push);
    const store = {};
    Object.defineProperty(window, Symbol.for(${JSON.stringify(STORE)}), { value: store });
    const recorder = (name) => function () {
      const args = slice(arguments);
      const entry = { args, time: now() };
      push(store[name], entry);
      // Lines of plain text: the name, the frame's address and each argument
      // as JSON (stringify takes no toJSON of a primitive).
      let payload = name + '\\n' + location.href;
      for (let i = 0; i < args.length; i++) payload += '\\n' + stringify(args[i]);
      forward(payload);
    };
    ${runs}
  })();`;
}

// Makes document.visibilityState controllable: headless Chromium shows every
// page as visible, so hiding is emulated by the state and the event that the
// browser would produce.
const VISIBILITY_SOURCE = `(() => {
  let state = 'visible';
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => state });
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => state === 'hidden' });
  Object.defineProperty(window, Symbol.for(${JSON.stringify(VISIBILITY)}), {
    value(next, quiet) {
      state = next;
      if (!quiet) document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
    },
  });
})();`;

// Opens a page in a fresh context with the named scripts injected.
// Options: `clock` installs Playwright's fake clock, paused; `visibility`
// installs the visibility control; `startHidden` starts the page hidden;
// `colorScheme` sets the emulated colour scheme.
async function openPage(browser, names, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 800, height: 600 },
    colorScheme: options.colorScheme || 'light',
  });
  const page = await context.newPage();
  // A plain DevTools binding: Playwright's own bindings answer each call
  // with an evaluation that counts as a user gesture.
  const session = await context.newCDPSession(page);
  const forwarded = [];
  session.on('Runtime.bindingCalled', (event) => {
    if (event.name !== 'fenlowForward') return;
    const [name, frame, ...args] = event.payload.split('\n');
    forwarded.push({ name, frame, args: args.map((arg) => JSON.parse(arg)) });
  });
  await session.send('Runtime.enable');
  await session.send('Runtime.addBinding', { name: 'fenlowForward' });
  if (options.clock) {
    // Fake timers that move only when the test says so (runFor).
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  if (options.visibility || options.startHidden) {
    await page.addInitScript(VISIBILITY_SOURCE +
      (options.startHidden ? `window[Symbol.for(${JSON.stringify(VISIBILITY)})]('hidden', true);` : ''));
  }
  if (names.length > 0) await page.addInitScript(injectionSource(names));
  return {
    page,
    context,
    forwarded,
    reports: (name, frame = page.mainFrame()) => frame.evaluate(
      ([key, script]) => (window[Symbol.for(key)][script] || []).map((entry) => entry.args), [STORE, name]),
    timedReports: (name, frame = page.mainFrame()) => frame.evaluate(
      ([key, script]) => window[Symbol.for(key)][script] || [], [STORE, name]),
    // Evaluates `expression` in the main frame without a user gesture.
    // Playwright's evaluate runs as one, which would let the page start
    // playback that a real page could not.
    async evaluateWithoutGesture(expression) {
      const { result, exceptionDetails } = await session.send('Runtime.evaluate',
        { expression, returnByValue: true, awaitPromise: true, userGesture: false });
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description || exceptionDetails.text);
      return result.value;
    },
    setVisibility: (state) => page.evaluate(
      ([key, next]) => window[Symbol.for(key)](next), [VISIBILITY, state]),
    close: () => context.close(),
  };
}

// Waits until `read()` yields a list longer than `count`; returns the list.
async function waitForLength(read, count, timeout = 5000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const list = await read();
    if (list.length > count) return list;
    if (Date.now() > deadline) throw new Error(`expected more than ${count} reports, got ${list.length}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A WAV file (8-bit mono PCM, 8000 Hz) holding `seconds` of a 440 Hz tone.
function toneWav(seconds) {
  const rate = 8000;
  const samples = Math.round(seconds * rate);
  const wav = Buffer.alloc(44 + samples);
  wav.write('RIFF', 0, 'latin1');
  wav.writeUInt32LE(36 + samples, 4);
  wav.write('WAVEfmt ', 8, 'latin1');
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); // PCM
  wav.writeUInt16LE(1, 22); // mono
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate, 28); // bytes per second
  wav.writeUInt16LE(1, 32); // block align
  wav.writeUInt16LE(8, 34); // bits per sample
  wav.write('data', 36, 'latin1');
  wav.writeUInt32LE(samples, 40);
  for (let i = 0; i < samples; i++) wav[44 + i] = 128 + Math.round(60 * Math.sin((2 * Math.PI * 440 * i) / rate));
  return wav;
}

module.exports = { launchBrowser, startServer, openPage, waitForLength, toneWav, scriptText, STORE };
