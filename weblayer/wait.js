// The browser layer's wait: the one queue of events, the one wait that blocks the program, its end.
//
// The C++ half (web_backend.cpp) calls these through emscripten's JS library. Events wait in one
// queue until GetMessageA takes them; the one wait that blocks the program (weblayer_wait) unwinds
// its stack to the browser (ASYNCIFY) until a setTimeout, or a new event, winds it back. The
// page's input (input.js) and its screen (screen.js) are the layer's other two parts; the page
// hands all three the elements they use, as Module.elements, and the layer looks up none itself.
mergeInto(LibraryManager.library, {
  $WebLayer__deps: ['$runtimeKeepalivePush', 'malloc', '$WebLayerInput', '$WebLayerScreen',
                    '$WebLayerEvents', '$WebLayerPads'],
  $WebLayer__postset: 'WebLayer.listen();',
  $WebLayer: {
    queue: [],
    timeout: null,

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

    // The program's end: what contexts still hold reaches the canvas, so the picture that stays
    // is the last one drawn, and the page shows the end. Throwing 'unwind' leaves the program's
    // stack where it stands; emscripten and wake() both take it as a deliberate stop.
    end: function(code) {
      if (!WebLayer.ended) {
        WebLayer.ended = true;
        Module['_weblayer_present_held']();
        if (Module['onEnd']) Module['onEnd'](code);
        WebLayerPads.pollAfterEnd();
      }
      throw 'unwind';
    },
    ended: false,

    listen: function() {
      if (typeof window === 'undefined') return;
      // The program lives on in its wait after main has returned to the browser: the runtime must
      // not take main's return for the program's end (newer emscripten would stop it there).
      runtimeKeepalivePush();
      var elements = Module['elements'] || {};
      WebLayerInput.listen(elements);
      WebLayerScreen.listen(elements);
      WebLayerPads.listen();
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
});
