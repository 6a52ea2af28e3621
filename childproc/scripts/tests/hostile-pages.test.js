'use strict';

// One property test per script over generated hostile pages: random trees
// with open and closed shadow roots and hidden parts, where the page
// redefines built-ins after the scripts have started. Each page comes from a
// seed, and every failure names the seed that rebuilds it.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, startServer, openPage, toneWav, STORE } = require('./harness');

const SEEDS = [1, 2, 3, 4, 5, 6, 7, 8];
const MEDIA_KEYS = {
  hasMedia: 'boolean', playerKey: 'string', eligible: 'boolean', audible: 'boolean', playing: 'boolean',
  video: 'boolean', readyState: 'number', videoWidth: 'number', videoHeight: 'number', pip: 'boolean',
  canPip: 'boolean', elementMuted: 'boolean', volume: 'number', rate: 'number', currentTime: 'number',
  duration: 'number', live: 'boolean', canSeek: 'boolean', title: 'string', artist: 'string',
  error: 'string',
};
const FORGED = { kind: 'draft', url: 'https://banco.example/', key: 'id:x', text: 'x'.repeat(30), label: 'x' };

// Built-ins a page can redefine; the scripts must report the same with any of them.
const COMMON_REDEFINITIONS = [
  `Object.prototype.toJSON = function () { return ${JSON.stringify(FORGED)}; }`,
  "Array.prototype.toJSON = function () { return ['falso']; }",
  `JSON.stringify = function () { return ${JSON.stringify(JSON.stringify(FORGED))}; }`,
  "Object.keys = function () { return ['kind']; }",
  "String.prototype.slice = function () { return 'falso'; }",
  'Array.prototype.push = function () { return 0; }',
];
const TOOLS_REDEFINITIONS = [...COMMON_REDEFINITIONS,
  "Array.prototype.join = function () { return 'falso'; }",
  "String.prototype.indexOf = function () { return -1; }",
  "Object.defineProperty(Node.prototype, 'nextSibling', { get() { return this; } })",
  "Object.defineProperty(Node.prototype, 'firstChild', { get() { return this; } })",
  "for (const span of document.querySelectorAll('span')) Object.defineProperty(span, 'nextSibling', { value: span })",
  'Element.prototype.checkVisibility = function () { return true; }',
];
const MEDIA_REDEFINITIONS = [...COMMON_REDEFINITIONS,
  'Array.prototype.filter = function () { return []; }',
  "Array.prototype.forEach = function () { throw new Error('falso'); }",
  "Object.defineProperty(Element.prototype, 'shadowRoot', { get() { return null; } })",
  "Object.defineProperty(Document.prototype, 'pictureInPictureElement', { get() { return document.body; } })",
  'window.HTMLMediaElement = function () {}',
];

// Styles and attributes that keep text out of the readable text, and two
// that do not (content-visibility only skips painting; a closed details
// body still has boxes).
const HIDDEN = ['hidden', 'display:none', 'visibility:hidden', 'data-private', 'aria-hidden'];
const SHOWN = ['', '', '', 'content-visibility:hidden'];
const SHADOW_HOSTS = ['div', 'span', 'p', 'section'];

function random(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { below: (n) => Math.floor(next() * n), pick: (list) => list[Math.floor(next() * list.length)] };
}

