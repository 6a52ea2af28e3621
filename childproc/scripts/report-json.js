// The report writer of page-tools.js and media.js. The build puts this file
// in front of each of them (see page-scripts.json), so that every injected
// script stands alone: applied to the script's function, it returns the
// function the renderer calls with the report function, and hands the script
// `toJson` as its second parameter.
(function (script) {
  'use strict';

  // A null prototype: nothing the page adds to Object.prototype is read here.
  var ESCAPES = { __proto__: null, 8: '\\b', 9: '\\t', 10: '\\n', 12: '\\f', 13: '\\r', 34: '\\"', 92: '\\\\' };
  var HEX = '0123456789abcdef';

  // Built-ins taken when the script starts, before the page's own scripts
  // run. A page that later redefines a prototype method, a getter, toJSON or
  // JSON.stringify cannot change how a report is written. uncurry(f)(self, a)
  // calls f with this = self and looks nothing up when it does.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var objectKeys = Object.keys;
  var isArray = Array.isArray;
  var isFiniteNumber = Number.isFinite;
  var ownDescriptor = Object.getOwnPropertyDescriptor;
  var hasOwn = uncurry(Object.prototype.hasOwnProperty);
  var charCodeAt = uncurry(String.prototype.charCodeAt);
  var sliceText = uncurry(String.prototype.slice);

  // The JSON text of a report object, as JSON.stringify would write it, from
  // strings, finite numbers, booleans, null, lists and plain objects, read
  // through the built-ins taken at start and from own data properties only:
  // no getter, toJSON or redefined method of the page takes part. Other
  // values are left out of objects and written as null in lists.
  //
  // Values the page sent can be nested as deeply as its JSON parser allows,
  // so the walk keeps its own stack instead of recursing. Once the text
  // passes `limit` units (the report function's limit) the walk stops and
  // returns the text so far: the report function drops it like any report
  // over its limit, and a value that contains itself ends there too.
  function toJson(report, limit) {
    var text = opening(report);
    var frame = newFrame(report, null);
    while (frame) {
      if (text.length > limit) return text;
      var size = frame.keys ? frame.keys.length : frame.value.length;
      if (frame.next >= size) {
        text += frame.keys ? '}' : ']';
        frame = frame.up;
        continue;
      }
      var key = frame.keys ? frame.keys[frame.next] : frame.next;
      frame.next++;
      var member = ownValue(frame.value, key);
      var container = isContainer(member);
      var scalar = container ? '' : scalarJson(member);
      if (scalar === undefined) {
        if (frame.keys) continue;
        scalar = 'null';
      }
      text += (frame.written > 0 ? ',' : '') + (frame.keys ? quote(key) + ':' : '') +
        (container ? opening(member) : scalar);
      frame.written++;
      if (container) frame = newFrame(member, frame);
    }
    return text;
  }

  // One list or object being written: `keys` is null for a list, `next` the
  // position of the next member, `written` the members written so far.
  function newFrame(value, up) {
    return { value: value, keys: isArray(value) ? null : objectKeys(value), next: 0, written: 0, up: up };
  }

  function isContainer(value) {
    return typeof value === 'object' && value !== null;
  }

  function opening(value) {
    return isArray(value) ? '[' : '{';
  }

  // The text of a value that is no list or object, or undefined when JSON
  // has none for it.
  function scalarJson(value) {
    switch (typeof value) {
      case 'string': return quote(value);
      case 'number': return isFiniteNumber(value) ? '' + value : 'null';
      case 'boolean': return value ? 'true' : 'false';
      case 'object': return 'null'; // null: lists and objects are walked
      default: return undefined;
    }
  }

  function ownValue(object, key) {
    var descriptor = ownDescriptor(object, key);
    return descriptor && hasOwn(descriptor, 'value') ? descriptor.value : undefined;
  }

  // Quotes, backslashes and control characters escaped; a surrogate without
  // its pair as a \u escape.
  function quote(text) {
    var out = '"';
    var start = 0;
    for (var i = 0; i < text.length; i++) {
      var code = charCodeAt(text, i);
      if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
        var next = charCodeAt(text, i + 1);
        if (next >= 0xdc00 && next <= 0xdfff) {
          i++;
          continue;
        }
      }
      var escape;
      if (code < 0x20 || code === 0x22 || code === 0x5c) escape = ESCAPES[code] || unicodeEscape(code);
      else if (code >= 0xd800 && code <= 0xdfff) escape = unicodeEscape(code);
      else continue;
      out += sliceText(text, start, i) + escape;
      start = i + 1;
    }
    return out + sliceText(text, start) + '"';
  }

  function unicodeEscape(code) {
    return '\\u' + HEX[code >> 12 & 15] + HEX[code >> 8 & 15] + HEX[code >> 4 & 15] + HEX[code & 15];
  }

  return function (report) {
    return script(report, toJson);
  };
})
