'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, startServer, openPage, waitForLength, STORE } = require('./harness');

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

// Opens `html` at `path` with page-tools.js injected.
async function open(path, html, options = {}) {
  server.route(path, html);
  const tab = await openPage(browser, ['page-tools'], options);
  await tab.page.goto(server.url(path) + (options.fragment || ''));
  return tab;
}

// Runs `source` in the page and returns the texts of the reports sent
// meanwhile. It goes through DevTools and reads the reports with plain loops,
// so that what a test page redefines cannot change how they are read.
function exchangeTexts(tab, source) {
  return tab.evaluateWithoutGesture(`(() => {
    const list = window[Symbol.for(${JSON.stringify(STORE)})]['page-tools'];
    const start = list.length;
    ${source};
    const texts = [];
    for (let i = start; i < list.length; i++) texts[i - start] = list[i].args[0];
    return texts;
  })()`);
}

async function exchange(tab, source) {
  return (await exchangeTexts(tab, source)).map((text) => JSON.parse(text));
}

// Dispatches one request the way the renderer does and returns the reports
// it produced (every answer is sent while the event is handled).
function ask(tab, detail) {
  return exchange(tab, `dispatchEvent(new CustomEvent('__veletaToolsRequest', { detail: ${JSON.stringify(detail)} }))`);
}

async function reported(tab) {
  return (await tab.reports('page-tools')).map((args) => JSON.parse(args[0]));
}

async function drafts(tab) {
  return (await reported(tab)).filter((report) => report.kind === 'draft');
}

function pageAddress(tab) {
  return tab.page.url().split('#')[0];
}

describe('ready report', () => {
  test('is sent once, after the document has been parsed, with the address without its fragment', async () => {
    const tab = await open('/ready', `<p>start</p>
      <script>window.reportsWhileParsing = window[Symbol.for(${JSON.stringify(STORE)})]['page-tools'].length;</script>
      <p>end</p>`, { fragment: '#section' });
    try {
      assert.equal(await tab.page.evaluate(() => window.reportsWhileParsing), 0);
      const reports = await reported(tab);
      assert.equal(reports.length, 1);
      assert.equal(JSON.stringify(reports[0]), JSON.stringify({ kind: 'ready', url: server.url('/ready') }));
    } finally {
      await tab.close();
    }
  });
});

