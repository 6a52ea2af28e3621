'use strict';

// Times the page scripts in headless Chromium and prints the figures:
// - a capture and a search of page-tools.js on a large page (30,000 text
//   nodes, 250,000 characters, 200 controls), measured inside the page;
// - the reads page-color.js makes while a page does not change.
//
// Run by hand after the page-script test modules are installed:
//   (cd childproc/scripts/tests && npm ci) && node bench/page-scripts/run.js

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchBrowser, startServer, openPage } = require(
  path.join(__dirname, '../../childproc/scripts/tests/harness.js'));

const RUNS = 15;
const TEXT_NODES = 30000;
const CONTROLS = 200;
const CHARACTERS = 250000;

// Every control carries one text node (its label or its own text); the
// other text nodes share out the rest of the characters.
function largePage() {
  const controls = [];
  for (let i = 0; i < CONTROLS; i++) {
    if (i % 4 === 0) controls.push([`<label for="f${i}">`, `Campo ${i}`, `</label><input id="f${i}">`]);
    else if (i % 4 === 1) controls.push([`<a href="/destino/${i}">`, `Enlace ${i}`, '</a>']);
    else controls.push(['<button>', `Botón ${i}`, '</button>']);
  }
  const controlCharacters = controls.reduce((sum, [, text]) => sum + text.length, 0);
  const nodes = TEXT_NODES - CONTROLS;
  const base = Math.floor((CHARACTERS - controlCharacters) / nodes);
  const longer = (CHARACTERS - controlCharacters) % nodes;
  const words = ['casa', 'perro', 'árbol', 'río', 'montaña', 'ciudad', 'libro', 'agua'];
  const parts = ['<title>Página grande</title>'];
  for (let i = 0; i < nodes; i++) {
    const text = (words[i % words.length] + ' ' + i + ' ').repeat(4).slice(0, base + (i < longer ? 1 : 0));
    parts.push(i % 50 === 0 ? `<p><span>${text}</span>` : `<span>${text}</span>`);
  }
  for (const [open, text, close] of controls) parts.push(open + text + close);
  return parts.join('');
}

// CPU time (ms) that the main threads of this process's Chromium renderers
// have used so far. Unlike the in-page clock it does not grow while other
// work on the machine holds the CPU.
const TICK_MS = 10; // Linux reports thread times in clock ticks of 1/100 s.

function rendererMainThreadMs() {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // The process has ended.
    }
  }
  const descends = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p)) if (p === process.pid) return true;
    return false;
  };
  let ticks = 0;
  for (const pid of parents.keys()) {
    if (!descends(pid)) continue;
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      const stat = fs.readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]); // utime, stime
    } catch {
      // The process has ended.
    }
  }
  return ticks * TICK_MS;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function timeRequests(browser, server) {
  server.route('/large', largePage());
  const tab = await openPage(browser, ['page-tools']);
  try {
    await tab.page.goto(server.url('/large'));
    const shape = await tab.page.evaluate(() => {
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      let nodes = 0;
      let characters = 0;
      while (walker.nextNode()) {
        nodes++;
        characters += walker.currentNode.data.length;
      }
      return { nodes, characters, controls: document.querySelectorAll('a[href],button,input').length };
    });
    const timeOf = (detail) => tab.page.evaluate((request) => {
      const start = performance.now();
      dispatchEvent(new CustomEvent('__veletaToolsRequest', { detail: request }));
      return performance.now() - start;
    }, detail);

    const results = {};
    const requests = {
      capture: { kind: 'capture', request: 1 },
      'search, one match near the end': { kind: 'search', request: 2, query: 'Botón 199' },
      'search, 999 matches': { kind: 'search', request: 3, query: 'casa' },
    };
    for (const [name, detail] of Object.entries(requests)) {
      const times = [await timeOf(detail)];
      const cpuBefore = rendererMainThreadMs();
      for (let i = 1; i < RUNS; i++) times.push(await timeOf(detail));
      const cpu = (rendererMainThreadMs() - cpuBefore) / (RUNS - 1);
      results[name] = { first: times[0], median: median(times.slice(1)), cpu };
    }
    const last = await tab.reports('page-tools');
    const capture = JSON.parse(last.find((args) => JSON.parse(args[0]).kind === 'capture')[0]);
    return { shape, results, controlsListed: capture.controls.length, textLength: capture.text.length };
  } finally {
    await tab.close();
  }
}

