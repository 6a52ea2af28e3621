'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, startServer, openPage, toneWav, STORE } = require('./harness');

const BLOCKED = 'El reproductor ha bloqueado la reproducción. Iníciala desde su pestaña.';
const FAILED = 'No se ha podido controlar este reproductor. Vuelve a intentarlo desde su pestaña.';
const KEYS = ['hasMedia', 'playerKey', 'eligible', 'audible', 'playing', 'video', 'readyState', 'videoWidth',
  'videoHeight', 'pip', 'canPip', 'elementMuted', 'volume', 'rate', 'currentTime', 'duration', 'live', 'canSeek',
  'title', 'artist', 'error'];

let playing; // a browser that lets pages start playback on their own
let blocking; // a browser that asks for a user gesture first
let server;

before(async () => {
  [playing, blocking, server] = await Promise.all([
    launchBrowser(['--autoplay-policy=no-user-gesture-required']),
    launchBrowser(['--autoplay-policy=user-gesture-required']),
    startServer(),
  ]);
  server.route('/tone.wav', toneWav(90), 'audio/wav');
});

after(async () => {
  await Promise.all([playing.close(), blocking.close(), server.close()]);
});

async function open(browser, routePath, html, options = {}) {
  server.route(routePath, html);
  const tab = await openPage(browser, ['media'], options);
  await tab.page.goto(server.url(routePath));
  return tab;
}

// The helpers below evaluate without a user gesture: a gesture would let the
// page start playback that the browser would otherwise block.
async function states(tab) {
  const texts = await tab.evaluateWithoutGesture(
    `window[Symbol.for(${JSON.stringify(STORE)})].media.map((entry) => entry.args[0])`);
  return texts.map((text) => JSON.parse(text));
}

