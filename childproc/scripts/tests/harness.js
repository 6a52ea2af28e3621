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

function scriptText(name) {
  return fs.readFileSync(path.join(SCRIPTS_DIR, name + '.js'), 'utf8');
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
    const body = typeof entry.body === 'function' ? entry.body(request) : entry.body;
    setTimeout(() => {
      response.writeHead(200, { 'content-type': entry.type, 'cache-control': 'no-store' });
      response.end(body);
    }, entry.delay);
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
  return `(() => {
    const forward = window.fenlowForward;
    const store = {};
    Object.defineProperty(window, Symbol.for(${JSON.stringify(STORE)}), { value: store });
    const recorder = (name) => function () {
      const args = Array.prototype.slice.call(arguments);
      const entry = { args, time: performance.now() };
      store[name].push(entry);
      forward(name, args);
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
  const forwarded = [];
  await page.exposeBinding('fenlowForward', (source, name, args) => {
    forwarded.push({ name, args, frame: source.frame.url() });
  });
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

module.exports = { launchBrowser, startServer, openPage, waitForLength, scriptText, STORE };
