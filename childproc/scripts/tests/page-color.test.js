'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { launchBrowser, startServer, openPage, waitForLength } = require('./harness');

let browser;
let server;

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
});

after(async () => {
  await browser.close();
  await server.close();
});

const FULL_PAGE = '<style>html, body { margin: 0; min-height: 100vh; }</style>';

async function open(routePath, html, options = {}) {
  server.route(routePath, html);
  const tab = await openPage(browser, ['page-color'], options);
  await tab.page.goto(server.url(routePath));
  return tab;
}

function colors(tab) {
  return tab.reports('page-color');
}

// Waits for the first colour report (real timers).
async function firstColor(tab) {
  const list = await waitForLength(() => colors(tab), 0);
  return list[0];
}

// The colour that Chromium painted at the point the script probes, read from
// a one-pixel screenshot (a PNG whose single row needs no unfiltering: every
// PNG filter of a first row with one pixel leaves the bytes as they are).
async function paintedColor(page) {
  const { width, height } = page.viewportSize();
  const png = await page.screenshot({ clip: { x: Math.floor(width / 2), y: Math.min(16, height / 2), width: 1, height: 1 } });
  const chunks = [];
  let colorType = 0;
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') colorType = data[9];
    if (type === 'IDAT') chunks.push(data);
    at += 12 + length;
  }
  const row = zlib.inflateSync(Buffer.concat(chunks));
  assert.ok(colorType === 2 || colorType === 6, `PNG colour type ${colorType}`);
  return [row[1], row[2], row[3]];
}