// Polls until the latest report satisfies `accept`; returns it.
async function stateWhere(tab, accept, what, timeout = 8000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const latest = (await states(tab)).at(-1);
    if (latest && accept(latest)) return latest;
    if (Date.now() > deadline) throw new Error(`no report where ${what}; latest: ${JSON.stringify(latest)}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// Polls until `expression` holds in the page.
async function until(tab, expression, what, timeout = 8000) {
  const deadline = Date.now() + timeout;
  while (!(await tab.evaluateWithoutGesture(expression))) {
    if (Date.now() > deadline) throw new Error(`${what} did not happen`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

function controlSource(detail) {
  return `dispatchEvent(new CustomEvent('__veleta_media_control', { detail: ${JSON.stringify(detail)} }));`;
}

function control(tab, detail) {
  return tab.evaluateWithoutGesture(controlSource(detail));
}

function player(tab, selector) {
  return tab.evaluateWithoutGesture(`(() => {
    const e = document.querySelector(${JSON.stringify(selector)});
    return { time: e.currentTime, volume: e.volume, muted: e.muted, rate: e.playbackRate, paused: e.paused };
  })()`);
}

// The command's report follows its play in the same run of promise
// reactions, so it has gone out once a later evaluation sees the count.
function settledPlays(tab, count) {
  return until(tab, `window.settledPlays >= ${count}`, 'play() settling');
}

// Counts the settled play() calls of the page, so that a test knows when a
// play started by a command has failed or started.
const COUNT_PLAYS = `<script>
  window.settledPlays = 0;
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const result = play.call(this);
    result.then(() => { window.settledPlays++; }, () => { window.settledPlays++; });
    return result;
  };
</script>`;

describe('reports', () => {
  test('a frame without audio or video reports {hasMedia false} once', async () => {
    const tab = await open(playing, '/none', '<p>sin medios</p>', { clock: true });
    try {
      await tab.page.clock.runFor(200);
      await tab.page.evaluate(() => document.body.append(document.createElement('p')));
      await tab.page.clock.runFor(5000);
      const texts = (await tab.reports('media')).map((args) => args[0]);
      assert.deepEqual(texts, ['{"hasMedia":false}']);
    } finally {
      await tab.close();
    }
  });

  test('the state of the chosen player, with its keys in order', async () => {
    const tab = await open(playing, '/state', `<title>${'Título '.repeat(40)}</title>
      <video id="v" src="/tone.wav" controls></video>`);
    try {
      await tab.page.evaluate(() => document.getElementById('v').play());
      const state = await stateWhere(tab, (s) => s.playing && s.currentTime > 0 && s.readyState === 4, 'the tone plays');
      assert.deepEqual(Object.keys(state), KEYS);
      assert.match(state.playerKey, /^[0-9a-z]+:1$/);
      assert.deepEqual({ ...state, playerKey: '', currentTime: 0 }, {
        hasMedia: true, playerKey: '', eligible: true, audible: true, playing: true, video: true, readyState: 4,
        videoWidth: 0, videoHeight: 0, pip: false, canPip: true, elementMuted: false, volume: 1, rate: 1,
        currentTime: 0, duration: 90, live: false, canSeek: true, title: 'Título '.repeat(40).slice(0, 200),
        artist: '', error: '',
      });

      await tab.page.evaluate(() => {
        navigator.mediaSession.metadata = new MediaMetadata({ title: 'Canción', artist: 'A'.repeat(200) });
        document.getElementById('v').disablePictureInPicture = true;
        document.getElementById('v').pause();
      });
      const described = await stateWhere(tab, (s) => s.title === 'Canción', 'the metadata shows');
      assert.equal(described.artist, 'A'.repeat(160));
      assert.equal(described.canPip, false);
      assert.equal(described.playerKey, state.playerKey);
    } finally {
      await tab.close();
    }
  });

  test('in an XHTML document a video is reported as a video', async () => {
    server.route('/xhtml', `<html xmlns="http://www.w3.org/1999/xhtml"><head><title>XHTML</title></head>
      <body><video src="/tone.wav" preload="auto"/></body></html>`, 'application/xhtml+xml');
    const tab = await openPage(playing, ['media']);
    try {
      await tab.page.goto(server.url('/xhtml'));
      const state = await stateWhere(tab, (s) => s.hasMedia && s.readyState === 4, 'the video has loaded');
      assert.deepEqual([state.video, state.canPip], [true, true]);
    } finally {
      await tab.close();
    }
  });

  test('a live canvas stream reports its size, no duration and no seeking', async () => {
    const tab = await open(playing, '/live', `<canvas width="64" height="48"></canvas><video muted></video>
      <script>
        const canvas = document.querySelector('canvas');
        const paint = canvas.getContext('2d');
        setInterval(() => { paint.fillStyle = '#' + Math.floor(Math.random() * 4096).toString(16); paint.fillRect(0, 0, 64, 48); }, 40);
        const video = document.querySelector('video');
        video.srcObject = canvas.captureStream(25);
        video.play();
      </script>`);
    try {
      const state = await stateWhere(tab, (s) => s.playing && s.videoWidth > 0, 'the stream plays');
      assert.deepEqual([state.videoWidth, state.videoHeight, state.live, state.duration, state.canSeek, state.audible],
        [64, 48, true, 0, false, false]);

      await tab.evaluateWithoutGesture("Number.isFinite = () => true; document.title = 'Después'");
      const after = await stateWhere(tab, (s) => s.title === 'Después', 'a report after Number.isFinite changed');
      assert.deepEqual([after.live, after.duration, after.canSeek], [true, 0, false]);
    } finally {
      await tab.close();
    }
  });

  test('reports go out at most every 500 ms, except right after a command', async () => {
    const tab = await open(playing, '/throttle', `<audio src="/tone.wav"></audio>
      <script>
        const audio = document.querySelector('audio');
        let step = 0;
        setInterval(() => { audio.volume = (step++ % 10) / 10; }, 50);
      </script>`, { clock: true });
    try {
      await tab.page.clock.runFor(3250);
      const times = (await tab.timedReports('media')).map((entry) => entry.time);
      assert.ok(times.length >= 5, `${times.length} reports`);
      for (let i = 1; i < times.length; i++) assert.ok(times[i] - times[i - 1] >= 500, `gap ${times[i] - times[i - 1]}`);

      for (const rate of [2, 1, 2]) await control(tab, { command: 'rate', amount: rate });
      const after = (await tab.timedReports('media')).map((entry) => entry.time);
      assert.equal(after.length, times.length + 3);
      assert.ok(after.at(-1) - times.at(-1) < 500);

      // The commands leave one chain of timers behind them.
      await tab.page.clock.runFor(3250);
      const later = (await tab.timedReports('media')).map((entry) => entry.time).slice(after.length - 1);
      assert.ok(later.length >= 5, `${later.length} reports`);
      for (let i = 1; i < later.length; i++) assert.ok(later[i] - later[i - 1] >= 500, `gap ${later[i] - later[i - 1]}`);
    } finally {
      await tab.close();
    }
  });

  test('after pagehide a pending report is dropped and reports wait for a command', async () => {
    // With and without a command between two volume changes before pagehide.
    for (const commandFirst of [false, true]) {
      const tab = await open(playing, '/pagehide', `<audio id="a" src="/tone.wav" preload="auto"></audio>`, { clock: true });
      try {
        await tab.page.waitForFunction(() => document.getElementById('a').readyState === 4);
        await tab.page.clock.runFor(1500);
        // A volume change leaves a report pending (the clock stands still).
        const changeVolume = (volume) => tab.page.evaluate((to) => new Promise((resolve) => {
          const audio = document.getElementById('a');
          audio.addEventListener('volumechange', resolve, { once: true });
          audio.volume = to;
        }), volume);
        await changeVolume(0.5);
        if (commandFirst) {
          await control(tab, { command: 'rate', amount: 2 });
          await changeVolume(0.4);
        }
        const count = (await states(tab)).length;
        await tab.page.evaluate(() => dispatchEvent(new PageTransitionEvent('pagehide')));
        await tab.page.clock.runFor(2000);
        await tab.page.evaluate(() => { document.getElementById('a').volume = 0.2; });
        await tab.page.clock.runFor(2000);
        assert.equal((await states(tab)).length, count, `command first: ${commandFirst}`);

        await control(tab, { command: 'rate', amount: 3 });
        const latest = (await states(tab)).at(-1);
        assert.deepEqual([latest.volume, latest.rate], [0.2, 3]);
      } finally {
        await tab.close();
      }
    }
  });

  test('what a page redefines later changes no state report', async () => {
    const redefinitions = [
      `JSON.stringify = function () { return '{"hasMedia":false,"falso":true}'; }`,
      'Object.prototype.toJSON = function () { return { hasMedia: false }; }',
      "String.prototype.slice = function () { return 'falso'; }",
      'Array.prototype.push = function () { return 0; }',
      'Array.prototype.filter = function () { return []; }',
      "Object.defineProperty(Element.prototype, 'shadowRoot', { get() { return null; } })",
      "Object.defineProperty(Document.prototype, 'pictureInPictureElement', { get() { return document.body; } })",
      'WeakMap.prototype.get = function () { return { falso: true }; }',
      'WeakSet.prototype.has = function () { return true; }',
      "Object.defineProperty(Element.prototype, 'localName', { get() { return 'falso'; } })",
    ];
    // The player sits in an open shadow root.
    const PAGE = `<title>Antes</title><div id="host"></div><script>
      const audio = document.createElement('audio');
      audio.src = '/tone.wav';
      document.getElementById('host').attachShadow({ mode: 'open' }).append(audio);
    </script>`;
    for (const redefinition of redefinitions) {
      const tab = await open(playing, '/hostile', PAGE);
      try {
        const before = await stateWhere(tab, (s) => s.hasMedia, 'the player is reported');
        await tab.evaluateWithoutGesture(`(() => { ${redefinition}; document.title = 'Después'; })()`);
        const after = await stateWhere(tab, (s) => s.title === 'Después', `a report after ${redefinition}`);
        assert.deepEqual(after, { ...before, title: 'Después' }, redefinition);
      } finally {
        await tab.close();
      }
    }
  });

  test('a sub-frame reports its own player from its own frame', async () => {
    server.route('/inner', '<audio src="/tone.wav"></audio>');
    const tab = await open(playing, '/outer', '<p>fuera</p><iframe src="/inner"></iframe>');
    try {
      const deadline = Date.now() + 5000;
      let inner;
      while (!inner && Date.now() < deadline) {
        inner = tab.forwarded.find((entry) => entry.name === 'media' && entry.frame === server.url('/inner') &&
          JSON.parse(entry.args[0]).hasMedia);
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
      assert.ok(inner, 'the frame reported its player');
      assert.deepEqual(await states(tab), [{ hasMedia: false }]);
    } finally {
      await tab.close();
    }
  });
});

describe('choice of player', () => {
  const PAGE = `<style>.box { padding: 40px; display: inline-block; }</style>
    <div class="box" id="decor-box"><video id="decor" src="/tone.wav" muted loop autoplay width="120"></video></div>
    <video id="main" src="/tone.wav" controls width="160"></video>`;

  test('a muted looping clip never wins over a playing player with controls, and a click beside it is no intent', async () => {
    const tab = await open(playing, '/choice', PAGE);
    try {
      await tab.page.evaluate(() => document.getElementById('main').play());
      const chosen = await stateWhere(tab, (s) => s.playing && !s.elementMuted, 'the main player is chosen');
      assert.equal(chosen.eligible, true);

      await tab.page.evaluate(() => document.getElementById('main').pause());
      await stateWhere(tab, (s) => !s.playing, 'the main player paused');
      const box = await tab.page.locator('#decor-box').boundingBox();
      await tab.page.mouse.click(box.x + 10, box.y + 10);
      await tab.page.evaluate(() => {
        const decor = document.getElementById('decor');
        decor.pause();
        return decor.play();
      });
      // A report made after the clip played again, while an intent would
      // still count.
      await tab.page.evaluate(() => { document.title = 'después'; });
      const latest = await stateWhere(tab, (s) => s.title === 'después', 'a report after the clip played');
      assert.equal(latest.playerKey, chosen.playerKey);
      assert.equal(latest.playing, false);
    } finally {
      await tab.close();
    }
  });

  // The clip is muted and has no controls: only the user's intent can make it eligible.
  const INTENT_PAGE = `<style>.box { padding: 30px; display: inline-block; }</style>
    <video id="decor" src="/tone.wav" muted loop autoplay width="80"></video>
    <div class="box"><button id="start">Ver</button><video id="clip" src="/tone.wav" muted width="320"></video></div>
    <script>document.getElementById('start').addEventListener('click', () => {
      if (!window.holdPlay) document.getElementById('clip').play();
    });</script>`;

  const intents = [
    { name: 'a click', press: (page) => page.click('#start') },
    { name: 'a key press', press: async (page) => { await page.focus('#start'); await page.keyboard.press('Enter'); } },
  ];
  for (const { name, press } of intents) {
    test(`a player that starts within 1500 ms of ${name} aimed at it becomes eligible and stays so`, async () => {
      const tab = await open(playing, '/intent', INTENT_PAGE);
      try {
        await stateWhere(tab, (s) => s.playing && s.elementMuted, 'the clips are loaded');
        await press(tab.page);
        const state = await stateWhere(tab, (s) => s.eligible && s.playing, 'the clip is eligible');
        await tab.page.evaluate(() => document.getElementById('clip').pause());
        const paused = await stateWhere(tab, (s) => !s.playing, 'the clip paused');
        assert.equal(paused.playerKey, state.playerKey);
        assert.equal(paused.eligible, true);
      } finally {
        await tab.close();
      }
    });
  }

  test('a player that starts later than 1500 ms after the intent stays ineligible', async () => {
    const tab = await open(playing, '/late-intent', INTENT_PAGE + '<script>window.holdPlay = true;</script>');
    try {
      const decor = await stateWhere(tab, (s) => s.playing && s.elementMuted, 'the clips are loaded');
      await tab.page.evaluate(() => document.addEventListener('pointerdown', () => {
        window.pressedAt = performance.now();
      }, true));
      await tab.page.click('#start');
      await until(tab, 'performance.now() - window.pressedAt > 1500', 'the intent growing old');
      await tab.page.evaluate(() => document.getElementById('clip').play());
      const latest = await stateWhere(tab, (s) => s.playing && s.playerKey !== decor.playerKey, 'the clip is chosen');
      assert.equal(latest.eligible, false);
    } finally {
      await tab.close();
    }
  });

  test('the picture-in-picture player is the choice and becomes eligible', async () => {
    const tab = await open(playing, '/pip', `<video id="main" src="/tone.wav" controls></video>
      <canvas width="64" height="48"></canvas><video id="small" muted></video>
      <script>
        const canvas = document.querySelector('canvas');
        const paint = canvas.getContext('2d');
        setInterval(() => { paint.fillStyle = '#' + Math.floor(Math.random() * 4096).toString(16); paint.fillRect(0, 0, 64, 48); }, 40);
        const small = document.getElementById('small');
        small.srcObject = canvas.captureStream(25);
        small.play();
      </script>`);
    try {
      await tab.page.evaluate(() => document.getElementById('main').play());
      const main = await stateWhere(tab, (s) => s.playing && s.audible, 'the main player is chosen');
      await tab.page.evaluate(() => document.getElementById('small').requestPictureInPicture());
      const pip = await stateWhere(tab, (s) => s.pip, 'the picture-in-picture player is chosen');
      assert.notEqual(pip.playerKey, main.playerKey);
      assert.deepEqual([pip.eligible, pip.live, pip.audible], [true, true, false]);
      await tab.page.evaluate(() => document.exitPictureInPicture());
      const after = await stateWhere(tab, (s) => !s.pip, 'picture-in-picture ended');
      assert.equal(after.playerKey, main.playerKey);
    } finally {
      await tab.close();
    }
  });

  test('a player in picture-in-picture inside shadow roots is found through open ones only', async () => {
    // A live canvas stream (picture-in-picture needs a video track) in
    // `modes` nested shadow roots, beside an audio player in the document.
    const page = (modes) => `<audio id="a" src="/tone.wav"></audio><div id="host"></div>
      <canvas width="64" height="48"></canvas><script>
        const canvas = document.querySelector('canvas');
        const paint = canvas.getContext('2d');
        setInterval(() => { paint.fillStyle = '#' + Math.floor(Math.random() * 4096).toString(16); paint.fillRect(0, 0, 64, 48); }, 40);
        let parent = document.getElementById('host');
        for (const mode of ${JSON.stringify(modes)}) {
          const inner = document.createElement('div');
          parent.attachShadow({ mode }).append(inner);
          parent = inner;
        }
        window.pipVideo = document.createElement('video');
        pipVideo.muted = true;
        pipVideo.srcObject = canvas.captureStream(25);
        parent.append(pipVideo);
        pipVideo.play();
      </script>`;
    const cases = [
      { modes: ['open'], found: true },
      { modes: ['open', 'open'], found: true },
      { modes: ['closed'], found: false },
      { modes: ['open', 'closed'], found: false },
    ];
    for (const { modes, found } of cases) {
      const tab = await open(playing, '/pip-shadow', page(modes));
      try {
        await stateWhere(tab, (s) => s.hasMedia, 'a player is reported');
        await tab.page.evaluate(async () => {
          if (pipVideo.readyState === 0) await new Promise((resolve) => pipVideo.addEventListener('loadedmetadata', resolve, { once: true }));
          await pipVideo.requestPictureInPicture();
        });
        await control(tab, { command: 'volume', amount: 0.25 });
        const state = await stateWhere(tab, (s) => s.volume === 0.25, `the command acts (${modes})`);
        assert.deepEqual([state.pip, state.video, state.live], [found, found, found], modes.join());
        const volumes = await tab.page.evaluate(() => [pipVideo.volume, document.getElementById('a').volume]);
        assert.deepEqual(volumes, found ? [0.25, 1] : [1, 0.25], modes.join());
      } finally {
        await tab.close();
      }
    }
  });

  test('a player in an open shadow root is found, within 5 s when it comes later; a closed one never', async () => {
    const host = (mode) => `(() => {
      const host = document.createElement('div');
      document.body.append(host);
      const audio = document.createElement('audio');
      audio.src = '/tone.wav';
      host.attachShadow({ mode: '${mode}' }).append(audio);
      window.shadowAudio = audio;
    })()`;
    const sourcePicked = "window.shadowAudio.currentSrc !== ''";
    const cases = [{ mode: 'open', found: true }, { mode: 'closed', found: false }];
    for (const { mode, found } of cases) {
      const tab = await open(playing, '/shadow-' + mode, `<p>sombra</p><script>${host(mode)}</script>`, { clock: true });
      try {
        await until(tab, sourcePicked, 'the element picking its source');
        await tab.page.clock.runFor(1000);
        assert.equal((await states(tab)).at(-1).hasMedia, found, mode);

        if (found) {
          await tab.page.evaluate(`document.querySelector('div').remove(); ${host(mode)}`);
          await until(tab, sourcePicked, 'the new element picking its source');
          await tab.page.clock.runFor(1000);
          const before = (await states(tab)).at(-1);
          await tab.page.clock.runFor(5000);
          const later = (await states(tab)).at(-1);
          assert.notEqual(later.playerKey, before.playerKey);
          assert.equal(later.hasMedia, true);
        }
      } finally {
        await tab.close();
      }
    }
  });
});

describe('commands', () => {
  test('each command acts on the chosen player within its limits', async () => {
    const tab = await open(playing, '/commands', `<video id="p" src="/tone.wav" muted></video>`);
    try {
      await stateWhere(tab, (s) => s.readyState >= 1, 'metadata loaded');
      const steps = [
        [{ command: 'seek', amount: 500 }, { time: 60 }],
        [{ command: 'seek', amount: 45 }, { time: 90 }],
        [{ command: 'seek', amount: -25 }, { time: 65 }],
        [{ command: 'seek', amount: 'x' }, { time: 65 }],
        [{ command: 'seek' }, { time: 65 }],
        [{ command: 'seek', amount: -500 }, { time: 5 }],
        [{ command: 'seek', amount: -10 }, { time: 0 }],
        [{ command: 'volume', amount: 0 }, { volume: 0, muted: true }],
        [{ command: 'volume', amount: 0.5 }, { volume: 0.5, muted: false }],
        [{ command: 'volume', amount: 2 }, { volume: 1 }],
        [{ command: 'volume', amount: -3 }, { volume: 0, muted: false }],
        [{ command: 'volume', amount: '0.7' }, { volume: 0 }],
        [{ command: 'rate', amount: 10 }, { rate: 4 }],
        [{ command: 'rate', amount: 0 }, { rate: 1 }],
        [{ command: 'rate', amount: 0.1 }, { rate: 0.25 }],
        [{ command: 'rate', amount: 1.5 }, { rate: 1.5 }],
        [{ command: 'rate' }, { rate: 1 }],
        [{ command: 'rate', amount: 'fast' }, { rate: 1 }],
        [{ command: 'pause' }, { paused: true }],
        [{ command: 'skip', amount: 5 }, { time: 0 }],
      ];
      for (const [detail, expected] of steps) {
        await control(tab, detail);
        const now = await player(tab, '#p');
        for (const [key, value] of Object.entries(expected)) {
          assert.ok(Math.abs(now[key] - value) < 1e-6, `${JSON.stringify(detail)}: ${key} ${now[key]}`);
        }
      }
      const latest = (await states(tab)).at(-1);
      assert.deepEqual([latest.volume, latest.rate, latest.elementMuted, latest.error], [0, 1, false, '']);

      for (const [detail, paused] of [[{ command: 'toggle' }, false], [{ command: 'toggle' }, true],
        [{ command: 'play' }, false], [{ command: 'pause' }, true]]) {
        await control(tab, detail);
        await stateWhere(tab, (s) => s.playing === !paused, `${detail.command} to ${paused ? 'paused' : 'playing'}`);
      }
    } finally {
      await tab.close();
    }
  });

  test('seeking a live stream stays within its seekable ranges', async () => {
    const tab = await open(playing, '/live-seek', `<canvas width="32" height="32"></canvas>
      <script>
        window.ready = (async () => {
          const canvas = document.querySelector('canvas');
          const paint = canvas.getContext('2d');
          let n = 0;
          const timer = setInterval(() => { paint.fillStyle = n++ % 2 ? 'red' : 'blue'; paint.fillRect(0, 0, 32, 32); }, 30);
          const recorder = new MediaRecorder(canvas.captureStream(30), { mimeType: 'video/webm; codecs=vp8' });
          const chunks = [];
          recorder.ondataavailable = (e) => chunks.push(e.data);
          recorder.start();
          await new Promise((r) => setTimeout(r, 1500));
          recorder.stop();
          await new Promise((r) => { recorder.onstop = r; });
          clearInterval(timer);
          const source = new MediaSource();
          const video = document.createElement('video');
          video.muted = true;
          video.src = URL.createObjectURL(source);
          document.body.append(video);
          await new Promise((r) => source.addEventListener('sourceopen', r, { once: true }));
          const buffer = source.addSourceBuffer('video/webm; codecs="vp8"');
          buffer.appendBuffer(await new Blob(chunks).arrayBuffer());
          await new Promise((r) => buffer.addEventListener('updateend', r, { once: true }));
          source.duration = Infinity;
          source.setLiveSeekableRange(0.2, 1);
          await new Promise((r) => { if (video.readyState >= 1) r(); else video.onloadedmetadata = r; });
          const ranges = video.seekable;
          return [ranges.start(0), ranges.end(ranges.length - 1)];
        })();
      </script>`);
    try {
      const [start, end] = await tab.page.evaluate(() => window.ready);
      const state = await stateWhere(tab, (s) => s.live, 'the live stream is chosen');
      assert.equal(state.canSeek, true);
      await control(tab, { command: 'seek', amount: 500 });
      assert.ok(Math.abs((await player(tab, 'video')).time - end) < 0.01);
      await control(tab, { command: 'seek', amount: -500 });
      assert.ok(Math.abs((await player(tab, 'video')).time - start) < 0.01);
    } finally {
      await tab.close();
    }
  });

  test('pauseAll pauses every player; a key picks the player to act on', async () => {
    const tab = await open(playing, '/keys', `<audio id="a" src="/tone.wav"></audio>`);
    try {
      const first = await stateWhere(tab, (s) => s.hasMedia, 'the first player is reported');
      await tab.page.evaluate(() => {
        const b = document.createElement('video');
        b.id = 'b';
        b.src = '/tone.wav';
        b.controls = true;
        document.body.append(b);
        return b.play();
      });
      const second = await stateWhere(tab, (s) => s.hasMedia && s.playerKey !== first.playerKey, 'the second is chosen');

      await control(tab, { command: 'volume', amount: 0.3, playerKey: first.playerKey });
      assert.equal((await player(tab, '#a')).volume, 0.3);
      assert.equal((await player(tab, '#b')).volume, 1);
      await control(tab, { command: 'volume', amount: 0.3, playerKey: 'nadie:9' });
      assert.equal((await player(tab, '#b')).volume, 1);

      await control(tab, { command: 'play', playerKey: first.playerKey });
      await tab.page.waitForFunction(() => !document.getElementById('a').paused);
      await control(tab, { command: 'pauseAll' });
      assert.deepEqual([(await player(tab, '#a')).paused, (await player(tab, '#b')).paused], [true, true]);
      const latest = (await states(tab)).at(-1);
      assert.deepEqual([latest.playerKey, latest.playing], [second.playerKey, false]);
    } finally {
      await tab.close();
    }
  });

  test('a play the browser blocks reports the NotAllowedError text until the next command', async () => {
    const tab = await open(blocking, '/blocked', `${COUNT_PLAYS}<audio id="a" src="/tone.wav"></audio>`);
    try {
      await stateWhere(tab, (s) => s.readyState >= 1, 'metadata loaded');
      for (const [command, plays] of [['play', 1], ['toggle', 2]]) {
        await control(tab, { command });
        await settledPlays(tab, plays);
        const latest = (await states(tab)).at(-1);
        assert.deepEqual([latest.playing, latest.error], [false, BLOCKED], command);
      }
      await control(tab, { command: 'pause' });
      assert.equal((await states(tab)).at(-1).error, '');
    } finally {
      await tab.close();
    }
  });

  test('a failure of a command that is no longer the latest is not shown', async () => {
    const tab = await open(blocking, '/blocked-late', `${COUNT_PLAYS}<audio id="a" src="/tone.wav"></audio>`);
    try {
      await stateWhere(tab, (s) => s.readyState >= 1, 'metadata loaded');
      await tab.evaluateWithoutGesture(controlSource({ command: 'play' }) +
        controlSource({ command: 'volume', amount: 0.5 }));
      await settledPlays(tab, 1);
      const reports = await states(tab);
      assert.equal((await player(tab, '#a')).paused, true);
      assert.equal(reports.at(-1).volume, 0.5);
      assert.ok(reports.every((s) => !s.error), JSON.stringify(reports.map((s) => s.error)));
    } finally {
      await tab.close();
    }
  });

  test('other failures report the general text; an interrupted play reports none', async () => {
    server.route('/broken.wav', 'no es audio', 'audio/wav');
    const cases = [
      { name: 'a source that cannot play', html: '<audio id="a" src="/broken.wav"></audio>', interrupt: false, error: FAILED },
      { name: 'a play interrupted by a pause', html: '<audio id="a" src="/tone.wav"></audio>', interrupt: true, error: '' },
    ];
    for (const { name, html, interrupt, error } of cases) {
      const tab = await open(playing, '/failure', COUNT_PLAYS + html);
      try {
        await stateWhere(tab, (s) => s.hasMedia, 'the player is reported');
        await tab.evaluateWithoutGesture(controlSource({ command: 'play' }) +
          (interrupt ? "document.getElementById('a').pause();" : ''));
        await settledPlays(tab, 1);
        assert.equal((await states(tab)).at(-1).error, error, name);
      } finally {
        await tab.close();
      }
    }
  });
});
