// The page's side of the browser layer: the canvas, key and visibility events, the wait, the box.
//
// The C++ half (web_backend.cpp) calls these through emscripten's JS library. Events wait in one queue
// until GetMessageA takes them; the one wait that blocks the program (weblayer_wait) unwinds
// its stack to the browser (ASYNCIFY) until a setTimeout, or a new event, winds it back.
mergeInto(LibraryManager.library, {
  $WebLayer__deps: ['$runtimeKeepalivePush', 'malloc'],
  $WebLayer__postset: 'WebLayer.listen();',
  $WebLayer: {
    // Kinds of queued events; web_backend.cpp knows them by the same numbers.
    KeyDown: 1,
    KeyUp: 2,
    Hidden: 3,
    Shown: 4,
    BoxDismissed: 5,
    queue: [],
    timeout: null,
    image: null,
    imageAt: 0,
    size: null,
    context: null,
    pictured: false,

    // Virtual-key codes by KeyboardEvent.key for keys that are not a letter, digit or F-key.
    namedKeys: {
      'ArrowLeft': 0x25, 'ArrowUp': 0x26, 'ArrowRight': 0x27, 'ArrowDown': 0x28,
      'Backspace': 0x08, 'Tab': 0x09, 'Clear': 0x0C, 'Enter': 0x0D, 'Shift': 0x10,
      'Control': 0x11, 'Alt': 0x12, 'Pause': 0x13, 'CapsLock': 0x14, 'Escape': 0x1B, ' ': 0x20,
      'PageUp': 0x21, 'PageDown': 0x22, 'End': 0x23, 'Home': 0x24, 'Insert': 0x2D,
      'Delete': 0x2E, 'NumLock': 0x90, 'ScrollLock': 0x91,
    },
    // Keys whose default action would scroll the page.
    scrollKeys: ['ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown', ' ', 'PageUp', 'PageDown',
                 'Home', 'End'],
    // Grey navigation keys, which Windows marks as extended; the keypad's do not count.
    extendedKeys: ['ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown', 'PageUp', 'PageDown',
                   'Home', 'End', 'Insert', 'Delete'],

    // The Windows virtual-key code of a key, by what the key means in the layout; 0 for none.
    virtualKey: function(event) {
      var key = event.key;
      if (key.length === 1) {
        var upper = key.toUpperCase();
        if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) {
          return upper.charCodeAt(0);
        }
      }
      var f = /^F([1-9]|1[0-2])$/.exec(key);
      if (f) return 0x70 + Number(f[1]) - 1;
      return WebLayer.namedKeys[key] || 0;
    },

    push: function(kind, a, b) {
      WebLayer.queue.push([kind, a, b]);
      WebLayer.wake(1);
    },

    // The wait. ASYNCIFY's instrumentation lets the program's stack unwind to main's caller and
    // be wound back up; the layer drives it itself, with one store for the stack kept for good,
    // rather than through emscripten's general sleep, which at every wait allocates a store and
    // makes closures: at a hundred waits a second that was most of what an idle tick cost.
    StackBytes: 4096,
    stack: 0,
    waiting: false,  // the program is suspended in its wait
    unwinding: false,  // its stack unwinds, or has unwound, and the unwinding is not yet stopped
    rewinding: false,  // its stack is being wound back up to the wait
    woken: 0,  // what the wait returns: 1 for an event, 0 for its time up

    suspend: function(timeoutMs) {
      // The first wait, the one that makes the store, unwinds to the runtime's call of main,
      // which knows nothing of it: its unwinding is stopped once that call has returned. Every
      // later one comes while wake() runs the program, and unwinds to it.
      var first = WebLayer.stack === 0;
      if (first) WebLayer.stack = _malloc(8 + WebLayer.StackBytes);
      var stack = WebLayer.stack;
      // The store's header: where the saved stack goes, and where the store ends.
      HEAP32[stack >> 2] = stack + 8;
      HEAP32[(stack >> 2) + 1] = stack + 8 + WebLayer.StackBytes;
      _asyncify_start_unwind(stack);
      WebLayer.unwinding = true;
      WebLayer.waiting = true;
      if (timeoutMs >= 0) WebLayer.timeout = setTimeout(WebLayer.timedOut, timeoutMs);
      if (first) queueMicrotask(WebLayer.stopUnwinding);
    },

    stopUnwinding: function() {
      if (!WebLayer.unwinding) return;
      WebLayer.unwinding = false;
      _asyncify_stop_unwind();
    },

    // Resumes the program if it waits: winds its stack back up to the wait, which returns value,
    // and runs it to its next wait. Its end (exit) surfaces here as ExitStatus or 'unwind', which
    // the page has already shown: nothing is left to run.
    wake: function(value) {
      if (!WebLayer.waiting || ABORT) return;
      WebLayer.waiting = false;
      if (WebLayer.timeout !== null) clearTimeout(WebLayer.timeout);
      WebLayer.timeout = null;
      WebLayer.stopUnwinding();
      WebLayer.woken = value;
      WebLayer.rewinding = true;
      _asyncify_start_rewind(WebLayer.stack);
      try {
        _main(0, 0);  // its arguments count for nothing: the stack is wound back as it was
      } catch (e) {
        if (!(e instanceof ExitStatus) && e !== 'unwind') throw e;
      }
      WebLayer.stopUnwinding();
    },

    // The wait's time is up: made once, not at each wait.
    timedOut: function() {
      WebLayer.wake(0);
    },

    onKey: function(kind, event) {
      if (WebLayer.scrollKeys.indexOf(event.key) >= 0 && !event.ctrlKey && !event.metaKey) {
        event.preventDefault();
      }
      var extended = WebLayer.extendedKeys.indexOf(event.key) >= 0 && event.location === 0;
      WebLayer.key(kind, WebLayer.virtualKey(event), event.repeat, event.altKey, extended,
                   event.timeStamp);
    },

    // The one key path, for the keyboard and the touch controls alike. timeStamp is when the
    // input came, which the test pages' probe (weblayer/testing) times keys from.
    key: function(kind, virtualKey, repeat, alt, extended, timeStamp) {
      var flags = 0;
      if (repeat) flags |= 1;
      if (alt) flags |= 2;
      if (extended) flags |= 4;
      WebLayer.push(kind, virtualKey, flags);
    },

    // The touch controls (any button with a data-key) press their arrow as a held key does:
    // down at once, repeated after RepeatDelay and then every RepeatPeriod with the repeat bit,
    // up when the pointer lets go or is lost, or the page hides. Each pointer holds its own
    // control; only the last one pressed repeats, as with two held keys.
    RepeatDelay: 500,
    RepeatPeriod: 33,
    held: {},
    repeating: null,
    repeatTimer: null,
    repeatDue: 0,

    press: function(button, event) {
      // A mouse presses with its main button only; a finger or a pen with any contact.
      if (WebLayer.held[event.pointerId] || (event.pointerType === 'mouse' && event.button !== 0)) {
        return;
      }
      event.preventDefault();
      try {
        button.setPointerCapture(event.pointerId);
      } catch (e) {
        // A pointer that is already gone cannot be captured; its up still comes.
      }
      var virtualKey = WebLayer.namedKeys[button.dataset.key];
      WebLayer.held[event.pointerId] = {button: button, virtualKey: virtualKey};
      button.classList.add('held');
      WebLayer.key(WebLayer.KeyDown, virtualKey, false, false, true, event.timeStamp);
      WebLayer.repeating = event.pointerId;
      WebLayer.repeatDue = performance.now() + WebLayer.RepeatDelay;
      WebLayer.armRepeat();
    },

    armRepeat: function() {
      if (WebLayer.repeatTimer !== null) clearTimeout(WebLayer.repeatTimer);
      WebLayer.repeatTimer = setTimeout(function() {
        WebLayer.repeatTimer = null;
        var hold = WebLayer.held[WebLayer.repeating];
        if (!hold) return;
        WebLayer.key(WebLayer.KeyDown, hold.virtualKey, true, false, true, performance.now());
        // The next one from this one's due time, so that late timers do not slow the pace.
        WebLayer.repeatDue = Math.max(WebLayer.repeatDue + WebLayer.RepeatPeriod,
                                      performance.now() + 1);
        WebLayer.armRepeat();
      }, Math.max(0, WebLayer.repeatDue - performance.now()));
    },

    release: function(pointerId) {
      var hold = WebLayer.held[pointerId];
      if (!hold) return;
      delete WebLayer.held[pointerId];
      hold.button.classList.remove('held');
      if (WebLayer.repeating === pointerId) {
        WebLayer.repeating = null;
        if (WebLayer.repeatTimer !== null) clearTimeout(WebLayer.repeatTimer);
        WebLayer.repeatTimer = null;
      }
      WebLayer.key(WebLayer.KeyUp, hold.virtualKey, false, false, true, performance.now());
    },

    releaseAll: function() {
      Object.keys(WebLayer.held).forEach(function(id) { WebLayer.release(Number(id)); });
    },

    listenControls: function() {
      var buttons = document.querySelectorAll('button[data-key]');
      Array.prototype.forEach.call(buttons, function(button) {
        button.addEventListener('pointerdown', function(e) { WebLayer.press(button, e); });
        ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function(name) {
          button.addEventListener(name, function(e) { WebLayer.release(e.pointerId); });
        });
        // No long-press menu. A click from a pointer did its work at pointerdown; one from the
        // keyboard or a screen reader (detail 0: no pointer) is a press and a release.
        button.addEventListener('contextmenu', function(e) { e.preventDefault(); });
        button.addEventListener('click', function(e) {
          if (e.detail !== 0) return;
          var virtualKey = WebLayer.namedKeys[button.dataset.key];
          WebLayer.key(WebLayer.KeyDown, virtualKey, false, false, true, e.timeStamp);
          WebLayer.key(WebLayer.KeyUp, virtualKey, false, false, true, performance.now());
        });
      });
      var stage = document.getElementById('stage');
      if (stage) stage.addEventListener('contextmenu', function(e) { e.preventDefault(); });
    },

    // The program's end: what contexts still hold reaches the canvas, so the picture that stays
    // is the last one drawn, and the page shows the end. Throwing 'unwind' leaves the program's
    // stack where it stands; emscripten and wake() both take it as a deliberate stop.
    end: function(code) {
      if (!WebLayer.ended) {
        WebLayer.ended = true;
        Module['_weblayer_present_held']();
        if (Module['onEnd']) Module['onEnd'](code);
      }
      throw 'unwind';
    },
    ended: false,

    // The fit: the largest whole number of device pixels a game pixel, scale, at which the
    // picture fits the viewport beside the rest of the page (the controls, status line and New
    // game, whose place the page keeps). The page's canvas is sized in CSS pixels to scale
    // device pixels a game pixel, and its backing store follows the device pixels the browser
    // gives its box (ResizeObserver's device-pixel-content-box): the picture is then drawn
    // into it k x k, and nothing resamples it.
    canvas: null,
    scale: 1,
    resolution: null,
    fit: function() {
      var canvas = WebLayer.canvas;
      var size = WebLayer.size;
      var ratio = window.devicePixelRatio || 1;
      var viewport = document.documentElement;
      var roomWidth = viewport.clientWidth;
      var roomHeight = viewport.clientHeight;
      var main = canvas.closest('main');
      var side = document.getElementById('side');
      if (main) {
        var style = getComputedStyle(main);
        roomWidth -= parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
        roomHeight -= parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
        if (side) {
          var box = side.getBoundingClientRect();
          if (style.flexDirection === 'row') {
            roomWidth -= box.width + parseFloat(style.columnGap);
          } else {
            roomHeight -= box.height + parseFloat(style.rowGap);
          }
        }
      }
      var most = Math.min(roomWidth * ratio / size[0], roomHeight * ratio / size[1]);
      var scale = Math.floor(most);
      if (scale >= 1) {
        canvas.classList.remove('shrunk');
        canvas.style.width = (size[0] * scale / ratio) + 'px';
        canvas.style.height = (size[1] * scale / ratio) + 'px';
      } else {
        // A viewport with no room for even one device pixel a game pixel (a phone of device
        // pixel ratio 1): the browser scales the picture down, smoothly, as the one exception.
        scale = 1;
        canvas.classList.add('shrunk');
        canvas.style.width = (size[0] * Math.max(most, 0.1) / ratio) + 'px';
        canvas.style.height = (size[1] * Math.max(most, 0.1) / ratio) + 'px';
      }
      WebLayer.scale = scale;
      canvas.dataset.scale = String(scale);
      // Where the browser has no device-pixel-content-box, the CSS size at the ratio, rounded.
      // Where it has, the observer gives the store its size; until it first reports, which some
      // browsers do only after the first present, the store is the picture's size at the fit,
      // which needs no layout: the picture is never put on a canvas that is not ready for it.
      if (!WebLayer.devicePixelBoxes) {
        var rect = canvas.getBoundingClientRect();
        WebLayer.store(Math.round(rect.width * ratio), Math.round(rect.height * ratio));
      } else if (WebLayer.screen === null) {
        WebLayer.store(size[0] * scale, size[1] * scale);
      }
    },

    // Sets the page's canvas's backing store to the width x height device pixels of its box and
    // draws it all. A box short of the picture at the fit (a browser that rounds its size down,
    // or has no device-pixel-content-box) still gets all of it, which the browser then scales a
    // little, rather than a picture cut short.
    store: function(width, height) {
      var canvas = WebLayer.canvas;
      var size = WebLayer.size;
      if (canvas.classList.contains('shrunk')) {
        width = size[0];
        height = size[1];
      }
      width = Math.max(width, size[0] * WebLayer.scale);
      height = Math.max(height, size[1] * WebLayer.scale);
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      WebLayer.screen = canvas.getContext('2d', {alpha: false});
      // Device pixels beyond the picture, should the browser round the box up, are the page's.
      WebLayer.screen.fillStyle = getComputedStyle(document.documentElement).backgroundColor;
      WebLayer.screen.fillRect(0, 0, width, height);
      WebLayer.show(0, 0, size[0], size[1]);
    },
    screen: null,
    devicePixelBoxes: false,

    // Puts the box x, y, w, h of the client area on the page's canvas, each pixel scale x scale:
    // at 1 straight from the pixels, above it through the game's own canvas, copied unsmoothed.
    show: function(x, y, w, h) {
      var screen = WebLayer.screen;
      var image = WebLayer.pixels();
      if (screen === null || image === null) return;
      var k = WebLayer.scale;
      if (k === 1) {
        screen.putImageData(image, 0, 0, x, y, w, h);
        return;
      }
      var source = WebLayer.source();
      source.putImageData(image, 0, 0, x, y, w, h);
      screen.imageSmoothingEnabled = false;
      screen.drawImage(source.canvas, x, y, w, h, x * k, y * k, w * k, h * k);
    },

    // The canvas off the page that a box passes through on its way to a fit above 1, made when
    // first needed: at 1 there is none, and a page that starts there makes none.
    source: function() {
      if (WebLayer.context === null) {
        var canvas = document.createElement('canvas');
        canvas.width = WebLayer.size[0];
        canvas.height = WebLayer.size[1];
        WebLayer.context = canvas.getContext('2d', {alpha: false});
      }
      return WebLayer.context;
    },

    // The client area's RGBA pixels as one ImageData over the wasm memory, made again should the
    // memory ever be replaced; null before the first present.
    pixels: function() {
      if (WebLayer.imageAt === 0) return null;
      if (WebLayer.image === null || WebLayer.image.data.buffer !== HEAPU8.buffer) {
        var size = WebLayer.size;
        var bytes = new Uint8ClampedArray(HEAPU8.buffer, WebLayer.imageAt, size[0] * size[1] * 4);
        WebLayer.image = new ImageData(bytes, size[0], size[1]);
      }
      return WebLayer.image;
    },

    // The fit is made again when the viewport changes size or orientation, and when the device
    // pixel ratio changes (zoom, another monitor); the backing store follows the canvas's box.
    watchFit: function() {
      var canvas = WebLayer.canvas;
      window.addEventListener('resize', WebLayer.fit);
      WebLayer.watchRatio();
      if (typeof ResizeObserver !== 'function') return;
      var observer = new ResizeObserver(function(entries) {
        var entry = entries[entries.length - 1];
        if (entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0]) {
          WebLayer.store(entry.devicePixelContentBoxSize[0].inlineSize,
                         entry.devicePixelContentBoxSize[0].blockSize);
        } else {
          var ratio = window.devicePixelRatio || 1;
          WebLayer.store(Math.round(entry.contentRect.width * ratio),
                         Math.round(entry.contentRect.height * ratio));
        }
      });
      try {
        observer.observe(canvas, {box: 'device-pixel-content-box'});
        WebLayer.devicePixelBoxes = true;
      } catch (e) {
        observer.observe(canvas);
      }
    },

    watchRatio: function() {
      var ratio = window.devicePixelRatio || 1;
      var query = window.matchMedia('(resolution: ' + ratio + 'dppx)');
      var changed = function() {
        query.removeEventListener('change', changed);
        WebLayer.fit();
        WebLayer.watchRatio();
      };
      query.addEventListener('change', changed);
    },

    listen: function() {
      if (typeof window === 'undefined') return;
      // The program lives on in its wait after main has returned to the browser: the runtime must
      // not take main's return for the program's end (newer emscripten would stop it there).
      runtimeKeepalivePush();
      window.addEventListener('keydown', function(e) { WebLayer.onKey(WebLayer.KeyDown, e); });
      window.addEventListener('keyup', function(e) { WebLayer.onKey(WebLayer.KeyUp, e); });
      WebLayer.listenControls();
      document.addEventListener('visibilitychange', function() {
        if (document.hidden) WebLayer.releaseAll();
        WebLayer.push(document.hidden ? WebLayer.Hidden : WebLayer.Shown, 0, 0);
      });
      var ok = document.getElementById('box-ok');
      if (ok) {
        ok.addEventListener('click', function() { WebLayer.push(WebLayer.BoxDismissed, 0, 0); });
      }
      // The page's word that zeltorin.js has loaded and runs.
      if (Module['onLoaded']) Module['onLoaded']();
    },
  },

  // exit() and the end of main under ASYNCIFY: the page, not a process, hears of the end. (The
  // library's own exit ends nothing that a page can see.)
  exit__deps: ['$WebLayer'],
  exit: function(status) {
    WebLayer.end(status);
  },

  weblayer_wait__deps: ['$WebLayer'],
  weblayer_wait: function(timeoutMs, inProcedure) {
#if ASYNCIFY_IGNORE_INDIRECT
    // The page's program can suspend only in what main reaches by direct calls: a window
    // procedure is reached through a pointer, so a wait there would resume nowhere.
    if (inProcedure) abort('the program waits inside a window procedure, which the page cannot');
#endif
    if (WebLayer.rewinding) {
      // Wound back up to here: the wait is over.
      WebLayer.rewinding = false;
      _asyncify_stop_rewind();
      return WebLayer.woken;
    }
    if (WebLayer.queue.length > 0) return 1;
    WebLayer.suspend(timeoutMs);
    return 0;  // the stack unwinds: nothing reads this
  },

  weblayer_hidden__deps: ['$WebLayer'],
  weblayer_hidden: function() {
    return typeof document !== 'undefined' && document.hidden ? 1 : 0;
  },

  // Takes the oldest event into three ints at event; 0 when none waits.
  weblayer_take_event__deps: ['$WebLayer'],
  weblayer_take_event: function(event) {
    var next = WebLayer.queue.shift();
    if (next === undefined) return 0;
    HEAP32[event >> 2] = next[0];
    HEAP32[(event >> 2) + 1] = next[1];
    HEAP32[(event >> 2) + 2] = next[2];
    return 1;
  },

  weblayer_now: function() {
    return performance.now();
  },

  // Shows the canvas for a client area of width x height. The page's canvas shows it at the fit
  // (fit()), through a canvas of the client area's size off the page where the fit is above 1.
  weblayer_show__deps: ['$WebLayer'],
  weblayer_show: function(width, height, title) {
    var canvas = document.getElementById('window');
    WebLayer.canvas = canvas;
    WebLayer.size = [width, height];
    WebLayer.watchFit();
    document.title = UTF8ToString(title);
    canvas.hidden = false;
    WebLayer.fit();
  },

  // Puts the box x, y, w, h of the client area's RGBA pixels at rgba on the page.
  weblayer_present__deps: ['$WebLayer'],
  weblayer_present: function(rgba, x, y, w, h) {
    if (WebLayer.canvas === null) return;
    if (WebLayer.imageAt !== rgba) {
      WebLayer.imageAt = rgba;
      WebLayer.image = null;
    }
    WebLayer.show(x, y, w, h);
    if (!WebLayer.pictured) {
      WebLayer.pictured = true;
      if (Module['onFirstPicture']) Module['onFirstPicture']();
    }
  },

  weblayer_box_show: function(caption, text) {
    document.getElementById('box-caption').textContent = UTF8ToString(caption);
    document.getElementById('box-text').textContent = UTF8ToString(text);
    document.getElementById('box').hidden = false;
    document.getElementById('box-ok').focus();
  },

  weblayer_box_hide: function() {
    document.getElementById('box').hidden = true;
  },
});
