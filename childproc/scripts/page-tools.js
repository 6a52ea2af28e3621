(function (report, toJson) {
  'use strict';

  // Draft keeping, page capture, search and the assistant's fills and clicks
  // for one page. Requests arrive as the detail of "__veletaToolsRequest";
  // every answer leaves as the JSON text of one report.
  // toJson(value, limit) writes a report; it comes from report-json.js, which
  // the build puts in front of this file.

  var DRAFT_NAME = /password|passwd|secret|token|credit|card|cvv|cvc|contrase|tarjeta|iban|otp/i;
  var CONTROL_NAME = /password|secret|token|card|cvv|iban|otp|contrase|tarjeta/i;
  var DRAFT_EXCLUDED = '[autocomplete="off"], [data-private], [data-sensitive]';
  var TEXT_EXCLUDED = 'script,style,noscript,template,textarea,input,select,[contenteditable], ' +
    '[hidden], [aria-hidden="true"],[data-private],[data-sensitive],[autocomplete="off"]';
  var SELECTION_FORBIDDEN = 'textarea,input,select,[contenteditable],[data-private],[data-sensitive],' +
    '[autocomplete="off"],[hidden],[aria-hidden="true"]';
  var FIELD_EXCLUDED = '[data-private],[data-sensitive],[autocomplete="off"],[hidden],[aria-hidden="true"]';
  var ACTION_EXCLUDED = '[data-private],[data-sensitive],[hidden],[aria-hidden="true"]';
  var CONTROLS = 'a[href],button,[role="button"],input[type="text"],input:not([type]),' +
    'input[type="search"],textarea';
  var FILLABLE = 'input[type="text"],input:not([type]),input[type="search"],textarea';
  var CLICKABLE = 'a[href],button,[role="button"],input[type="submit"]';
  var FIELD_TYPES = ['text', 'search', 'url', 'email', 'tel'];
  var WHITE_SPACE_RUN = /\s+/g;
  // Text that collapsing and trimming would change: most text nodes need neither.
  var UNCOLLAPSED = /\s\s|[^\S ]|^\s|\s$/;
  // Null prototypes: nothing the page adds to Object.prototype is read here.
  var SHOWN = { __proto__: null, visibilityProperty: true };
  var ELEMENT_NODE = 1;
  var TEXT_NODE = 3;
  var SVG_NAMESPACE = 'http://www.w3.org/2000/svg';

  // The report function's limit, in UTF-16 code units.
  var REPORT_MAX = 900000;
  var DRAFT_DELAY_MS = 350;
  var DRAFT_MIN = 20;
  var DRAFT_MAX = 12000;
  var DRAFT_FIELDS_MAX = 40;
  var TEXT_MAX = 250000;
  var TEXT_NODES_MAX = 30000;
  var WALK_NODES_MAX = 300000;
  var CAPTURE_TEXT_MAX = 100000;
  var QUICK_SAVE_MAX = 48000;
  var TITLE_MAX = 200;
  var CONTROL_TITLE_MAX = 160;
  var LABEL_MAX = 100;
  var CONTROLS_MAX = 60;
  var CAPTION_LINES_MAX = 3000;
  var FILL_MAX = 12000;
  var SEARCH_COUNT_MAX = 999;
  var SNIPPET_BEFORE = 70;
  var SNIPPET_AFTER = 110;

  var NO_TRANSCRIPT_NOTE = '[VÍDEO/AUDIO: no hay una transcripción legible disponible. Este contexto solo ' +
    'contiene el texto de la página; no permite describir escenas ni inventar tiempos.]';

  // Built-ins taken when the script starts, before the page's own scripts
  // run. A page that later redefines a prototype method or a getter cannot
  // change what a report says or which page it names, make the text walk go
  // round in circles, or redirect the fills through setters of its own. uncurry(f)(self, a) calls f with this = self and
  // looks nothing up when it does.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var getterOf = function (prototype, name) {
    return uncurry(Object.getOwnPropertyDescriptor(prototype, name).get);
  };
  var defineProperty = Object.defineProperty;
  var joinList = uncurry(Array.prototype.join);
  var sliceText = uncurry(String.prototype.slice);
  var indexOfText = uncurry(String.prototype.indexOf);
  var firstChildOf = getterOf(Node.prototype, 'firstChild');
  var nextSiblingOf = getterOf(Node.prototype, 'nextSibling');
  var nodeTypeOf = getterOf(Node.prototype, 'nodeType');
  var textDataOf = getterOf(CharacterData.prototype, 'data');
  var namespaceOf = getterOf(Element.prototype, 'namespaceURI');
  var contentTypeOf = getterOf(Document.prototype, 'contentType');
  var checkVisibility = uncurry(Element.prototype.checkVisibility);
  var clientRects = uncurry(Element.prototype.getClientRects);
  var rectCount = getterOf(DOMRectList.prototype, 'length');
  var computedStyle = getComputedStyle;
  var styleValue = uncurry(CSSStyleDeclaration.prototype.getPropertyValue);
  var setInputValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  var setTextAreaValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;

  var enabled = false;
  var aiGeneration = 0;
  var aiControls = new Map();
  var aiFieldRanges = new Map();
  var aiOriginals = new Map();
  var aiLabels = new Map();
  var aiEdits = [];
  var timers = new Map();

  // ---- Report text ----

  // Adds value to the end of list as an own element, past any push or index
  // setter the page puts on Array.prototype.
  function append(list, value) {
    defineProperty(list, list.length, { __proto__: null, value: value, writable: true, enumerable: true, configurable: true });
  }

  function send(message) {
    report(toJson(message, REPORT_MAX));
  }

  function pageUrl() {
    var href = location.href;
    var hash = indexOfText(href, '#');
    return hash < 0 ? href : sliceText(href, 0, hash);
  }

  function attributeText(element, names) {
    return names.map(function (name) {
      var value = name === 'aria-label' ? element.getAttribute(name) : element[name];
      return typeof value === 'string' ? value : '';
    }).join(' ');
  }

  function firstLabelText(element) {
    var label = element.labels && element.labels[0];
    return label ? label.innerText : '';
  }

  function isBlank(text) {
    return text.trim() === '';
  }

  function isRendered(element) {
    return element.getClientRects().length > 0 && getComputedStyle(element).visibility === 'visible';
  }

  // ---- Drafts ----

  function isSafeTextArea(element) {
    return element instanceof HTMLTextAreaElement &&
      !element.disabled &&
      !element.readOnly &&
      element.autocomplete !== 'off' &&
      !element.closest(DRAFT_EXCLUDED) &&
      !DRAFT_NAME.test(attributeText(element, ['name', 'id', 'autocomplete', 'aria-label']));
  }

  function draftFields() {
    var fields = [];
    var areas = document.getElementsByTagName('textarea');
    for (var i = 0; i < areas.length && fields.length < DRAFT_FIELDS_MAX; i++) {
      if (isSafeTextArea(areas[i])) fields.push(areas[i]);
    }
    return fields;
  }

  function textAreaKey(area) {
    if (area.id) return 'id:' + area.id;
    if (area.name) return 'name:' + area.name;
    return 'index:' + Array.prototype.indexOf.call(document.getElementsByTagName('textarea'), area);
  }

  function draftLabel(area) {
    var label = firstLabelText(area) || area.getAttribute('aria-label') || area.placeholder || 'Texto';
    return sliceText(label, 0, LABEL_MAX);
  }

  function reportDraft(area) {
    if (!enabled || !isSafeTextArea(area)) return;
    var text = area.value;
    if (isBlank(text)) return;
    if (text.length < DRAFT_MIN || text.length > DRAFT_MAX) return;
    send({ kind: 'draft', url: pageUrl(), key: textAreaKey(area), text: text, label: draftLabel(area) });
  }

  function cancelDraftTimers() {
    timers.forEach(function (timer) { clearTimeout(timer); });
    timers.clear();
  }

  function onInput(event) {
    var area = event.target;
    if (!event.isTrusted || !isSafeTextArea(area)) return;
    clearTimeout(timers.get(area));
    timers.set(area, setTimeout(function () {
      timers.delete(area);
      reportDraft(area);
    }, DRAFT_DELAY_MS));
  }

  function onFocusOut(event) {
    if (isSafeTextArea(event.target)) reportDraft(event.target);
  }

  function flushDrafts() {
    cancelDraftTimers();
    draftFields().forEach(reportDraft);
  }

  // ---- Readable page text ----

  // Text of the visible text nodes, white space collapsed. The walk stops at
  // TEXT_MAX units of gathered text or TEXT_NODES_MAX visited text nodes, and
  // after WALK_NODES_MAX nodes of any kind, so that a page that adds nodes
  // while it is read cannot keep it going; `truncated` tells that part of
  // the page was left out.
  //
  // The walk goes down the tree itself, through the navigation getters taken
  // at start, carrying for each element whether it or an ancestor is
  // excluded, and asks whether an element is shown only once, for its first
  // text child that is not white space alone: large pages have tens of
  // thousands of text parents.
  function readableText() {
    var root = document.body || document.documentElement;
    if (!root) return { text: '', truncated: false };
    var excluded = new Set(document.querySelectorAll(TEXT_EXCLUDED));
    var frame = { element: root, excluded: !!root.closest(TEXT_EXCLUDED), shown: undefined, up: null };
    var node = firstChildOf(root);
    var pieces = [];
    var size = 0;
    var visited = 0;
    var walked = 0;
    var leftOver = false;
    for (;;) {
      if (!node) {
        if (frame.element === root) break;
        node = nextSiblingOf(frame.element);
        frame = frame.up;
        continue;
      }
      if (walked >= WALK_NODES_MAX) {
        leftOver = true;
        break;
      }
      walked++;
      var type = nodeTypeOf(node);
      if (type === ELEMENT_NODE) {
        frame = { element: node, excluded: frame.excluded || excluded.has(node), shown: undefined, up: frame };
        node = firstChildOf(node);
        continue;
      }
      if (type === TEXT_NODE) {
        if (size >= TEXT_MAX || visited >= TEXT_NODES_MAX) {
          leftOver = true;
          break;
        }
        visited++;
        var piece = frame.excluded ? '' : textDataOf(node);
        if (UNCOLLAPSED.test(piece)) piece = piece.replace(WHITE_SPACE_RUN, ' ').trim();
        // White space alone needs no visibility check.
        if (piece && frame.shown === undefined) frame.shown = isShown(frame.element);
        if (piece && frame.shown) {
          append(pieces, piece);
          size += piece.length;
        }
      }
      node = nextSiblingOf(node);
    }
    var text = joinList(pieces, ' ');
    return { text: sliceText(text, 0, TEXT_MAX), truncated: leftOver || text.length > TEXT_MAX };
  }

  // Shown: the element has client rectangles, its computed visibility is
  // neither hidden nor collapse and its display is not none. checkVisibility
  // answers yes in one call for nearly every text parent, which matters when
  // a page has tens of thousands of them; its no also covers content skipped
  // by content-visibility (the body of a closed details element), which is
  // shown by this measure, so a no is checked in full. In SVG its yes is no
  // answer: text under a group that is not displayed, or inside defs, a
  // symbol, a clip path, a mask, a pattern or a marker, is never drawn and
  // has no client rectangles, yet passes it. SVG is checked in full.
  function isShown(element) {
    if (namespaceOf(element) !== SVG_NAMESPACE && checkVisibility(element, SHOWN)) return true;
    if (rectCount(clientRects(element)) === 0) return false;
    var style = computedStyle(element);
    var visibility = styleValue(style, 'visibility');
    return visibility !== 'hidden' && visibility !== 'collapse' && styleValue(style, 'display') !== 'none';
  }

  // ---- Capture ----

  function pageSelectionText() {
    var selection = window.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return '';
    var node = selection.getRangeAt(0).commonAncestorContainer;
    var element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    if (!element) return '';
    if (element.closest(SELECTION_FORBIDDEN) || element.querySelector(SELECTION_FORBIDDEN)) return '';
    var focused = document.activeElement;
    if (focused && focused.matches('textarea,input,[contenteditable]')) return '';
    return selection.toString();
  }

  function selectedField() {
    var field = document.activeElement;
    if (!field) return null;
    var isField = field instanceof HTMLTextAreaElement ||
      (field instanceof HTMLInputElement && FIELD_TYPES.indexOf(field.type) >= 0);
    if (!isField) return null;
    if (field.closest(FIELD_EXCLUDED)) return null;
    if (CONTROL_NAME.test(attributeText(field, ['name', 'id', 'autocomplete']))) return null;
    if (!(field.selectionEnd > field.selectionStart)) return null;
    return field;
  }

  function formatCueTime(seconds) {
    var whole = Math.floor(seconds);
    var within = whole % 60;
    return Math.floor(whole / 60) + ':' + (within < 10 ? '0' : '') + within;
  }

  // Tag lookups are cached by the document: much cheaper than a selector
  // query over a large page.
  function hasMediaElement() {
    return document.getElementsByTagName('video').length > 0 || document.getElementsByTagName('audio').length > 0;
  }

  function captionLines() {
    var lines = [];
    if (!hasMediaElement()) return lines;
    var media = document.querySelectorAll('video,audio');
    for (var i = 0; i < media.length; i++) {
      var tracks = media[i].textTracks;
      for (var t = 0; t < tracks.length; t++) {
        var cues = tracks[t].cues;
        if (!cues) continue;
        for (var c = 0; c < cues.length; c++) {
          append(lines, '[' + formatCueTime(cues[c].startTime) + '] ' + cues[c].text);
        }
      }
    }
    return lines;
  }

  function transcriptLines() {
    var lines = [];
    var segments = document.getElementsByTagName('ytd-transcript-segment-renderer');
    for (var i = 0; i < segments.length; i++) {
      var time = segments[i].querySelector('.segment-timestamp');
      var text = segments[i].querySelector('.segment-text');
      var timeText = time ? time.textContent.trim() : '';
      var body = text ? text.textContent.trim() : '';
      if (body) append(lines, '[' + (timeText || 'sin tiempo') + '] ' + body);
    }
    return lines;
  }

  function controlTitle(element) {
    var title = firstLabelText(element) || element.getAttribute('aria-label') || element.innerText ||
      element.placeholder || '';
    return sliceText(title.trim(), 0, CONTROL_TITLE_MAX);
  }

  function isListableControl(element) {
    if (!isRendered(element)) return false;
    if (element.disabled === true || element.readOnly === true) return false;
    if (element.closest(FIELD_EXCLUDED)) return false;
    return !CONTROL_NAME.test(attributeText(element, ['name', 'id', 'autocomplete']));
  }

  function isTextControl(element) {
    return element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement;
  }

  // Replaces the captured controls with those of this capture: the selected
  // field first, then the visible controls in document order.
  function listControls(request, field) {
    var controls = [];
    aiGeneration = request.request;
    aiControls.clear();
    aiFieldRanges.clear();
    aiOriginals.clear();
    aiLabels.clear();
    if (field) {
      var fieldTitle = sliceText(firstLabelText(field) || field.getAttribute('aria-label') || field.placeholder ||
        'Campo seleccionado', 0, CONTROL_TITLE_MAX);
      aiControls.set(1, field);
      aiFieldRanges.set(1, { start: field.selectionStart, end: field.selectionEnd });
      aiOriginals.set(1, field.value);
      aiLabels.set(1, fieldTitle);
      append(controls, { ref: 1, selection: true, title: fieldTitle, operation: 'fill' });
    }
    if (request.selectionOnly) return controls;
    var elements = document.querySelectorAll(CONTROLS);
    for (var i = 0; i < elements.length && controls.length < CONTROLS_MAX; i++) {
      var element = elements[i];
      if (!isListableControl(element)) continue;
      var title = controlTitle(element);
      if (!title) continue;
      var ref = controls.length + 1;
      var text = isTextControl(element);
      aiControls.set(ref, element);
      if (text) aiOriginals.set(ref, element.value);
      aiLabels.set(ref, title);
      append(controls, { ref: ref, title: title, operation: text ? 'fill' : 'click' });
    }
    return controls;
  }

  function joinFirstLines(lines, count) {
    var text = '';
    for (var i = 0; i < lines.length && i < count; i++) text += (i > 0 ? '\n' : '') + lines[i];
    return text;
  }

  function capture(request) {
    var selected = pageSelectionText();
    var field = null;
    if (request.fieldSelection) {
      field = selectedField();
      selected = field ? sliceText(field.value, field.selectionStart, field.selectionEnd) : '';
    }
    var title = sliceText(document.title, 0, TITLE_MAX);
    if (request.quickSave) {
      send({
        kind: 'capture', request: request.request, url: pageUrl(), title: title,
        text: sliceText(selected, 0, QUICK_SAVE_MAX), captureKind: 'clip'
      });
      return;
    }

    var content = request.selectionOnly ? { text: selected, truncated: false } : readableText();
    var lines = request.selectionOnly ? [] : captionLines();
    if (lines.length === 0) lines = transcriptLines();
    var text = content.text;
    var truncated = content.truncated;
    if (request.transcriptOnly) {
      text = joinList(lines, '\n');
      truncated = false;
    } else if (lines.length > 0) {
      text += '\nTranscripción disponible:\n' + joinFirstLines(lines, CAPTION_LINES_MAX);
    }
    if (!request.selectionOnly && !request.transcriptOnly && lines.length === 0 &&
        hasMediaElement()) {
      text += '\n' + NO_TRANSCRIPT_NOTE;
    }

    var controls = listControls(request, field);
    send({
      kind: 'capture',
      request: request.request,
      url: pageUrl(),
      title: title,
      documentPDF: contentTypeOf(document) === 'application/pdf',
      controls: controls,
      text: sliceText(text, 0, CAPTURE_TEXT_MAX),
      captureKind: request.transcriptOnly ? 'video' : request.selectionOnly ? 'clip' : 'page',
      truncated: truncated || text.length > CAPTURE_TEXT_MAX
    });
  }

  // ---- Search ----

  function search(request) {
    var query = request.query;
    if (isBlank(query)) {
      send({ kind: 'search', url: pageUrl(), request: request.request, count: 0, snippet: '' });
      return;
    }
    var content = readableText();
    var haystack = content.text.toLocaleLowerCase();
    var needle = query.toLocaleLowerCase();
    var count = 0;
    var first = -1;
    var at = indexOfText(haystack, needle);
    while (at >= 0 && count < SEARCH_COUNT_MAX) {
      if (first < 0) first = at;
      count++;
      at = indexOfText(haystack, needle, at + needle.length);
    }
    var snippet = '';
    if (first >= 0) {
      snippet = (first > SNIPPET_BEFORE ? '…' : '') +
        sliceText(content.text, Math.max(0, first - SNIPPET_BEFORE), first + query.length + SNIPPET_AFTER) + '…';
    }
    send({
      kind: 'search', url: pageUrl(), request: request.request, count: count, snippet: snippet,
      truncated: content.truncated
    });
  }

  // ---- Assistant actions ----

  function isActionable(element) {
    return element.isConnected &&
      isRendered(element) &&
      !element.closest(ACTION_EXCLUDED) &&
      element.disabled !== true &&
      element.readOnly !== true;
  }

  function fill(ref, element, value) {
    if (element.value !== aiOriginals.get(ref)) return false;
    if (!element.matches(FILLABLE)) return false;
    if (CONTROL_NAME.test(attributeText(element, ['name', 'id', 'autocomplete']))) return false;
    var insert = sliceText(value === undefined || value === null ? '' : String(value), 0, FILL_MAX);
    var before = element.value;
    var range = aiFieldRanges.get(ref);
    var after = range ? sliceText(before, 0, range.start) + insert + sliceText(before, range.end) : insert;
    var setter = element instanceof HTMLTextAreaElement ? setTextAreaValue : setInputValue;
    setter.call(element, after);
    element.dispatchEvent(new Event('input', { bubbles: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
    aiEdits.push({ element: element, before: before, after: after });
    return true;
  }

  function click(ref, element) {
    var title = sliceText((element.getAttribute('aria-label') || element.innerText || element.placeholder || '')
      .trim(), 0, CONTROL_TITLE_MAX);
    if (title !== aiLabels.get(ref)) return false;
    if (!element.matches(CLICKABLE)) return false;
    element.click();
    return true;
  }

  function runAction(request) {
    var element = aiControls.get(request.ref);
    var ok = false;
    if (element && request.generation === aiGeneration && request.url === pageUrl() && isActionable(element)) {
      if (request.operation === 'fill') ok = fill(request.ref, element, request.value);
      else if (request.operation === 'click') ok = click(request.ref, element);
    }
    send({ kind: 'ai-action', url: pageUrl(), ok: ok, operation: request.operation });
  }

  function undo() {
    var edits = aiEdits;
    aiEdits = [];
    var undone = 0;
    for (var i = edits.length - 1; i >= 0; i--) {
      var edit = edits[i];
      if (!edit.element.isConnected || edit.element.value !== edit.after) continue;
      edit.element.value = edit.before;
      edit.element.dispatchEvent(new Event('input', { bubbles: true }));
      undone++;
    }
    send({ kind: 'ai-action', url: pageUrl(), ok: undone > 0 });
  }

  // ---- Restore and configure ----

  function restore(request) {
    if (request.url !== pageUrl()) return;
    var field = draftFields().find(function (area) { return textAreaKey(area) === request.key; });
    var ok = false;
    if (field && isBlank(field.value)) {
      setTextAreaValue.call(field, request.text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new Event('change', { bubbles: true }));
      field.focus();
      field.scrollIntoView({ block: 'center' });
      ok = true;
    }
    send({ kind: 'restored', url: pageUrl(), ok: ok });
  }

  function configure(request) {
    enabled = !!request.enabled;
    if (!enabled) cancelDraftTimers();
  }

  var handlers = {
    'configure': configure,
    'capture': capture,
    'search': search,
    'ai-action': runAction,
    'ai-undo': undo,
    'restore': restore
  };

  function onRequest(event) {
    var request = event.detail;
    if (!request || typeof request !== 'object') return;
    if (!Object.prototype.hasOwnProperty.call(handlers, request.kind)) return;
    handlers[request.kind](request);
  }

  function sendReady() {
    send({ kind: 'ready', url: pageUrl() });
  }

  document.addEventListener('input', onInput, true);
  document.addEventListener('focusout', onFocusOut, true);
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') flushDrafts();
  });
  window.addEventListener('pagehide', flushDrafts);
  window.addEventListener('__veletaToolsRequest', onRequest);

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', sendReady, { once: true });
  } else {
    sendReady();
  }
})
