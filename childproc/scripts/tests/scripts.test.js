'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { launchBrowser, startServer, openPage, scriptText } = require('./harness');

const NAMES = ['page-tools', 'page-color', 'media'];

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

test('each script evaluates to a function of one parameter and defines nothing while evaluated', () => {
  for (const name of NAMES) {
    const context = vm.createContext({});
    const before = Object.getOwnPropertyNames(context);
    const result = vm.runInContext(scriptText(name), context, { filename: name + '.js' });
    assert.equal(typeof result, 'function', name);
    assert.equal(result.length, 1, name);
    assert.deepEqual(Object.getOwnPropertyNames(context), before, name);
  }
});

test('running the scripts adds no name to the page', async () => {
  server.route('/globals', `<title>Nombres</title><p>texto</p><textarea></textarea><audio src="/nada.wav"></audio>
    <input value="campo">`);
  const names = async (scripts) => {
    const tab = await openPage(browser, scripts);
    try {
      await tab.page.goto(server.url('/globals'));
      await tab.page.evaluate(() => {
        dispatchEvent(new CustomEvent('__veletaToolsRequest', { detail: { kind: 'capture', request: 1 } }));
        dispatchEvent(new CustomEvent('__veleta_media_control', { detail: { command: 'pauseAll' } }));
        return new Promise((resolve) => setTimeout(resolve, 700));
      });
      return await tab.page.evaluate(() => Object.getOwnPropertyNames(window).sort());
    } finally {
      await tab.close();
    }
  };
  assert.deepEqual(await names(NAMES), await names([]));
});