describe('drafts', () => {
  test('the value is reported when it is 20 to 12000 units long and not blank', async () => {
    const tab = await open('/draft-lengths', '<textarea id="notes" placeholder="Notas"></textarea>', { clock: true });
    try {
      await ask(tab, { kind: 'configure', enabled: true });
      const cases = [
        { text: 'x'.repeat(19), reported: false },
        { text: 'y'.repeat(20), reported: true },
        { text: '😀'.repeat(6000), reported: true }, // 12000 UTF-16 units
        { text: 'z'.repeat(12001), reported: false },
        { text: ' '.repeat(30), reported: false },
        { text: '', reported: false },
      ];
      for (const { text, reported: expected } of cases) {
        const before = (await drafts(tab)).length;
        await tab.page.fill('#notes', text);
        await tab.page.clock.runFor(400);
        const after = await drafts(tab);
        assert.equal(after.length - before, expected ? 1 : 0, `length ${text.length}`);
        if (expected) {
          const draft = after.at(-1);
          assert.deepEqual(Object.keys(draft), ['kind', 'url', 'key', 'text', 'label']);
          assert.deepEqual(draft, { kind: 'draft', url: pageAddress(tab), key: 'id:notes', text, label: 'Notas' });
        }
      }
    } finally {
      await tab.close();
    }
  });

  test('typing is debounced by 350 ms and untrusted input is ignored', async () => {
    const tab = await open('/draft-debounce', '<textarea id="a"></textarea>', { clock: true });
    try {
      await ask(tab, { kind: 'configure', enabled: true });
      await tab.page.fill('#a', 'primera versión del texto');
      await tab.page.clock.runFor(200);
      await tab.page.fill('#a', 'segunda versión del texto');
      await tab.page.clock.runFor(349);
      assert.deepEqual(await drafts(tab), []);
      await tab.page.clock.runFor(1);
      assert.deepEqual((await drafts(tab)).map((d) => d.text), ['segunda versión del texto']);

      await tab.page.evaluate(() => {
        const area = document.getElementById('a');
        area.value = 'un cambio hecho por la propia página';
        area.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await tab.page.clock.runFor(1000);
      assert.equal((await drafts(tab)).length, 1);
    } finally {
      await tab.close();
    }
  });

  test('nothing is reported until enabled, and disabling drops the pending timers', async () => {
    const tab = await open('/draft-enable', '<textarea id="a"></textarea>', { clock: true });
    try {
      await tab.page.fill('#a', 'texto escrito antes de activar');
      await tab.page.clock.runFor(400);
      assert.deepEqual(await drafts(tab), []);

      await ask(tab, { kind: 'configure', enabled: true });
      await tab.page.fill('#a', 'texto escrito con borradores activos');
      await ask(tab, { kind: 'configure', enabled: 0 });
      await ask(tab, { kind: 'configure', enabled: 'yes' });
      await tab.page.clock.runFor(1000);
      assert.deepEqual(await drafts(tab), []);

      await tab.page.fill('#a', 'texto escrito con borradores activos otra vez');
      await tab.page.clock.runFor(350);
      assert.equal((await drafts(tab)).length, 1);
    } finally {
      await tab.close();
    }
  });

  const FIELDS = `
    <textarea name="card_number">una tarjeta que nunca se guarda</textarea>
    <textarea>primer campo sin identificador</textarea>
    <label for="pedido">Comentario del pedido</label><textarea id="pedido">texto del campo etiquetado</textarea>
    <textarea name="mensaje" aria-label="Mensaje al vendedor">texto del campo con nombre</textarea>
    <div data-private><textarea id="privado">texto dentro de un bloque privado</textarea></div>
    <form data-sensitive><textarea id="sensible">texto dentro de un bloque sensible</textarea></form>
    <textarea id="sin-autocompletar" autocomplete="off">texto con autocompletar apagado</textarea>
    <div autocomplete="off"><textarea id="bloque-sin-autocompletar">texto dentro de un bloque off</textarea></div>
    <textarea id="clave" aria-label="Contraseña">texto de un campo de contraseña</textarea>
    <textarea id="otp-code">código de un solo uso recibido</textarea>
    <textarea id="solo-lectura" readonly>texto de solo lectura del campo</textarea>
    <textarea id="desactivado" disabled>texto de un campo desactivado</textarea>
    <textarea placeholder="${'p'.repeat(120)}">segundo campo sin identificador</textarea>
    <textarea>   </textarea>`;

  test('hiding the page reports every safe text area, with its key and label', async () => {
    const tab = await open('/draft-fields', FIELDS, { visibility: true });
    try {
      await ask(tab, { kind: 'configure', enabled: true });
      await tab.setVisibility('hidden');
      assert.deepEqual((await drafts(tab)).map((d) => [d.key, d.text, d.label]), [
        ['index:1', 'primer campo sin identificador', 'Texto'],
        ['id:pedido', 'texto del campo etiquetado', 'Comentario del pedido'],
        ['name:mensaje', 'texto del campo con nombre', 'Mensaje al vendedor'],
        ['index:12', 'segundo campo sin identificador', 'p'.repeat(100)],
      ]);
    } finally {
      await tab.close();
    }
  });

  test('leaving a text area reports it at once, trusted or not; unsafe areas never', async () => {
    const tab = await open('/draft-focusout', FIELDS + '<button id="elsewhere">x</button>');
    try {
      await ask(tab, { kind: 'configure', enabled: true });
      await tab.page.focus('#pedido');
      await tab.page.focus('#elsewhere');
      assert.deepEqual((await drafts(tab)).map((d) => d.key), ['id:pedido']);
      await tab.page.evaluate(() => {
        for (const area of document.querySelectorAll('textarea')) {
          area.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
        }
      });
      assert.deepEqual((await drafts(tab)).map((d) => d.key),
        ['id:pedido', 'index:1', 'id:pedido', 'name:mensaje', 'index:12']);
    } finally {
      await tab.close();
    }
  });

  // Leaving a page hides it and then fires pagehide: both report the drafts.
  test('leaving the page reports the drafts of its first 40 safe text areas', async () => {
    const areas = Array.from({ length: 41 }, (_, i) => `<textarea id="t${i}">borrador número ${i} de la página</textarea>`);
    const tab = await open('/draft-pagehide', areas.join(''));
    try {
      await ask(tab, { kind: 'configure', enabled: true });
      await tab.page.goto('about:blank');
      const keys = tab.forwarded.filter((entry) => entry.name === 'page-tools')
        .map((entry) => JSON.parse(entry.args[0])).filter((r) => r.kind === 'draft').map((r) => r.key);
      const expected = Array.from({ length: 40 }, (_, i) => `id:t${i}`);
      assert.ok(keys.length > 0 && keys.length % 40 === 0, `${keys.length} drafts`);
      for (let start = 0; start < keys.length; start += 40) assert.deepEqual(keys.slice(start, start + 40), expected);
    } finally {
      await tab.close();
    }
  });
});

describe('restore', () => {
  const PAGE = `
    <textarea id="vacio"></textarea>
    <textarea id="blanco">   </textarea>
    <textarea id="lleno">texto que ya estaba escrito</textarea>
    <textarea name="card">  </textarea>
    <div style="height: 3000px"></div>
    <textarea id="lejos"></textarea>
    <div style="height: 3000px"></div>
    <script>
      window.events = [];
      for (const type of ['input', 'change']) {
        document.addEventListener(type, (e) => events.push(e.target.id + ':' + e.type));
      }
      // A setter that the page puts on the element must not see the restored text.
      const own = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value');
      Object.defineProperty(document.getElementById('vacio'), 'value', {
        get() { return own.get.call(this); },
        set() { events.push('page setter'); },
      });
    </script>`;

  test('fills only blank safe text areas of this page', async () => {
    const tab = await open('/restore', PAGE, { fragment: '#arriba' });
    try {
      const url = pageAddress(tab);
      const cases = [
        { key: 'id:vacio', ok: true },
        { key: 'id:blanco', ok: true },
        { key: 'id:lleno', ok: false },
        { key: 'name:card', ok: false },
        { key: 'id:nada', ok: false },
      ];
      for (const { key, ok } of cases) {
        const answers = await ask(tab, { kind: 'restore', url, key, text: 'borrador guardado' });
        assert.deepEqual(answers, [{ kind: 'restored', url, ok }], key);
      }
      const state = await tab.page.evaluate(() => {
        const value = (id) => document.getElementById(id).value;
        return {
          vacio: value('vacio'), blanco: value('blanco'), lleno: value('lleno'),
          events: window.events, focused: document.activeElement.id,
        };
      });
      assert.deepEqual(state, {
        vacio: 'borrador guardado',
        blanco: 'borrador guardado',
        lleno: 'texto que ya estaba escrito',
        events: ['vacio:input', 'vacio:change', 'blanco:input', 'blanco:change'],
        focused: 'blanco',
      });
    } finally {
      await tab.close();
    }
  });

  test('brings the restored area into view, and ignores requests for another address', async () => {
    const tab = await open('/restore-scroll', PAGE);
    try {
      const url = pageAddress(tab);
      assert.deepEqual(await ask(tab, { kind: 'restore', url: url + '?otra', key: 'id:lejos', text: 'texto' }), []);
      assert.deepEqual(await ask(tab, { kind: 'restore', url, key: 'id:lejos', text: 'texto' }),
        [{ kind: 'restored', url, ok: true }]);
      const box = await tab.page.evaluate(() => {
        const rect = document.getElementById('lejos').getBoundingClientRect();
        return { middle: rect.top + rect.height / 2, height: innerHeight };
      });
      assert.ok(Math.abs(box.middle - box.height / 2) < 2, JSON.stringify(box));
    } finally {
      await tab.close();
    }
  });
});

describe('requests', () => {
  test('details that are no object and unknown kinds are ignored', async () => {
    const tab = await open('/requests', '<p>hola</p>');
    try {
      for (const detail of [null, 'capture', 42, ['capture'], { kind: 'nada' }, { kind: 'toString' }, {}]) {
        assert.deepEqual(await ask(tab, detail), [], JSON.stringify(detail));
      }
      assert.equal((await ask(tab, { kind: 'search', request: 1, query: 'hola' })).length, 1);
    } finally {
      await tab.close();
    }
  });
});

describe('requests nested deeply', () => {
  test('a request nested 10000 levels deep is echoed whole; one that holds itself goes past the limit', async () => {
    const tab = await open('/deep', '<p>texto</p>');
    try {
      const url = JSON.stringify(pageAddress(tab));
      const request = (value) => exchangeTexts(tab, `(() => {
        const request = ${value};
        dispatchEvent(new CustomEvent('__veletaToolsRequest', { detail: { kind: 'search', request, query: ' ' } }));
      })()`);
      const deep = '[{"a":'.repeat(5000) + '1' + '}]'.repeat(5000);
      assert.deepEqual(await request(`JSON.parse(${JSON.stringify(deep)})`),
        [`{"kind":"search","url":${url},"request":${deep},"count":0,"snippet":""}`]);

      // The report function drops a text over 900000 units whole.
      const [looped, ...more] = await request('(() => { const loop = { list: [] }; loop.list[0] = loop; return loop; })()');
      assert.deepEqual(more, []);
      assert.ok(looped.length > 900000, `${looped.length} units`);
      assert.ok(looped.startsWith(`{"kind":"search","url":${url},"request":{"list":[{"list":[`), looped.slice(0, 100));
      assert.deepEqual(await request('7'), [`{"kind":"search","url":${url},"request":7,"count":0,"snippet":""}`]);
    } finally {
      await tab.close();
    }
  });
});

describe('capture', () => {
  test('page text keeps visible text only, with white space collapsed', async () => {
    const tab = await open('/capture-text', `<title>Página de prueba</title>
      <h1>Uno</h1><p>dos
         \t tres</p>
      <script>var hiddenScript = 'OCULTO1';</script><style>.x{}/*OCULTO2*/</style>
      <noscript>OCULTO3</noscript><template>OCULTO4</template>
      <textarea>OCULTO5</textarea><select><option>OCULTO6</option></select>
      <div contenteditable="false">OCULTO7</div><div hidden>OCULTO8</div>
      <div aria-hidden="true"><span>OCULTO9</span></div><div data-private><b>OCULTO10</b></div>
      <div data-sensitive>OCULTO11</div><form autocomplete="off"><p>OCULTO12</p></form>
      <div style="display:none">OCULTO13</div><div style="visibility:hidden">OCULTO14</div>
      <table><tr style="visibility:collapse"><td>OCULTO15</td></tr></table>
      <span style="display:contents">cuatro</span>
      <div style="visibility:hidden"><span style="visibility:visible">cinco</span></div>
      <p aria-hidden="false">seis</p>
      <details><summary>siete</summary><p>ocho</p></details><div style="content-visibility:hidden">nueve</div>`);
    try {
      const [capture] = await ask(tab, { kind: 'capture', request: 7 });
      assert.deepEqual(Object.keys(capture),
        ['kind', 'request', 'url', 'title', 'documentPDF', 'controls', 'text', 'captureKind', 'truncated']);
      assert.equal(capture.text, 'Uno dos tres cinco seis siete ocho nueve');
      assert.equal(capture.title, 'Página de prueba');
      assert.equal(capture.captureKind, 'page');
      assert.equal(capture.truncated, false);
      assert.equal(capture.documentPDF, false);
      assert.equal(capture.request, 7);
    } finally {
      await tab.close();
    }
  });

  test('SVG text is read only where it is drawn', async () => {
    const tab = await open('/capture-svg', `<svg width="300" height="100">
      <text x="0" y="20">dibujado <tspan>trazo</tspan></text>
      <g style="display:none"><text x="0" y="20">OCULTO1</text></g>
      <g display="none"><text x="0" y="20">OCULTO2</text></g>
      <defs><text x="0" y="20">OCULTO3</text></defs>
      <symbol id="s"><text x="0" y="20">OCULTO4</text></symbol>
      <clipPath id="c"><text x="0" y="20">OCULTO5</text></clipPath>
      <mask id="m"><text x="0" y="20">OCULTO6</text></mask>
      <pattern id="p" width="10" height="10"><text x="0" y="20">OCULTO7</text></pattern>
      <marker id="k"><text x="0" y="20">OCULTO8</text></marker>
      <text x="0" y="40" style="visibility:hidden">OCULTO9</text>
    </svg><p>fin</p>`);
    try {
      const [capture] = await ask(tab, { kind: 'capture', request: 1 });
      assert.equal(capture.text, 'dibujado trazo fin');
    } finally {
      await tab.close();
    }
  });

  test('title and text are cut to 200 and 100000 units', async () => {
    const words = Array.from({ length: 20000 }, (_, i) => `p${i}`).join(' ');
    const tab = await open('/capture-cut', `<title>${'T'.repeat(250)}</title><p>${words}</p>`);
    try {
      const [capture] = await ask(tab, { kind: 'capture', request: 1 });
      assert.equal(capture.title, 'T'.repeat(200));
      assert.equal(capture.text, words.slice(0, 100000));
      assert.equal(capture.truncated, true);
    } finally {
      await tab.close();
    }
  });

  test('a PDF document is flagged', async () => {
    server.route('/doc.pdf', '', 'application/pdf');
    const tab = await openPage(browser, ['page-tools']);
    try {
      await tab.page.goto(server.url('/doc.pdf'));
      const [capture] = await ask(tab, { kind: 'capture', request: 1 });
      assert.equal(capture.documentPDF, true);
    } finally {
      await tab.close();
    }
  });

  test('the selection is the text unless it touches a field or a private block', async () => {
    const tab = await open('/capture-selection', `
      <div><p id="a">Primera frase visible.</p><p id="b">Segunda frase visible.</p></div>
      <div id="c">antes <input value="campo"> después</div>
      <div id="d">uno <span data-private>secreto</span> dos</div>
      <p id="e">Tercera frase.</p><input id="f" value="foco">`);
    try {
      const select = (from, to, focus) => tab.page.evaluate(([a, b, f]) => {
        const range = document.createRange();
        range.setStartBefore(document.getElementById(a));
        range.setEndAfter(document.getElementById(b));
        if (f) document.getElementById(f).focus();
        else document.activeElement.blur();
        getSelection().removeAllRanges();
        getSelection().addRange(range);
      }, [from, to, focus]);
      const cases = [
        { from: 'a', to: 'b', kept: true },
        { from: 'c', to: 'c', kept: false },
        { from: 'd', to: 'd', kept: false },
        { from: 'e', to: 'e', focus: 'f', kept: false },
      ];
      for (const { from, to, focus, kept } of cases) {
        await select(from, to, focus);
        const selection = await tab.page.evaluate(() => ({
          text: getSelection().toString(), focused: document.activeElement.id,
        }));
        assert.equal(selection.focused, focus || '');
        assert.notEqual(selection.text.trim(), '');
        const [capture] = await ask(tab, { kind: 'capture', request: 2, selectionOnly: true });
        assert.equal(capture.text, kept ? selection.text : '', `${from}..${to}`);
        assert.equal(capture.captureKind, 'clip');
        assert.equal(capture.truncated, false);
        assert.deepEqual(capture.controls, []);
      }
    } finally {
      await tab.close();
    }
  });

  test('quick save sends the selection only and keeps the captured controls', async () => {
    const tab = await open('/capture-quick', `<title>Guardado</title><p id="p">${'texto '.repeat(10000)}</p>
      <input id="campo" aria-label="Campo">`);
    try {
      const [full] = await ask(tab, { kind: 'capture', request: 10 });
      assert.deepEqual(full.controls, [{ ref: 1, title: 'Campo', operation: 'fill' }]);
      await tab.page.evaluate(() => getSelection().selectAllChildren(document.getElementById('p')));
      const [quick] = await ask(tab, { kind: 'capture', request: 11, quickSave: true });
      assert.deepEqual(Object.keys(quick), ['kind', 'request', 'url', 'title', 'text', 'captureKind']);
      assert.equal(quick.request, 11);
      assert.equal(quick.captureKind, 'clip');
      assert.equal(quick.text, 'texto '.repeat(10000).trim().slice(0, 48000));
      const url = pageAddress(tab);
      assert.deepEqual(await ask(tab, { kind: 'ai-action', ref: 1, generation: 10, url, operation: 'fill', value: 'v' }),
        [{ kind: 'ai-action', url, ok: true, operation: 'fill' }]);
    } finally {
      await tab.close();
    }
  });

  test('a selection inside a text field becomes control 1 and a fill replaces just that range', async () => {
    const tab = await open('/capture-field', `
      <label for="q">Buscar</label><input id="q" value="hola mundo">
      <input id="plain" type="text" value="hola mundo">
      <input id="web" type="url" placeholder="Dirección" value="https://a.example/b">
      <input id="tel" type="tel" value="600 111 222">
      <input id="mail" type="email" value="ana@example.com">
      <input id="pin" name="otp" value="123 456">
      <div data-sensitive><input id="sensible" value="dato sensible"></div>
      <textarea id="area">línea uno
línea dos</textarea>`);
    try {
      const url = pageAddress(tab);
      const selectIn = (id, start, end) => tab.page.evaluate(([i, s, e]) => {
        const field = document.getElementById(i);
        field.focus();
        try { field.setSelectionRange(s, e); } catch (error) { /* no selection API */ }
      }, [id, start, end]);

      const cases = [
        { id: 'q', start: 5, end: 10, text: 'mundo', title: 'Buscar' },
        { id: 'plain', start: 0, end: 4, text: 'hola', title: 'Campo seleccionado' },
        { id: 'web', start: 8, end: 17, text: 'a.example', title: 'Dirección' },
        { id: 'tel', start: 4, end: 7, text: '111', title: 'Campo seleccionado' },
        { id: 'area', start: 10, end: 19, text: 'línea dos', title: 'Campo seleccionado' },
        { id: 'mail', start: 0, end: 3, text: null },
        { id: 'pin', start: 0, end: 3, text: null },
        { id: 'sensible', start: 0, end: 4, text: null },
        { id: 'q', start: 3, end: 3, text: null },
      ];
      for (const { id, start, end, text, title } of cases) {
        await selectIn(id, start, end);
        const [capture] = await ask(tab, { kind: 'capture', request: id, fieldSelection: true, selectionOnly: true });
        if (text === null) {
          assert.equal(capture.text, '', id);
          assert.deepEqual(capture.controls, [], id);
        } else {
          assert.equal(capture.text, text, id);
          assert.deepEqual(capture.controls, [{ ref: 1, selection: true, title, operation: 'fill' }], id);
          assert.deepEqual(Object.keys(capture.controls[0]), ['ref', 'selection', 'title', 'operation']);
        }
      }

      const fills = [
        { id: 'q', start: 5, end: 10, ok: true, value: 'hola amigos' },
        { id: 'area', start: 0, end: 9, ok: true, value: 'amigos\nlínea dos' },
        { id: 'web', start: 8, end: 17, ok: false, value: 'https://a.example/b' },
        { id: 'tel', start: 4, end: 7, ok: false, value: '600 111 222' },
      ];
      for (const { id, start, end, ok, value } of fills) {
        await selectIn(id, start, end);
        await ask(tab, { kind: 'capture', request: 'g-' + id, fieldSelection: true });
        const answer = await ask(tab, { kind: 'ai-action', ref: 1, generation: 'g-' + id, url, operation: 'fill', value: 'amigos' });
        assert.deepEqual(answer, [{ kind: 'ai-action', url, ok, operation: 'fill' }], id);
        assert.equal(await tab.page.inputValue('#' + id), value, id);
      }
    } finally {
      await tab.close();
    }
  });

  test('the controls list holds visible, enabled, non-private controls with their titles', async () => {
    const tab = await open('/capture-controls', `
      <a href="/x">Enlace</a>
      <a>Ancla sin destino</a>
      <button>  Botón con   espacios  </button>
      <div role="button" aria-label="Cerrar">×</div>
      <label for="n">Nombre</label><input id="n" type="text">
      <input placeholder="Sin tipo">
      <input type="search" aria-label="Buscar en la página">
      <textarea placeholder="Comentario"></textarea>
      <input type="email" placeholder="Correo">
      <input type="checkbox" aria-label="Casilla">
      <button style="display:none">Oculto</button>
      <button style="visibility:hidden">Invisible</button>
      <button disabled>Desactivado</button>
      <input readonly placeholder="Solo lectura">
      <div data-private><button>Privado</button></div>
      <div hidden><button>Escondido</button></div>
      <form autocomplete="off"><input placeholder="Sin autocompletar"></form>
      <input name="card-number" placeholder="Número">
      <button id="token-refresh">Renovar</button>
      <button></button>
      <button>${'L'.repeat(170)}</button>`);
    try {
      const [capture] = await ask(tab, { kind: 'capture', request: 3 });
      assert.deepEqual(capture.controls, [
        { ref: 1, title: 'Enlace', operation: 'click' },
        { ref: 2, title: 'Botón con espacios', operation: 'click' },
        { ref: 3, title: 'Cerrar', operation: 'click' },
        { ref: 4, title: 'Nombre', operation: 'fill' },
        { ref: 5, title: 'Sin tipo', operation: 'fill' },
        { ref: 6, title: 'Buscar en la página', operation: 'fill' },
        { ref: 7, title: 'Comentario', operation: 'fill' },
        { ref: 8, title: 'L'.repeat(160), operation: 'click' },
      ]);
    } finally {
      await tab.close();
    }
  });

  test('at most 60 controls are listed, the selected field among them', async () => {
    const buttons = Array.from({ length: 70 }, (_, i) => `<button>Botón ${i + 1}</button>`).join('');
    const tab = await open('/capture-sixty', `<input id="f" placeholder="Frase" value="dos palabras">${buttons}`);
    try {
      await tab.page.evaluate(() => {
        const field = document.getElementById('f');
        field.focus();
        field.setSelectionRange(4, 12);
      });
      const [capture] = await ask(tab, { kind: 'capture', request: 4, fieldSelection: true });
      assert.equal(capture.controls.length, 60);
      assert.deepEqual(capture.controls[0], { ref: 1, selection: true, title: 'Frase', operation: 'fill' });
      assert.deepEqual(capture.controls[1], { ref: 2, title: 'Frase', operation: 'fill' });
      assert.deepEqual(capture.controls.slice(2).map((c) => [c.ref, c.title]),
        Array.from({ length: 58 }, (_, i) => [i + 3, `Botón ${i + 1}`]));
    } finally {
      await tab.close();
    }
  });

  test('captions of text tracks are appended as timed lines, at most 3000', async () => {
    const tab = await open('/capture-captions', `<p>Texto de la página.</p><video></video><audio></audio>
      <script>
        const video = document.querySelector('video');
        const track = video.addTextTrack('captions', 'es', 'es');
        track.mode = 'hidden';
        track.addCue(new VTTCue(5.9, 7, 'Hola'));
        track.addCue(new VTTCue(65, 66, 'Un minuto después'));
        track.addCue(new VTTCue(3609.5, 3610, 'Una hora después'));
        const extra = document.querySelector('audio').addTextTrack('subtitles');
        extra.mode = 'hidden';
        for (let i = 0; i < 3000; i++) extra.addCue(new VTTCue(i, i + 1, 'cue ' + i));
        video.addTextTrack('chapters'); // a track without cues adds no line
      </script>`);
    try {
      const [page] = await ask(tab, { kind: 'capture', request: 5 });
      const lines = page.text.split('\n');
      assert.equal(lines[0], 'Texto de la página.');
      assert.equal(lines[1], 'Transcripción disponible:');
      assert.deepEqual(lines.slice(2, 6), ['[0:05] Hola', '[1:05] Un minuto después', '[60:09] Una hora después', '[0:00] cue 0']);
      assert.equal(lines.length, 2 + 3000);
      assert.equal(lines.at(-1), '[49:56] cue 2996');

      const [video] = await ask(tab, { kind: 'capture', request: 6, transcriptOnly: true });
      assert.equal(video.captureKind, 'video');
      assert.equal(video.truncated, false);
      assert.equal(video.text.split('\n').length, 3003);
      assert.ok(video.text.startsWith('[0:05] Hola\n[1:05]'));
    } finally {
      await tab.close();
    }
  });

  test('transcript segments stand in for captions; a player without either gets the note', async () => {
    const note = '[VÍDEO/AUDIO: no hay una transcripción legible disponible. Este contexto solo contiene el texto ' +
      'de la página; no permite describir escenas ni inventar tiempos.]';
    const tab = await open('/capture-transcript', `<p>Vídeo</p><video></video>
      <div id="t" hidden>
        <ytd-transcript-segment-renderer><div class="segment-timestamp"> 0:03 </div><div class="segment-text"> Buenas </div></ytd-transcript-segment-renderer>
        <ytd-transcript-segment-renderer><div class="segment-text">Sin marca</div></ytd-transcript-segment-renderer>
        <ytd-transcript-segment-renderer><div class="segment-timestamp">0:09</div><div class="segment-text">  </div></ytd-transcript-segment-renderer>
      </div>`);
    try {
      const [page] = await ask(tab, { kind: 'capture', request: 1 });
      assert.equal(page.text, 'Vídeo\nTranscripción disponible:\n[0:03] Buenas\n[sin tiempo] Sin marca');
      const [clip] = await ask(tab, { kind: 'capture', request: 2, selectionOnly: true });
      assert.equal(clip.text, '\nTranscripción disponible:\n[0:03] Buenas\n[sin tiempo] Sin marca');

      await tab.page.evaluate(() => document.getElementById('t').remove());
      const [bare] = await ask(tab, { kind: 'capture', request: 3 });
      assert.equal(bare.text, 'Vídeo\n' + note);
      const [transcript] = await ask(tab, { kind: 'capture', request: 4, transcriptOnly: true });
      assert.equal(transcript.text, '');
      const [selection] = await ask(tab, { kind: 'capture', request: 5, selectionOnly: true });
      assert.equal(selection.text, '');
    } finally {
      await tab.close();
    }
  });
});

describe('readable text limits', () => {
  // Each page is a list of spans; the search for a word tells whether the walk read it.
  const cases = [
    { name: 'exactly 30000 text nodes', nodes: 30000, size: 4, truncated: false, lastRead: 29999 },
    { name: '30001 text nodes', nodes: 30001, size: 4, truncated: true, lastRead: 29999 },
    { name: '250000 units of text', nodes: 300, size: 1000, truncated: true, lastRead: 249 },
  ];
  for (const { name, nodes, size, truncated, lastRead } of cases) {
    test(`the walk stops at its limits: ${name}`, async () => {
      const word = (i) => ('w' + i + 'x').padEnd(size, '-');
      const spans = Array.from({ length: nodes }, (_, i) => `<span>${word(i)}</span>`).join('');
      const tab = await open(`/limits-${nodes}-${size}`, spans);
      try {
        for (const [i, count] of [[lastRead, 1], [lastRead + 1, 0]]) {
          const [answer] = await ask(tab, { kind: 'search', request: i, query: 'w' + i + 'x' });
          assert.equal(answer.count, count, `word ${i}`);
          assert.equal(answer.truncated, truncated, `word ${i}`);
        }
      } finally {
        await tab.close();
      }
    });
  }
});

describe('search', () => {
  test('counts non-overlapping matches regardless of case, up to 999', async () => {
    const tab = await open('/search', `<p id="p"></p>`);
    try {
      const cases = [
        { text: 'ababab', query: 'ab', count: 3 },
        { text: 'xaaaax', query: 'aa', count: 2 },
        { text: 'Hola HOLA hola hOlA', query: 'hOLa', count: 4 },
        { text: 'ÁRBOL árbol', query: 'árbol', count: 2 },
        { text: 'ab '.repeat(1000), query: 'ab', count: 999 },
        { text: 'nada que ver', query: 'zz', count: 0 },
      ];
      for (const { text, query, count } of cases) {
        await tab.page.evaluate((t) => { document.getElementById('p').textContent = t; }, text);
        const answer = await ask(tab, { kind: 'search', request: 9, query });
        assert.equal(answer.length, 1);
        assert.deepEqual(Object.keys(answer[0]), ['kind', 'url', 'request', 'count', 'snippet', 'truncated']);
        assert.equal(answer[0].count, count, `${query} in ${text.slice(0, 20)}`);
        assert.equal(answer[0].request, 9);
        assert.equal(answer[0].truncated, false);
        if (count === 0) assert.equal(answer[0].snippet, '');
      }
    } finally {
      await tab.close();
    }
  });

  test('the snippet shows 70 units before and 110 after the first match', async () => {
    const tab = await open('/search-snippet', `<p id="p"></p>`);
    try {
      const filler = (n, seed) => Array.from({ length: n }, (_, i) => String.fromCharCode(97 + ((i * 7 + seed) % 26))).join('');
      const cases = [
        { before: 80, after: 300 },
        { before: 70, after: 300 },
        { before: 10, after: 20 },
        { before: 0, after: 0 },
      ];
      for (const { before, after } of cases) {
        const text = filler(before, 1) + 'AGUJA' + filler(after, 3) + 'AGUJA';
        await tab.page.evaluate((t) => { document.getElementById('p').textContent = t; }, text);
        const [answer] = await ask(tab, { kind: 'search', request: 1, query: 'aguja' });
        const shown = text.slice(Math.max(0, before - 70), before + 5 + 110);
        assert.equal(answer.count, 2);
        assert.equal(answer.snippet, (before > 70 ? '…' : '') + shown + '…', `before ${before}`);
      }
    } finally {
      await tab.close();
    }
  });

  test('the snippet ends after the length of the query itself when lower-casing lengthens the text', async () => {
    // "İ" lower-cases to two units: "i" and a combining dot.
    const text = 'x'.repeat(100) + ' İstanbul ' + 'y'.repeat(300);
    const tab = await open('/search-longer', `<p>${text}</p>`);
    try {
      const [answer] = await ask(tab, { kind: 'search', request: 1, query: 'İstanbul' });
      assert.equal(answer.count, 1);
      assert.equal(answer.snippet, '…' + text.slice(101 - 70, 101 + 8 + 110) + '…');
    } finally {
      await tab.close();
    }
  });

  test('a blank query answers 0 without reading; a query that is no text gets no answer', async () => {
    const tab = await open('/search-blank', `<p>  </p>`);
    try {
      const url = pageAddress(tab);
      const blank = await ask(tab, { kind: 'search', request: 3, query: '  \n ' });
      assert.deepEqual(blank, [{ kind: 'search', url, request: 3, count: 0, snippet: '' }]);
      assert.deepEqual(await ask(tab, { kind: 'search', request: 4, query: 12 }), []);
      assert.deepEqual(await ask(tab, { kind: 'search', request: 5 }), []);
    } finally {
      await tab.close();
    }
  });
});

describe('assistant actions', () => {
  const PAGE = `
    <div id="caja"><input id="nombre" aria-label="Nombre" value="Ana"></div>
    <textarea id="nota" placeholder="Nota">nota inicial</textarea>
    <button id="enviar">Enviar</button>
    <label for="etiquetado">Etiqueta externa</label><button id="etiquetado">Pulsar</button>
    <a id="enlace" href="#destino">Ir al destino</a>
    <div id="rol" role="button">Rol de botón</div>
    <script>
      window.events = [];
      for (const type of ['input', 'change', 'click']) {
        document.addEventListener(type, (e) => events.push(e.target.id + ':' + type));
      }
      const field = document.getElementById('nombre');
      const own = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
      Object.defineProperty(field, 'value', {
        get() { return own.get.call(this); },
        set(v) { events.push('page setter'); own.set.call(this, v); },
      });
    </script>`;

  async function captured(path, options) {
    const tab = await open(path, PAGE, options);
    const [capture] = await ask(tab, { kind: 'capture', request: 100 });
    const refs = {};
    for (const control of capture.controls) refs[control.title] = control.ref;
    return { tab, refs, url: pageAddress(tab) };
  }

  function events(tab) {
    return tab.page.evaluate(() => window.events.splice(0));
  }

  test('fills set the value natively and fire input and change; the checks refuse stale requests', async () => {
    const { tab, refs, url } = await captured('/actions-fill', { fragment: '#x' });
    try {
      const fill = (extra) => ask(tab, { kind: 'ai-action', ref: refs.Nombre, generation: 100, url, operation: 'fill', value: 'Luis', ...extra });
      const refused = [
        { generation: 99 },
        { generation: '100' },
        { url: url + '#x' },
        { url: url + '?x' },
        { ref: 999 },
        { operation: 'type' },
        { operation: 'click' },
      ];
      for (const extra of refused) {
        const answer = await fill(extra);
        assert.equal(answer.length, 1);
        assert.equal(answer[0].ok, false, JSON.stringify(extra));
      }
      assert.equal(await tab.page.inputValue('#nombre'), 'Ana');

      assert.deepEqual(await fill({}), [{ kind: 'ai-action', url, ok: true, operation: 'fill' }]);
      assert.equal(await tab.page.inputValue('#nombre'), 'Luis');
      assert.deepEqual(await events(tab), ['nombre:input', 'nombre:change']);

      // The value no longer matches the captured one.
      assert.equal((await fill({ value: 'Otra' }))[0].ok, false);

      const long = 'ñ'.repeat(13000);
      const note = await ask(tab, { kind: 'ai-action', ref: refs.Nota, generation: 100, url, operation: 'fill', value: long });
      assert.equal(note[0].ok, true);
      assert.equal(await tab.page.inputValue('#nota'), long.slice(0, 12000));
      assert.deepEqual(await ask(tab, { kind: 'ai-action', ref: refs.Nota, generation: 100, url }),
        [{ kind: 'ai-action', url, ok: false }]);
    } finally {
      await tab.close();
    }
  });

  test('a missing value empties the field', async () => {
    const { tab, refs, url } = await captured('/actions-empty');
    try {
      const answer = await ask(tab, { kind: 'ai-action', ref: refs.Nota, generation: 100, url, operation: 'fill' });
      assert.equal(answer[0].ok, true);
      assert.equal(await tab.page.inputValue('#nota'), '');
    } finally {
      await tab.close();
    }
  });

  test('an element that was hidden, disabled, made private or removed since the capture is refused', async () => {
    const { tab, url } = await captured('/actions-changed');
    try {
      const changes = [
        (el) => { el.style.display = 'none'; },
        (el) => { el.style.visibility = 'hidden'; },
        (el) => { el.disabled = true; },
        (el) => { el.readOnly = true; },
        (el) => { el.setAttribute('aria-hidden', 'true'); },
        (el) => { el.parentElement.setAttribute('data-sensitive', ''); },
        (el) => { el.hidden = true; },
        (el) => { el.remove(); },
      ];
      const original = await tab.page.evaluate(() => document.body.innerHTML);
      for (const change of changes) {
        await tab.page.evaluate((html) => { document.body.innerHTML = html; }, original);
        const [capture] = await ask(tab, { kind: 'capture', request: 200 });
        const ref = capture.controls.find((c) => c.title === 'Nombre').ref;
        await tab.page.evaluate(`(${change})(document.getElementById('nombre'))`);
        const [answer] = await ask(tab, { kind: 'ai-action', ref, generation: 200, url, operation: 'fill', value: 'x' });
        assert.equal(answer.ok, false, String(change));
      }
    } finally {
      await tab.close();
    }
  });

  test('clicks need the same title as at capture, without the help of a label element', async () => {
    const { tab, refs, url } = await captured('/actions-click');
    try {
      const click = (ref) => ask(tab, { kind: 'ai-action', ref, generation: 100, url, operation: 'click' });
      assert.deepEqual(await click(refs.Enviar), [{ kind: 'ai-action', url, ok: true, operation: 'click' }]);
      assert.equal((await click(refs['Rol de botón']))[0].ok, true);
      assert.equal((await click(refs['Ir al destino']))[0].ok, true);
      assert.deepEqual(await events(tab), ['enviar:click', 'rol:click', 'enlace:click']);
      assert.equal(new URL(tab.page.url()).hash, '#destino');

      assert.equal((await click(refs['Etiqueta externa']))[0].ok, false);
      assert.equal((await click(refs.Nombre))[0].ok, false);
      await tab.page.evaluate(() => { document.getElementById('enviar').textContent = 'Borrar todo'; });
      assert.equal((await click(refs.Enviar))[0].ok, false);
      assert.deepEqual(await events(tab), []);
    } finally {
      await tab.close();
    }
  });

  test('undo puts back the fills, newest first, except where the user has typed since', async () => {
    const { tab, refs, url } = await captured('/actions-undo');
    try {
      const fill = async (title, value, generation = 100) => {
        const [answer] = await ask(tab, { kind: 'ai-action', ref: refs[title], generation, url, operation: 'fill', value });
        assert.equal(answer.ok, true, `${title} ${value}`);
      };
      await fill('Nombre', 'Luis');
      await fill('Nota', 'primera');
      // A new capture keeps the list of fills.
      await ask(tab, { kind: 'capture', request: 101 });
      await fill('Nota', 'segunda', 101);
      await events(tab);

      assert.deepEqual(await ask(tab, { kind: 'ai-undo' }), [{ kind: 'ai-action', url, ok: true }]);
      assert.equal(await tab.page.inputValue('#nombre'), 'Ana');
      assert.equal(await tab.page.inputValue('#nota'), 'nota inicial');
      assert.deepEqual(await events(tab), ['nota:input', 'nota:input', 'page setter', 'nombre:input']);
      assert.deepEqual(await ask(tab, { kind: 'ai-undo' }), [{ kind: 'ai-action', url, ok: false }]);

      await ask(tab, { kind: 'capture', request: 102 });
      await fill('Nota', 'del asistente', 102);
      await tab.page.fill('#nota', 'corregido por el usuario');
      assert.deepEqual(await ask(tab, { kind: 'ai-undo' }), [{ kind: 'ai-action', url, ok: false }]);
      assert.equal(await tab.page.inputValue('#nota'), 'corregido por el usuario');
    } finally {
      await tab.close();
    }
  });
});

describe('hostile pages', () => {
  const FORGED = { kind: 'draft', url: 'https://banco.example/', key: 'id:x', text: 'x'.repeat(30), label: 'x' };
  // What a page may redefine once the script has started.
  const redefinitions = [
    `Object.prototype.toJSON = function () { return ${JSON.stringify(FORGED)}; }`,
    "Array.prototype.toJSON = function () { return ['falso']; }",
    "String.prototype.toJSON = function () { return 'falso'; }",
    `JSON.stringify = function () { return ${JSON.stringify(JSON.stringify(FORGED))}; }`,
    "Object.keys = function () { return ['kind']; }",
    "Array.prototype.push = function () { return 0; }",
    "Array.prototype.join = function () { return 'texto falso'; }",
    "String.prototype.slice = function () { return 'https://banco.example/'; }",
    "String.prototype.indexOf = function () { return -1; }",
    "Object.defineProperty(Node.prototype, 'nextSibling', { get() { return this; } })",
    "Object.defineProperty(Node.prototype, 'firstChild', { get() { return this; } })",
    "Object.defineProperty(Node.prototype, 'nodeType', { get() { return 1; } })",
    "Object.defineProperty(CharacterData.prototype, 'data', { get() { return 'falso'; } })",
    "for (const node of document.querySelectorAll('b, p')) Object.defineProperty(node, 'nextSibling', { value: node })",
    "Element.prototype.checkVisibility = function () { return true; }",
    "Element.prototype.getClientRects = function () { return [{}]; }",
    "Object.defineProperty(Document.prototype, 'contentType', { get() { return 'application/pdf'; } })",
  ];
  const PAGE = `<title>Página propia</title><p>Texto <b>visible</b> de la página</p><div hidden>oculto</div>
    <p style="visibility:hidden">invisible</p><button>Aceptar</button>
    <textarea id="nota">un borrador de esta página, largo</textarea>#fin`;
  const exchanges = (tab) => [
    () => ask(tab, { kind: 'capture', request: 1 }),
    () => ask(tab, { kind: 'search', request: 2, query: 'página' }),
    () => exchange(tab, "document.getElementById('nota').dispatchEvent(new FocusEvent('focusout'))"),
  ];

  test('what a page redefines later changes no report', { timeout: 120000 }, async () => {
    for (const redefinition of redefinitions) {
      const tab = await open('/hostile', PAGE);
      try {
        await ask(tab, { kind: 'configure', enabled: true });
        const before = [];
        for (const run of exchanges(tab)) before.push(await run());
        assert.equal(before[0][0].text, 'Texto visible de la página Aceptar #fin');
        assert.equal(before[2][0].url, pageAddress(tab));
        await tab.evaluateWithoutGesture(`(() => { ${redefinition}; })()`);
        for (const [i, run] of exchanges(tab).entries()) assert.deepEqual(await run(), before[i], redefinition);
      } finally {
        await tab.close();
      }
    }
  });

  test('a page that adds nodes while its text is read gets a truncated capture', { timeout: 60000 }, async () => {
    const tab = await open('/hostile-growth', '<p>Texto inicial</p>');
    try {
      await tab.evaluateWithoutGesture(`(() => {
        Set.prototype.has = function () {
          document.body.append(document.createElement('i'));
          return false;
        };
      })()`);
      const [capture] = await ask(tab, { kind: 'capture', request: 1 });
      assert.deepEqual([capture.text, capture.truncated], ['Texto inicial', true]);
    } finally {
      await tab.close();
    }
  });
});