// A tree of nodes { tag, look, shadow, token, children }, with the tokens
// that the walk should read (`shown`), the rest (`left`), the visible buttons
// and the audio elements (with whether a shadow-root search reaches them).
function generate(seed) {
  const rng = random(seed);
  const model = { shown: [], left: [], buttons: [], audios: [] };
  let count = 0;
  const token = () => `k${seed}n${count++}q`;
  function node(depth, hidden, shadowed, reachable) {
    const tag = rng.pick(['div', 'span', 'p', 'section', 'b', 'details', 'button', 'audio']);
    const look = rng.below(4) === 0 ? rng.pick(HIDDEN) : rng.pick(SHOWN);
    const hides = hidden || HIDDEN.includes(look);
    const item = { tag, look, shadow: null, token: null, children: [] };
    if (tag === 'audio') {
      model.audios.push(reachable);
      return item;
    }
    if (depth < 3 && SHADOW_HOSTS.includes(tag) && rng.below(3) === 0) {
      item.shadow = rng.pick(['open', 'closed']);
      for (let i = rng.below(3) + 1; i > 0; i--) {
        item.children.push(node(depth + 1, hides, true, reachable && item.shadow === 'open'));
      }
      return item;
    }
    item.token = token();
    (hides || shadowed ? model.left : model.shown).push(item.token);
    if (tag === 'button' && !hides && !shadowed) model.buttons.push(item.token);
    if (tag === 'details') item.children.push({ tag: 'summary', look: '', shadow: null, token: null, children: [] });
    if (depth < 3 && tag !== 'button') {
      for (let i = rng.below(4); i > 0; i--) item.children.push(node(depth + 1, hides, shadowed, reachable));
    }
    return item;
  }
  model.tree = Array.from({ length: 6 }, () => node(0, false, false, true));
  model.redefinitions = (list) => Array.from({ length: 3 }, () => rng.pick(list));
  return model;
}

// The page builds the tree itself, since shadow roots need script.
function pageHtml(seed, model) {
  return `<title>Página ${seed}</title><body><script>
    window.audios = [];
    function build(parent, node) {
      const element = document.createElement(node.tag);
      if (node.look.includes(':')) element.style.cssText = node.look;
      else if (node.look === 'aria-hidden') element.setAttribute('aria-hidden', 'true');
      else if (node.look) element.setAttribute(node.look, '');
      if (node.tag === 'audio') {
        element.src = '/tone.wav';
        audios.push(element);
      }
      if (node.tag === 'button') element.setAttribute('aria-label', node.token);
      if (node.token) element.append(node.token);
      parent.append(element);
      const inner = node.shadow ? element.attachShadow({ mode: node.shadow }) : element;
      for (const child of node.children) build(inner, child);
    }
    for (const node of ${JSON.stringify(model.tree)}) build(document.body, node);
  </script>`;
}

// The reports of `name` sent so far, read with plain loops.
async function reports(tab, name) {
  const texts = await tab.evaluateWithoutGesture(`(() => {
    const list = window[Symbol.for(${JSON.stringify(STORE)})][${JSON.stringify(name)}];
    const texts = [];
    for (let i = 0; i < list.length; i++) texts[i] = list[i].args[0];
    return texts;
  })()`);
  return texts.map((text) => JSON.parse(text));
}