describe('theme colour', () => {
  const background = 'rgb(200, 100, 50)';
  const cases = [
    { name: 'an opaque meta wins over the background', metas: ['#336699'], color: [51, 102, 153] },
    { name: 'a named colour is painted', metas: ['rebeccapurple'], color: [102, 51, 153] },
    { name: 'an hsl colour is painted', metas: ['hsl(240 100% 50%)'], color: [0, 0, 255] },
    { name: 'a short hex colour is painted', metas: ['#abc'], color: [170, 187, 204] },
    { name: 'channels are clamped', metas: ['rgb(300, -5, 0)'], color: [255, 0, 0] },
    { name: 'percentages are scaled, halves rounded up', metas: ['rgb(12.5%, 50%, 100%)'], color: [32, 128, 255] },
    { name: 'a full alpha counts as opaque', metas: ['rgb(10 20 30 / 100%)', '#000'], color: [10, 20, 30] },
    { name: 'an alpha of 50% is translucent', metas: ['rgba(10, 20, 30, 50%)', 'rgb(1, 2, 3)'], color: [1, 2, 3] },
    { name: 'a slash alpha of 0.5 is translucent', metas: ['rgb(10 20 30 / 0.5)', 'rgb(4, 5, 6)'], color: [4, 5, 6] },
    { name: 'an alpha just below 1 is translucent', metas: ['rgba(9, 9, 9, 0.99)'], color: [200, 100, 50] },
    { name: 'transparent is skipped', metas: ['transparent', 'rgb(7, 8, 9)'], color: [7, 8, 9] },
    { name: 'no colour at all is skipped', metas: ['not a colour', '', 'rgb(1, 2)'], color: [200, 100, 50] },
    {
      name: 'a meta counts only while its media matches',
      metas: [['#ff0000', '(prefers-color-scheme: dark)'], ['#00ff00', '(min-width: 5000px)'], ['#0000ff', 'all']],
      color: [0, 0, 255],
    },
  ];
  for (const { name, metas, color } of cases) {
    test(name, async () => {
      const tags = metas.map((meta) => {
        const [content, media] = Array.isArray(meta) ? meta : [meta];
        return `<meta name="theme-color" content="${content}"${media ? ` media="${media}"` : ''}>`;
      }).join('');
      const tab = await open('/theme', `${tags}${FULL_PAGE}<body style="background: ${background}"><p>x</p></body>`);
      try {
        assert.deepEqual(await firstColor(tab), color);
      } finally {
        await tab.close();
      }
    });
  }

  test('a file page reports its colour too', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'page-color-'));
    const file = path.join(dir, 'page.html');
    fs.writeFileSync(file, '<meta name="theme-color" content="#102030"><p>archivo</p>');
    const tab = await openPage(browser, ['page-color']);
    try {
      await tab.page.goto('file://' + file);
      assert.deepEqual(await firstColor(tab), [16, 32, 48]);
    } finally {
      await tab.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('page top', () => {
  const cases = [
    { name: 'all transparent', html: `${FULL_PAGE}<p>x</p>` },
    { name: 'black at half alpha on the body', html: `${FULL_PAGE}<body style="background: rgba(0, 0, 0, 0.5)"><p>x</p>` },
    {
      name: 'three translucent layers',
      html: `${FULL_PAGE}<html style="background: rgb(200, 0, 0)"><body style="background: rgba(0, 0, 255, 0.5)">
        <div style="height: 100px; background: rgba(0, 255, 0, 0.25)">x</div>`,
    },
    {
      name: 'a fixed header over other content',
      html: `${FULL_PAGE}<body style="background: #fff"><header style="position: fixed; top: 0; left: 0; right: 0;
        height: 40px; background: rgb(18, 52, 86)">x</header><div style="height: 2000px; background: red"></div>`,
    },
    {
      name: 'an opaque element over a translucent one',
      html: `${FULL_PAGE}<body style="background: rgba(0, 0, 0, 0.3)"><div style="background: hsl(200 50% 50%); height: 50px">
        <span style="background: rgba(255, 255, 0, 0.4)">texto con fondo</span></div>`,
    },
  ];
  for (const { name, html } of cases) {
    test(`the composited colour matches what Chromium paints: ${name}`, async () => {
      const tab = await open('/top', html);
      try {
        const reported = await firstColor(tab);
        const painted = await paintedColor(tab.page);
        for (let c = 0; c < 3; c++) {
          assert.ok(Math.abs(reported[c] - painted[c]) <= 1, `reported ${reported}, painted ${painted}`);
        }
        assert.ok(reported.every(Number.isInteger));
      } finally {
        await tab.close();
      }
    });
  }
});

describe('changes', () => {
  const PAGE = `${FULL_PAGE}<style>.a { background: rgb(10, 10, 10) } .b { background: rgb(20, 20, 20) }</style>
    <body class="a"><p>texto</p><section style="height: 3000px"></section>
    <div style="background: rgb(30, 60, 90); height: 1000px"></div></body>`;

  test('a change is read 120 ms after it, a burst costs one read, and a colour is reported once', async () => {
    const tab = await open('/changes', PAGE, { clock: true });
    try {
      await tab.page.clock.runFor(250);
      assert.deepEqual(await colors(tab), [[10, 10, 10]]);

      await tab.page.evaluate(() => { document.body.className = 'b'; });
      await tab.page.clock.runFor(119);
      assert.equal((await colors(tab)).length, 1);
      await tab.page.clock.runFor(1);
      assert.deepEqual(await colors(tab), [[10, 10, 10], [20, 20, 20]]);

      // Changes back and forth within the delay: the one read sees the colour already reported.
      await tab.page.evaluate(() => { document.body.className = 'a'; });
      await tab.page.clock.runFor(60);
      await tab.page.evaluate(() => { document.body.className = 'b'; });
      await tab.page.clock.runFor(200);
      // A change that leaves the colour alone.
      await tab.page.evaluate(() => { document.body.setAttribute('style', 'color: red'); });
      await tab.page.clock.runFor(500);
      assert.deepEqual(await colors(tab), [[10, 10, 10], [20, 20, 20]]);

      // Scrolling brings another element under the probe point.
      await tab.page.evaluate(() => new Promise((resolve) => {
        addEventListener('scroll', resolve, { once: true });
        window.scrollTo(0, 3100);
      }));
      await tab.page.clock.runFor(200);
      assert.deepEqual((await colors(tab)).at(-1), [30, 60, 90]);
    } finally {
      await tab.close();
    }
  });

  test('a style sheet that arrives late is read when it has loaded, in HTML and XHTML', async () => {
    server.route('/late.css', 'body { background: rgb(1, 99, 199) }', 'text/css', 600);
    const pages = [
      { type: 'text/html; charset=utf-8', html: `${FULL_PAGE}<p>texto</p>` },
      {
        type: 'application/xhtml+xml',
        html: `<html xmlns="http://www.w3.org/1999/xhtml"><head>${FULL_PAGE}</head><body><p>texto</p></body></html>`,
      },
    ];
    for (const { type, html } of pages) {
      server.route('/late', html, type);
      const tab = await openPage(browser, ['page-color']);
      try {
        await tab.page.goto(server.url('/late'));
        assert.deepEqual(await firstColor(tab), [255, 255, 255], type);
        await tab.page.evaluate(() => {
          const link = document.createElement('link');
          link.rel = 'stylesheet';
          link.href = '/late.css';
          document.head.append(link);
        });
        const list = await waitForLength(() => colors(tab), 1, 5000);
        assert.deepEqual(list, [[255, 255, 255], [1, 99, 199]], type);
      } finally {
        await tab.close();
      }
    }
  });

  test('switching to dark mode re-reads the page', async () => {
    const tab = await open('/dark', `<meta name="theme-color" media="(prefers-color-scheme: dark)" content="#111111">
      <meta name="theme-color" content="#eeeeee"><p>texto</p>`, { clock: true });
    try {
      await tab.page.clock.runFor(250);
      assert.deepEqual(await colors(tab), [[238, 238, 238]]);
      await tab.page.emulateMedia({ colorScheme: 'dark' });
      // The media change reaches the page with its next rendering update.
      for (let waited = 0; (await colors(tab)).length === 1 && waited < 2000; waited += 10) {
        await tab.page.clock.runFor(10);
      }
      assert.deepEqual(await colors(tab), [[238, 238, 238], [17, 17, 17]]);
    } finally {
      await tab.close();
    }
  });

  test('a document without elements reports nothing', async () => {
    const tab = await open('/empty', `<p>texto</p>`, { clock: true });
    try {
      await tab.page.clock.runFor(250);
      await tab.page.evaluate(() => {
        document.documentElement.remove();
        window.dispatchEvent(new Event('resize'));
      });
      await tab.page.clock.runFor(1000);
      assert.deepEqual(await colors(tab), [[255, 255, 255]]);
    } finally {
      await tab.close();
    }
  });
});

describe('first read', () => {
  // No text and no image: the page has no contentful paint.
  const BLANK = `${FULL_PAGE}<body style="background: rgb(40, 50, 60)">`;

  test('waits for the first contentful paint', async () => {
    const tab = await open('/paint', `${FULL_PAGE}<body style="background: rgb(40, 50, 60)"><p>texto</p>`,
      { clock: true });
    try {
      // The paint is real and its entry reaches the script a little later;
      // the fallback would need 200 ms of the stopped clock.
      let waited = 0;
      while ((await colors(tab)).length === 0 && waited < 150) {
        await tab.page.clock.runFor(1);
        waited += 1;
      }
      assert.ok(waited < 150, 'no read before the fallback');
      assert.deepEqual(await colors(tab), [[40, 50, 60]]);
    } finally {
      await tab.close();
    }
  });

  test('without a contentful paint, comes 200 ms after DOMContentLoaded', async () => {
    const tab = await open('/no-paint', BLANK, { clock: true });
    try {
      await tab.page.clock.runFor(199);
      assert.deepEqual(await colors(tab), []);
      await tab.page.clock.runFor(2);
      assert.deepEqual(await colors(tab), [[40, 50, 60]]);
    } finally {
      await tab.close();
    }
  });

  test('in a hidden page, comes after 600 ms without waiting for a paint', async () => {
    const tab = await open('/hidden', BLANK, { clock: true, startHidden: true });
    try {
      await tab.page.clock.runFor(599);
      assert.deepEqual(await colors(tab), []);
      await tab.page.clock.runFor(1);
      assert.deepEqual(await colors(tab), [[40, 50, 60]]);
    } finally {
      await tab.close();
    }
  });

  test('a page hidden while it waits for its first paint is read 600 ms later', async () => {
    const tab = await open('/hidden-later', BLANK, { clock: true, visibility: true });
    try {
      await tab.page.clock.runFor(100);
      await tab.setVisibility('hidden');
      await tab.page.clock.runFor(599);
      assert.deepEqual(await colors(tab), []);
      await tab.page.clock.runFor(1);
      assert.deepEqual(await colors(tab), [[40, 50, 60]]);

      // Visible again, the page has still had no first read after a paint: it waits again.
      await tab.setVisibility('visible');
      await tab.page.evaluate(() => { document.body.style.background = 'rgb(70, 80, 90)'; });
      await tab.page.clock.runFor(199);
      assert.equal((await colors(tab)).length, 1);
      await tab.page.clock.runFor(2);
      assert.deepEqual((await colors(tab)).at(-1), [70, 80, 90]);
    } finally {
      await tab.close();
    }
  });
});