// Counts the page reads that page-color.js makes: every call of
// elementFromPoint and getComputedStyle, wrapped before the script runs.
const COUNT_READS = `(() => {
  const counts = { elementFromPoint: 0, getComputedStyle: 0 };
  Object.defineProperty(window, Symbol.for('bench.reads'), { value: counts });
  const fromPoint = Document.prototype.elementFromPoint;
  Document.prototype.elementFromPoint = function (...args) { counts.elementFromPoint++; return fromPoint.apply(this, args); };
  const computed = window.getComputedStyle;
  window.getComputedStyle = function (...args) { counts.getComputedStyle++; return computed.apply(this, args); };
})();`;

async function countColorReads(browser, server) {
  server.route('/still', '<style>body { background: rgb(30, 40, 50); }</style><main><h1>Quieta</h1><p>Texto fijo.</p></main>');
  const tab = await openPage(browser, []);
  try {
    await tab.page.addInitScript(COUNT_READS);
    const { STORE, scriptText } = require(path.join(__dirname, '../../childproc/scripts/tests/harness.js'));
    await tab.page.addInitScript(`(() => {
      const store = { 'page-color': [] };
      Object.defineProperty(window, Symbol.for(${JSON.stringify(STORE)}), { value: store });
      (0, eval)(${JSON.stringify(scriptText('page-color'))})(function () { store['page-color'].push([...arguments]); });
    })();`);
    await tab.page.goto(server.url('/still'));
    const reads = () => tab.page.evaluate(() => ({ ...window[Symbol.for('bench.reads')] }));
    await tab.page.waitForTimeout(1000);
    const afterLoad = await reads();
    await tab.page.waitForTimeout(5000);
    const afterIdle = await reads();
    await tab.page.evaluate(() => { document.body.style.background = 'rgb(60, 70, 80)'; });
    await tab.page.waitForTimeout(1000);
    const afterChange = await reads();
    const reports = await tab.page.evaluate((key) => window[Symbol.for(key)]['page-color'], STORE);
    return { afterLoad, afterIdle, afterChange, reports };
  } finally {
    await tab.close();
  }
}

function ms(value) {
  return value.toFixed(1).padStart(7) + ' ms';
}

async function main() {
  const browser = await launchBrowser();
  const server = await startServer();
  try {
    const { shape, results, controlsListed, textLength } = await timeRequests(browser, server);
    const load = os.loadavg().map((value) => value.toFixed(1)).join(' ');
    console.log(`Machine: ${os.cpus().length} CPUs, load average ${load} (other work inflates the times)`);
    console.log(`Large page: ${shape.nodes} text nodes, ${shape.characters} characters, ${shape.controls} controls`);
    console.log(`Capture lists ${controlsListed} controls and ${textLength} characters of text`);
    console.log(`In-page time over ${RUNS} runs (first run, median of the others, and the renderer main`);
    console.log('thread\'s CPU time per run over the others, which includes sending the report):');
    for (const [name, { first, median: middle, cpu }] of Object.entries(results)) {
      const goal = name === 'capture' ? 150 : 50;
      console.log(`  ${name.padEnd(32)} first ${ms(first)}   median ${ms(middle)}   cpu ${ms(cpu)}   goal < ${goal} ms`);
    }

    const color = await countColorReads(browser, server);
    const total = (counts) => counts.elementFromPoint + counts.getComputedStyle;
    console.log('page-color.js reads (elementFromPoint + getComputedStyle calls):');
    console.log(`  first second after load  ${total(color.afterLoad)}`);
    console.log(`  next 5 s, page unchanged ${total(color.afterIdle) - total(color.afterLoad)}`);
    console.log(`  1 s after one change     ${total(color.afterChange) - total(color.afterIdle)}`);
    console.log(`  colours reported         ${JSON.stringify(color.reports)}`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