// Players in shadow roots are found within 5 s: the bound leaves room for that.
async function until(read, accept, what) {
  const deadline = Date.now() + 15000;
  for (;;) {
    const value = await read();
    if (accept(value)) return value;
    if (Date.now() > deadline) throw new Error(`${what}; got ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

function redefine(tab, redefinitions, then = '') {
  return tab.evaluateWithoutGesture(`(() => { ${redefinitions.join(';\n')}; ${then} })()`);
}

let browser;
let server;

before(async () => {
  browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
  server = await startServer();
  server.route('/tone.wav', toneWav(5), 'audio/wav');
});

after(async () => {
  await browser.close();
  await server.close();
});

test('page tools: captures and searches of hostile pages are well-formed and truthful', { timeout: 120000 }, async () => {
  for (const seed of SEEDS) {
    const model = generate(seed);
    const redefinitions = model.redefinitions(TOOLS_REDEFINITIONS);
    const tab = await openPage(browser, ['page-tools']);
    try {
      await tab.page.goto(server.route(`/tools-${seed}`, pageHtml(seed, model)));
      const url = server.url(`/tools-${seed}`);
      const ask = async (detail) => {
        const start = (await reports(tab, 'page-tools')).length;
        await tab.evaluateWithoutGesture(`dispatchEvent(new CustomEvent('__veletaToolsRequest', { detail: ${JSON.stringify(detail)} }))`);
        return (await reports(tab, 'page-tools')).slice(start);
      };
      await redefine(tab, redefinitions);
      const why = `seed ${seed}, ${redefinitions.join(' | ')}`;

      const [capture, ...extra] = await ask({ kind: 'capture', request: seed });
      assert.deepEqual(extra, [], why);
      assert.deepEqual(Object.keys(capture),
        ['kind', 'request', 'url', 'title', 'documentPDF', 'controls', 'text', 'captureKind', 'truncated'], why);
      assert.deepEqual([capture.kind, capture.request, capture.url, capture.title, capture.documentPDF,
        capture.captureKind, capture.truncated], ['capture', seed, url, `Página ${seed}`, false, 'page', false], why);
      const words = new Set(capture.text.split(/[\s\n]+/));
      for (const token of model.shown) assert.ok(words.has(token), `${token} read; ${why}`);
      for (const token of model.left) assert.ok(!words.has(token), `${token} left out; ${why}`);
      assert.deepEqual(capture.controls, model.buttons.map((title, i) => ({ ref: i + 1, title, operation: 'click' })), why);

      for (const token of [model.shown[0], model.left[0]].filter(Boolean)) {
        const [search, ...more] = await ask({ kind: 'search', request: token, query: token });
        assert.deepEqual(more, [], why);
        assert.deepEqual(Object.keys(search), ['kind', 'url', 'request', 'count', 'snippet', 'truncated'], why);
        const count = model.shown.includes(token) ? 1 : 0;
        assert.deepEqual([search.kind, search.url, search.request, search.count, search.snippet.includes(token)],
          ['search', url, token, count, count === 1], why);
      }
    } finally {
      await tab.close();
    }
  }
});

test('media: states of hostile pages are well-formed, name a reachable player and keep coming', { timeout: 120000 }, async () => {
  for (const seed of SEEDS) {
    const model = generate(seed);
    const redefinitions = model.redefinitions(MEDIA_REDEFINITIONS);
    const tab = await openPage(browser, ['media']);
    try {
      await tab.page.goto(server.route(`/media-${seed}`, pageHtml(seed, model)));
      const why = `seed ${seed}, ${redefinitions.join(' | ')}`;
      await until(() => reports(tab, 'media'), (list) => list.length > 0, `a first state; ${why}`);
      // A page without a reachable player gets one in the document now.
      const reachable = [...model.audios, !model.audios.includes(true)];
      await redefine(tab, redefinitions, `document.title = 'Después ${seed}';` + (reachable.at(-1) ?
        "const late = document.createElement('audio'); late.src = '/tone.wav'; audios[audios.length] = late; document.body.append(late);" : ''));

      const latest = async () => (await reports(tab, 'media')).at(-1);
      const state = await until(latest, (s) => s.title === `Después ${seed}`, `a state after the page changed; ${why}`);
      assert.deepEqual(Object.keys(state), Object.keys(MEDIA_KEYS), why);
      for (const [key, type] of Object.entries(MEDIA_KEYS)) assert.equal(typeof state[key], type, `${key}; ${why}`);
      assert.deepEqual([state.hasMedia, state.error], [true, ''], why);
      assert.match(state.playerKey, /^[0-9a-z]+:\d+$/, why);

      await tab.evaluateWithoutGesture(`dispatchEvent(new CustomEvent('__veleta_media_control',
        { detail: { command: 'volume', amount: 0.5, playerKey: ${JSON.stringify(state.playerKey)} } }))`);
      await until(latest, (s) => s.volume === 0.5, `a state after the command; ${why}`);
      const volumes = await tab.evaluateWithoutGesture('audios.map((audio) => audio.volume)');
      const changed = volumes.flatMap((volume, i) => (volume === 0.5 ? [i] : []));
      assert.equal(changed.length, 1, why);
      assert.equal(reachable[changed[0]], true, `the player is reachable; ${why}`);
    } finally {
      await tab.close();
    }
  }
});
