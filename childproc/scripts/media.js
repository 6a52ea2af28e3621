(function (report, toJson) {
  'use strict';

  // Chooses the frame's one audio or video element that matters to the user,
  // reports its state whenever it changes (at most every 500 ms, at once
  // after a command) and carries out the browser's media commands.
  // toJson(value, limit) writes a report; it comes from report-json.js, which
  // the build puts in front of this file.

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
  // The report function's limit, in UTF-16 code units.
  var REPORT_MAX = 5000;

  // Built-ins taken when the script starts, before the page's own scripts
  // run. A page that later redefines a prototype method or a getter cannot
  // change what a state says, hide its picture-in-picture player or its
  // shadow roots, or break the lists the player is chosen from.
  // uncurry(f)(self, a) calls f with this = self and looks nothing up when it
  // does.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var getterOf = function (prototype, name) {
    return uncurry(Object.getOwnPropertyDescriptor(prototype, name).get);
  };
  var MediaElement = HTMLMediaElement;
  var isFiniteNumber = Number.isFinite;
  var defineProperty = Object.defineProperty;
  var sliceText = uncurry(String.prototype.slice);
  var localNameOf = getterOf(Element.prototype, 'localName');
  var weakMapGet = uncurry(WeakMap.prototype.get);
  var weakMapSet = uncurry(WeakMap.prototype.set);
  var weakSetAdd = uncurry(WeakSet.prototype.add);
  var weakSetHas = uncurry(WeakSet.prototype.has);
  var shadowRootOf = getterOf(Element.prototype, 'shadowRoot');
  var documentPictureInPicture = getterOf(Document.prototype, 'pictureInPictureElement');
  var rootPictureInPicture = getterOf(ShadowRoot.prototype, 'pictureInPictureElement');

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
    return node instanceof MediaElement;
  }

  // Adds value to the end of list as an own element, past any push or index
  // setter the page puts on Array.prototype.
  function append(list, value) {
    defineProperty(list, list.length, { __proto__: null, value: value, writable: true, enumerable: true, configurable: true });
  }

  function appendAll(list, items) {
    for (var i = 0; i < items.length; i++) append(list, items[i]);
  }

  // The player in picture-in-picture, or null. For a player inside shadow
  // roots the document names the outermost shadow host; each open root names
  // the next host down, or the player itself. A closed root ends the search,
  // and an element that is no audio or video element is no player.
  function pictureInPicturePlayer() {
    var element = documentPictureInPicture(document);
    while (element && !isMedia(element)) {
      var root = shadowRootOf(element);
      element = root ? rootPictureInPicture(root) : null;
    }
    return element;
  }

  function mediaMetadata() {
    return navigator.mediaSession ? navigator.mediaSession.metadata : null;
  }

  function playerKey(element) {
    var key = weakMapGet(playerKeys, element);
    if (!key) {
      key = playerSession + ':' + (++playerSerial);
      weakMapSet(playerKeys, element, key);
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
          var shadowRoot = shadowRootOf(elements[e]);
          if (shadowRoot) append(roots, shadowRoot);
        }
      }
    }
    var media = [];
    for (var r = 0; r < roots.length; r++) appendAll(media, roots[r].querySelectorAll('audio,video'));
    return media;
  }

  function isPlaying(element) {
    return !element.paused && !element.ended;
  }

  function isAudible(element) {
    if (!isPlaying(element) || element.muted || !(element.volume > 0)) return false;
    if (localNameOf(element) === 'audio') return true;
    var source = element.srcObject;
    if (source && typeof source.getAudioTracks === 'function' && source.getAudioTracks().length > 0) return true;
    var decoded = element.webkitAudioDecodedByteCount;
    if (typeof decoded === 'number') return decoded > 0;
    return element.controls;
  }

  function hasRecentIntent(element) {
    var time = weakMapGet(intents, element);
    return time !== undefined && performance.now() - time < INTENT_WINDOW_MS;
  }

  // Once a player has shown that it matters (picture-in-picture, sound,
  // controls or metadata while playing, or playback the user asked for) it
  // stays eligible for the element's life.
  function isEligible(element) {
    var playing = isPlaying(element);
    if (pictureInPicturePlayer() === element || isAudible(element) ||
        (playing && (element.controls || mediaMetadata())) || (playing && hasRecentIntent(element))) {
      weakSetAdd(used, element);
    }
    return weakSetHas(used, element);
  }

  function isCandidate(element) {
    return element.readyState > 0 || !!element.currentSrc || !!element.srcObject;
  }

  function score(element) {
    return (weakSetHas(used, element) ? 1000 : 0) +
      (isPlaying(element) ? 100 : 0) +
      (isAudible(element) ? 30 : 0) +
      (localNameOf(element) === 'video' ? 10 : 0) +
      Math.min(element.clientWidth * element.clientHeight / 100000, 5);
  }

  function pick() {
    var media = mediaElements();
    var candidates = [];
    for (var i = 0; i < media.length; i++) {
      if (isCandidate(media[i])) append(candidates, media[i]);
    }
    for (var e = 0; e < candidates.length; e++) isEligible(candidates[e]);
    var pictureInPicture = pictureInPicturePlayer();
    if (pictureInPicture) return pictureInPicture;
    var best = null;
    var bestScore = -1;
    for (var c = 0; c < candidates.length; c++) {
      var value = score(candidates[c]);
      if (value > bestScore) {
        best = candidates[c];
        bestScore = value;
      }
    }
    return best;
  }

  function finiteOrZero(value) {
    return isFiniteNumber(value) ? value : 0;
  }

  function describe(element) {
    var metadata = mediaMetadata();
    var duration = element.duration;
    var video = localNameOf(element) === 'video';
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
      pip: pictureInPicturePlayer() === element,
      canPip: video && document.pictureInPictureEnabled === true && !element.disablePictureInPicture,
      elementMuted: element.muted,
      volume: element.volume,
      rate: element.playbackRate,
      currentTime: finiteOrZero(element.currentTime),
      duration: finiteOrZero(duration),
      live: duration === Infinity,
      canSeek: (isFiniteNumber(duration) && duration > 0) || element.seekable.length > 0,
      title: sliceText((metadata && metadata.title) || document.title, 0, TITLE_MAX),
      artist: sliceText((metadata && metadata.artist) || '', 0, ARTIST_MAX),
      error: operationError
    };
  }

  // Reports the state now. A report that was pending is cancelled, so that
  // a command's report and the throttled ones stay one chain of timers.
  function emit() {
    clearTimeout(pending);
    pending = 0;
    var player = pick();
    var text = toJson(player ? describe(player) : { hasMedia: false }, REPORT_MAX);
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
    if (isMedia(event.target) && hasRecentIntent(event.target)) weakSetAdd(used, event.target);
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
        weakMapSet(intents, element, performance.now());
        if (node === element) weakSetAdd(used, element);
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
    var pictureInPicture = pictureInPicturePlayer();
    if (pictureInPicture) append(players, pictureInPicture);
    for (var i = 0; i < players.length; i++) {
      if (weakMapGet(playerKeys, players[i]) === key) return players[i];
    }
    return null;
  }

  function seek(element, amount) {
    var low;
    var high;
    var duration = element.duration;
    var ranges = element.seekable;
    if (isFiniteNumber(duration) && duration > 0) {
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

  function isCommand(command) {
    for (var i = 0; i < COMMANDS.length; i++) {
      if (COMMANDS[i] === command) return true;
    }
    return false;
  }

  async function onControl(event) {
    var control = event.detail;
    if (!control || typeof control !== 'object' || !isCommand(control.command)) return;
    var number = ++operation;
    if (control.command === 'pauseAll') {
      var media = mediaElements();
      for (var i = 0; i < media.length; i++) media[i].pause();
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
    weakSetAdd(used, target);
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
