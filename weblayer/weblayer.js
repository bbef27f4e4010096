// The page's side of the browser layer: the canvas, key and visibility events, the wait, the box.
//
// The C++ half (user.cpp) calls these through emscripten's JS library. Events wait in one queue
// until GetMessageA takes them; the one wait that blocks the program (weblayer_wait) sleeps
// through Asyncify on a setTimeout that a new event cuts short.
mergeInto(LibraryManager.library, {
  $WebLayer__deps: ['$runtimeKeepalivePush'],
  $WebLayer__postset: 'WebLayer.listen();',
  $WebLayer: {
    // Kinds of queued events; user.cpp knows them by the same numbers.
    KeyDown: 1,
    KeyUp: 2,
    Hidden: 3,
    Shown: 4,
    BoxDismissed: 5,
    queue: [],
    wakeUp: null,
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

    // Resumes the program if it waits. Its end (exit) surfaces here as ExitStatus, which the
    // page has already shown: nothing is left to run.
    wake: function(value) {
      if (WebLayer.wakeUp === null) return;
      var wakeUp = WebLayer.wakeUp;
      WebLayer.wakeUp = null;
      if (WebLayer.timeout !== null) clearTimeout(WebLayer.timeout);
      WebLayer.timeout = null;
      try {
        wakeUp(value);
      } catch (e) {
        if (!(e instanceof ExitStatus) && e !== 'unwind') throw e;
      }
    },

    onKey: function(kind, event) {
      if (WebLayer.scrollKeys.indexOf(event.key) >= 0 && !event.ctrlKey && !event.metaKey) {
        event.preventDefault();
      }
      var flags = 0;
      if (event.repeat) flags |= 1;
      if (event.altKey) flags |= 2;
      if (WebLayer.extendedKeys.indexOf(event.key) >= 0 && event.location === 0) flags |= 4;
      WebLayer.push(kind, WebLayer.virtualKey(event), flags);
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

    listen: function() {
      if (typeof window === 'undefined') return;
      // The program lives on in its wait after main has returned to the browser: the runtime must
      // not take main's return for the program's end (newer emscripten would stop it there).
      runtimeKeepalivePush();
      window.addEventListener('keydown', function(e) { WebLayer.onKey(WebLayer.KeyDown, e); });
      window.addEventListener('keyup', function(e) { WebLayer.onKey(WebLayer.KeyUp, e); });
      document.addEventListener('visibilitychange', function() {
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
  weblayer_wait: function(timeoutMs) {
    return Asyncify.handleSleep(function(wakeUp) {
      if (WebLayer.queue.length > 0) {
        wakeUp(1);
        return;
      }
      WebLayer.wakeUp = wakeUp;
      if (timeoutMs >= 0) {
        WebLayer.timeout = setTimeout(function() { WebLayer.wake(0); }, timeoutMs);
      }
    });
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

  // Sizes the canvas to the client area and shows it, whole-number scaled: at a device pixel
  // ratio of 2 every game pixel is 2 x 2 screen pixels, never smoothed.
  weblayer_show__deps: ['$WebLayer'],
  weblayer_show: function(width, height, title) {
    var canvas = document.getElementById('window');
    canvas.width = width;
    canvas.height = height;
    var fit = function() {
      var ratio = window.devicePixelRatio || 1;
      var scale = Math.max(1, Math.floor(ratio));
      canvas.style.width = (width * scale / ratio) + 'px';
      canvas.style.height = (height * scale / ratio) + 'px';
    };
    fit();
    window.addEventListener('resize', fit);
    document.title = UTF8ToString(title);
    canvas.hidden = false;
    WebLayer.context = canvas.getContext('2d', {alpha: false});
    WebLayer.size = [width, height];
  },

  // Puts the box x, y, w, h of the client area's RGBA pixels at rgba on the canvas, through one
  // ImageData over the wasm memory (made again should the memory ever be replaced).
  weblayer_present__deps: ['$WebLayer'],
  weblayer_present: function(rgba, x, y, w, h) {
    var size = WebLayer.size;
    if (WebLayer.context === null) return;
    if (WebLayer.image === null || WebLayer.image.data.buffer !== HEAPU8.buffer ||
        WebLayer.imageAt !== rgba) {
      var bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba, size[0] * size[1] * 4);
      WebLayer.image = new ImageData(bytes, size[0], size[1]);
      WebLayer.imageAt = rgba;
    }
    WebLayer.context.putImageData(WebLayer.image, 0, 0, x, y, w, h);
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
