(function (report) {
  'use strict';

  // Chooses the frame's one audio or video element that matters to the user,
  // reports its state whenever it changes (at most every 500 ms, at once
  // after a command) and carries out the browser's media commands.

  var REPORT_INTERVAL_MS = 500;
  var POLL_INTERVAL_MS = 1000;
  var ROOT_SCAN_INTERVAL_MS = 5000;
  var ROOT_SCAN_MAX = 32;
  var INTENT_WINDOW_MS = 1500;
  var INTENT_STEPS = 6;
  var TITLE_MAX = 200;
  var ARTIST_MAX = 160;
  var SEEK_STEP_MAX = 60;
  var RATE_MIN = 0.25;
  var RATE_MAX = 4;
  var MEDIA_EVENTS = ['play', 'pause', 'ended', 'loadedmetadata', 'emptied', 'volumechange', 'ratechange',
    'seeking', 'seeked', 'timeupdate', 'enterpictureinpicture', 'leavepictureinpicture'];
  var COMMANDS = ['toggle', 'play', 'pause', 'seek', 'volume', 'rate', 'pauseAll'];
  var BLOCKED_ERROR = 'El reproductor ha bloqueado la reproducción. Iníciala desde su pestaña.';
  var FAILED_ERROR = 'No se ha podido controlar este reproductor. Vuelve a intentarlo desde su pestaña.';

  var last = '';
  var lastTime = 0;
  var pending = 0;
  var operationError = '';
  var operation = 0;
  var roots = [document];
  var discovered = -10000;
  var used = new WeakSet();
  var intents = new WeakMap();
  var playerKeys = new WeakMap();
  var playerSerial = 0;
  var playerSession = Math.random().toString(36).slice(2);

  function isMedia(node) {
    return node instanceof HTMLMediaElement;
  }

  function mediaMetadata() {
    return navigator.mediaSession ? navigator.mediaSession.metadata : null;
  }

  function playerKey(element) {
    var key = playerKeys.get(element);
    if (!key) {
      key = playerSession + ':' + (++playerSerial);
      playerKeys.set(element, key);
    }
    return key;
  }

  // The document and the open shadow roots in it. Rescanned at most every
  // ROOT_SCAN_INTERVAL_MS; only the first ROOT_SCAN_MAX roots are searched
  // for further shadow roots.
  function mediaElements() {
    var now = performance.now();
    if (now - discovered > ROOT_SCAN_INTERVAL_MS) {
      discovered = now;
      roots = [document];
      for (var i = 0; i < roots.length && i < ROOT_SCAN_MAX; i++) {
        var elements = roots[i].querySelectorAll('*');
        for (var e = 0; e < elements.length; e++) {
          if (elements[e].shadowRoot) roots.push(elements[e].shadowRoot);
        }
      }
    }
    var media = [];
    roots.forEach(function (root) {
      media.push.apply(media, root.querySelectorAll('audio,video'));
    });
    return media;
  }

  function isPlaying(element) {
    return !element.paused && !element.ended;
  }

  function isAudible(element) {
    if (!isPlaying(element) || element.muted || !(element.volume > 0)) return false;
    if (element.tagName === 'AUDIO') return true;
    var source = element.srcObject;
    if (source && typeof source.getAudioTracks === 'function' && source.getAudioTracks().length > 0) return true;
    var decoded = element.webkitAudioDecodedByteCount;
    if (typeof decoded === 'number') return decoded > 0;
    return element.controls;
  }

  function hasRecentIntent(element) {
    var time = intents.get(element);
    return time !== undefined && performance.now() - time < INTENT_WINDOW_MS;
  }

  // Once a player has shown that it matters (picture-in-picture, sound,
  // controls or metadata while playing, or playback the user asked for) it
  // stays eligible for the element's life.
  function isEligible(element) {
    var playing = isPlaying(element);
    if (document.pictureInPictureElement === element || isAudible(element) ||
        (playing && (element.controls || mediaMetadata())) || (playing && hasRecentIntent(element))) {
      used.add(element);
    }
    return used.has(element);
  }

  function isCandidate(element) {
    return element.readyState > 0 || !!element.currentSrc || !!element.srcObject;
  }

  function score(element) {
    return (used.has(element) ? 1000 : 0) +
      (isPlaying(element) ? 100 : 0) +
      (isAudible(element) ? 30 : 0) +
      (element.tagName === 'VIDEO' ? 10 : 0) +
      Math.min(element.clientWidth * element.clientHeight / 100000, 5);
  }

  function pick() {
    var candidates = mediaElements().filter(isCandidate);
    candidates.forEach(isEligible);
    if (document.pictureInPictureElement) return document.pictureInPictureElement;
    var best = null;
    var bestScore = -1;
    candidates.forEach(function (element) {
      var value = score(element);
      if (value > bestScore) {
        best = element;
        bestScore = value;
      }
    });
    return best;
  }

  function finiteOrZero(value) {
    return Number.isFinite(value) ? value : 0;
  }

  function describe(element) {
    var metadata = mediaMetadata();
    var duration = element.duration;
    var video = element.tagName === 'VIDEO';
    return {
      hasMedia: true,
      playerKey: playerKey(element),
      eligible: isEligible(element),
      audible: isAudible(element),
      playing: isPlaying(element),
      video: video,
      readyState: element.readyState,
      videoWidth: element.videoWidth || 0,
      videoHeight: element.videoHeight || 0,
      pip: document.pictureInPictureElement === element,
      canPip: video && document.pictureInPictureEnabled === true && !element.disablePictureInPicture,
      elementMuted: element.muted,
      volume: element.volume,
      rate: element.playbackRate,
      currentTime: finiteOrZero(element.currentTime),
      duration: finiteOrZero(duration),
      live: duration === Infinity,
      canSeek: (Number.isFinite(duration) && duration > 0) || element.seekable.length > 0,
      title: ((metadata && metadata.title) || document.title).slice(0, TITLE_MAX),
      artist: ((metadata && metadata.artist) || '').slice(0, ARTIST_MAX),
      error: operationError
    };
  }

  function emit() {
    pending = 0;
    var player = pick();
    var text = JSON.stringify(player ? describe(player) : { hasMedia: false });
    if (text === last) return;
    last = text;
    lastTime = performance.now();
    report(text);
  }

  function schedule() {
    if (pending) return;
    pending = setTimeout(emit, Math.max(0, REPORT_INTERVAL_MS - (performance.now() - lastTime)));
  }

  function onMediaEvent(event) {
    if (isMedia(event.target) && hasRecentIntent(event.target)) used.add(event.target);
    schedule();
  }

  // A trusted pointer or key press records an intent for the one player it
  // is aimed at: the element itself, or the only player inside a nearby
  // container. A muted looping or autoplaying clip without controls is
  // decoration, and a press near it is not aimed at it.
  function onIntent(event) {
    if (!event.isTrusted) return;
    var path = event.composedPath();
    var node = path.length > 0 ? path[0] : event.target;
    for (var step = 0; step < INTENT_STEPS; step++) {
      if (!node || node === document.body || node === document.documentElement) return;
      var found = isMedia(node) ? [node] : node.querySelectorAll ? node.querySelectorAll('audio,video') : [];
      if (found.length === 1) {
        var element = found[0];
        if (node !== element && element.muted && (element.loop || element.autoplay) && !element.controls &&
            !mediaMetadata()) {
          return;
        }
        intents.set(element, performance.now());
        if (node === element) used.add(element);
        return;
      }
      node = parentOrHost(node);
    }
  }

  function parentOrHost(node) {
    if (node.parentElement) return node.parentElement;
    var root = node.getRootNode ? node.getRootNode() : null;
    return root instanceof ShadowRoot ? root.host : null;
  }

  function numberOr(value, fallback) {
    return typeof value === 'number' && !Number.isNaN(value) ? value : fallback;
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  function findPlayer(key) {
    var players = mediaElements();
    if (document.pictureInPictureElement) players.push(document.pictureInPictureElement);
    return players.find(function (element) { return playerKeys.get(element) === key; }) || null;
  }

  function seek(element, amount) {
    var low;
    var high;
    var duration = element.duration;
    var ranges = element.seekable;
    if (Number.isFinite(duration) && duration > 0) {
      low = 0;
      high = duration;
    } else if (ranges.length > 0) {
      low = ranges.start(0);
      high = ranges.end(ranges.length - 1);
    } else {
      return;
    }
    var step = clamp(numberOr(amount, 0), -SEEK_STEP_MAX, SEEK_STEP_MAX);
    element.currentTime = clamp(element.currentTime + step, low, high);
  }

  async function act(element, control) {
    switch (control.command) {
      case 'toggle':
        if (element.paused) await element.play();
        else element.pause();
        return;
      case 'play':
        await element.play();
        return;
      case 'pause':
        element.pause();
        return;
      case 'seek':
        seek(element, control.amount);
        return;
      case 'volume': {
        var volume = clamp(numberOr(control.amount, 0), 0, 1);
        element.volume = volume;
        if (volume > 0) element.muted = false;
        return;
      }
      case 'rate':
        element.playbackRate = clamp(numberOr(control.amount, 0) || 1, RATE_MIN, RATE_MAX);
        return;
    }
  }

  async function onControl(event) {
    var control = event.detail;
    if (!control || typeof control !== 'object' || COMMANDS.indexOf(control.command) < 0) return;
    var number = ++operation;
    if (control.command === 'pauseAll') {
      mediaElements().forEach(function (element) { element.pause(); });
      operationError = '';
      emit();
      return;
    }
    var target = control.playerKey !== undefined && control.playerKey !== null ?
      findPlayer(control.playerKey) : pick();
    if (!target) {
      emit();
      return;
    }
    used.add(target);
    operationError = '';
    try {
      await act(target, control);
    } catch (error) {
      var name = error && error.name;
      if (number === operation && name !== 'AbortError') {
        operationError = name === 'NotAllowedError' ? BLOCKED_ERROR : FAILED_ERROR;
      }
    }
    emit();
  }

  var poll = setInterval(schedule, POLL_INTERVAL_MS);

  MEDIA_EVENTS.forEach(function (name) {
    document.addEventListener(name, onMediaEvent, true);
  });
  document.addEventListener('pointerdown', onIntent, true);
  document.addEventListener('keydown', onIntent, true);
  new MutationObserver(schedule).observe(document, { childList: true, subtree: true });
  window.addEventListener('__veleta_media_control', onControl);
  // Stops the polling and a pending report. `pending` is left set on purpose:
  // with a report pending, scheduling stays idle until a command reports.
  window.addEventListener('pagehide', function () {
    clearInterval(poll);
    clearTimeout(pending);
  }, { once: true });
  schedule();
})
