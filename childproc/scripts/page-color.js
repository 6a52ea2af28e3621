(function (report) {
  'use strict';

  // Reports the opaque colour at the top of the page (r, g, b) whenever it
  // changes, so that the browser can tint its own frame to match. Reads are
  // funnelled through one timer: a burst of changes costs one read.

  var RGB_FORM = /^rgba?\(([^)]+)\)$/i;
  var RGB_SEPARATORS = /[\s,/]+/;
  var RGB_PART = /^[+-]?(?:\d+\.?\d*|\.\d+)%?$/;
  var CACHE_MAX = 64;
  var FIRST_PAINT_FALLBACK_MS = 200;
  var READ_DELAY_MS = 120;
  var HIDDEN_READ_DELAY_MS = 600;
  var WATCHED_ATTRIBUTES = ['class', 'style', 'content', 'media', 'name', 'href', 'rel', 'disabled'];

  var last = '';
  var timer = 0; // 0: nothing pending; -1: waiting for the first paint; else a read timer.
  var initialReadComplete = false;
  var cancelInitialRead = null;
  var context; // undefined until first needed; null when the page refuses a canvas.
  var colors = new Map();

  function clampRound(value) {
    return Math.round(Math.min(255, Math.max(0, value)));
  }

  function parseRgbForm(text) {
    var match = RGB_FORM.exec(text);
    if (!match) return null;
    var parts = match[1].trim().split(RGB_SEPARATORS);
    if (parts.length !== 3 && parts.length !== 4) return null;
    if (!parts.every(function (part) { return RGB_PART.test(part); })) return null;
    var color = parts.slice(0, 3).map(function (part) {
      var number = parseFloat(part);
      return clampRound(part.slice(-1) === '%' ? number * 255 / 100 : number);
    });
    if (parts.length === 3) {
      color.push(255);
    } else {
      var alpha = parseFloat(parts[3]);
      color.push(clampRound(parts[3].slice(-1) === '%' ? alpha * 255 / 100 : alpha * 255));
    }
    return color;
  }

  function paintColor(text) {
    if (context === undefined) {
      var canvas = document.createElement('canvas');
      canvas.width = 1;
      canvas.height = 1;
      context = canvas.getContext('2d', { willReadFrequently: true });
    }
    if (!context) return null;
    context.clearRect(0, 0, 1, 1);
    // A text that the canvas refuses leaves the fill style as it was: start
    // from transparent so that such a text paints no colour.
    context.fillStyle = 'rgba(0, 0, 0, 0)';
    context.fillStyle = text;
    context.fillRect(0, 0, 1, 1);
    var data = context.getImageData(0, 0, 1, 1).data;
    return [data[0], data[1], data[2], data[3]];
  }

  // CSS colour text -> [r, g, b, a] (each 0..255), or null when it is no colour.
  function parseColor(text) {
    if (colors.has(text)) return colors.get(text);
    if (!CSS.supports('color', text)) return null;
    var color = parseRgbForm(text);
    if (!color) color = text === 'transparent' ? [0, 0, 0, 0] : paintColor(text);
    if (colors.size >= CACHE_MAX) colors.clear();
    colors.set(text, color);
    return color;
  }

  function themeColor() {
    var metas = document.querySelectorAll('meta[name="theme-color"]');
    for (var i = 0; i < metas.length; i++) {
      var media = metas[i].getAttribute('media');
      if (media && !matchMedia(media).matches) continue;
      var color = parseColor(metas[i].getAttribute('content') || '');
      if (color && color[3] === 255) return color.slice(0, 3);
    }
    return null;
  }

  function pageTopColor() {
    var start = document.elementFromPoint(innerWidth / 2, Math.min(16, innerHeight / 2)) ||
      document.body || document.documentElement;
    var layers = [];
    for (var element = start; element; element = element.parentElement) {
      var color = parseColor(getComputedStyle(element).backgroundColor);
      if (color && color[3] > 0) layers.push(color);
    }
    var base = [255, 255, 255];
    for (var i = layers.length - 1; i >= 0; i--) {
      var alpha = layers[i][3] / 255;
      base = base.map(function (channel, c) {
        return Math.round(layers[i][c] * alpha + channel * (1 - alpha));
      });
    }
    return base;
  }

  function read() {
    timer = 0;
    if (!document.documentElement) return;
    var color = themeColor() || pageTopColor();
    var key = color.join(',');
    if (key === last) return;
    last = key;
    report(color[0], color[1], color[2]);
  }

  // The first read of a visible page waits for its first contentful paint
  // (or 200 ms after DOMContentLoaded), so that it does not see the blank
  // document before the page's styles apply.
  function waitForFirstPaint() {
    var observer = null;
    var fallback = 0;
    timer = -1;

    function stop() {
      cancelInitialRead = null;
      if (observer) observer.disconnect();
      clearTimeout(fallback);
      document.removeEventListener('DOMContentLoaded', startFallback);
    }

    function end() {
      if (cancelInitialRead !== cancel) return;
      stop();
      initialReadComplete = true;
      timer = setTimeout(read, 0);
    }

    function cancel() {
      stop();
      timer = 0;
    }

    function startFallback() {
      fallback = setTimeout(end, FIRST_PAINT_FALLBACK_MS);
    }

    cancelInitialRead = cancel;
    try {
      observer = new PerformanceObserver(function (list) {
        var paints = list.getEntries();
        for (var i = 0; i < paints.length; i++) {
          if (paints[i].name === 'first-contentful-paint') end();
        }
      });
      observer.observe({ type: 'paint', buffered: true });
    } catch (error) {
      observer = null;
    }
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', startFallback, { once: true });
    } else {
      startFallback();
    }
  }

  function schedule() {
    if (timer !== 0) return;
    var hidden = document.visibilityState === 'hidden';
    if (!initialReadComplete && !hidden) {
      waitForFirstPaint();
      return;
    }
    timer = setTimeout(read, hidden ? HIDDEN_READ_DELAY_MS : READ_DELAY_MS);
  }

  new MutationObserver(schedule).observe(document, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: WATCHED_ATTRIBUTES
  });
  window.addEventListener('DOMContentLoaded', schedule, { once: true });
  window.addEventListener('load', schedule);
  // Load events of elements stop at the document and never reach the window:
  // a style sheet that arrives late is caught here.
  document.addEventListener('load', function (event) {
    if (event.target && event.target.localName === 'link') schedule();
  }, true);
  window.addEventListener('pageshow', schedule);
  window.addEventListener('resize', schedule);
  window.addEventListener('scroll', schedule, { passive: true });
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden' && cancelInitialRead) cancelInitialRead();
    schedule();
  });
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', function () {
    colors.clear();
    schedule();
  });
  schedule();
})
