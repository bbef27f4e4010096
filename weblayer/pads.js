// The browser layer's game pads: the Gamepad API in the standard mapping, read once a tick of the
// layer while a pad is connected, each reading queued for the program (wait.js), whose held
// arrows (web_pads.cpp) make the keys. A pad acts only while the page is shown and has the focus,
// so only then does the page listen for pads: a browser may poll the system's pads for as long as
// a page listens (Chromium does, on a thread of its own some 240 times a second).
mergeInto(LibraryManager.library, {
  $WebLayerPads__deps: ['$WebLayer', '$WebLayerEvents', '$WebLayerPadBits'],
  $WebLayerPads: {
    // The standard mapping's buttons and axes.
    South: 0,
    Start: 9,
    DpadUp: 12,
    DpadDown: 13,
    DpadLeft: 14,
    DpadRight: 15,
    known: {},  // by the pad's index: true for each pad that the page has been told of
    listening: false,  // shown and with the focus: the page listens for pads and reads them
    last: {},  // by the pad's index: the reading queued last, as [a, b]
    pressed: {},  // by the pad's index: whether A or Start was down at the last reading
    swallowed: {},  // by the pad's index: A or Start pressed a button and is still down
    polling: false,  // the page's own poll after the program's end

    pressedAt: function(pad, i) {
      var button = pad.buttons[i];
      return !!button && (button.pressed || button.value > 0.5);
    },

    axis: function(pad, i) {
      var value = pad.axes.length > i ? pad.axes[i] : 0;
      return Math.max(-32767, Math.min(32767, Math.round(value * 32767)));
    },

    // A button of the page that has the focus (New game, the box's OK), not one of the game's
    // touch controls: A or Start presses it, and the game does not see them.
    focusedButton: function() {
      var focused = document.activeElement;
      if (!focused || focused.tagName !== 'BUTTON' || focused.dataset.key) return null;
      return focused.hidden || focused.disabled ? null : focused;
    },

    // Queues what pad holds now, when that differs from what was queued last.
    read: function(pad) {
      if (!pad || pad.mapping !== 'standard') return;
      var P = WebLayerPads;
      var bits = 0, x = 0, y = 0;
      var button = P.focusedButton();
      var aOrStart = P.pressedAt(pad, P.South) || P.pressedAt(pad, P.Start);
      if (button && aOrStart && !P.pressed[pad.index]) {
        // After this call returns: the button's own handler may start a new game, which must not
        // begin inside the program's reading of its pads.
        setTimeout(function() { button.click(); }, 0);
        P.swallowed[pad.index] = true;
      }
      P.pressed[pad.index] = aOrStart;
      // The press that pressed a button is the button's: held on, it does not turn the piece.
      if (!aOrStart) P.swallowed[pad.index] = false;
      // A pad acts while the page is shown and has the focus, as keys do.
      if (P.listening) {
        if (P.pressedAt(pad, P.DpadLeft)) bits |= WebLayerPadBits.Left;
        if (P.pressedAt(pad, P.DpadRight)) bits |= WebLayerPadBits.Right;
        if (P.pressedAt(pad, P.DpadUp)) bits |= WebLayerPadBits.Up;
        if (P.pressedAt(pad, P.DpadDown)) bits |= WebLayerPadBits.Down;
        if (!button && !P.swallowed[pad.index] && P.pressedAt(pad, P.South)) bits |= WebLayerPadBits.South;
        x = P.axis(pad, 0);
        y = P.axis(pad, 1);
      }
      var a = pad.index | (bits << 8), b = (x & 0xffff) | (y << 16);
      var last = P.last[pad.index];
      if (last && last[0] === a && last[1] === b) return;
      P.last[pad.index] = [a, b];
      WebLayer.push(WebLayerEvents.PadReading, a, b);
    },

    // The number of pads to read at a tick: none while the page does not listen.
    count: function() {
      return WebLayerPads.listening ? Object.keys(WebLayerPads.known).length : 0;
    },

    // Every connected pad, once; the number to read at the next tick.
    readAll: function() {
      if (WebLayerPads.count() === 0) return 0;
      var pads = navigator.getGamepads();
      for (var i = 0; i < pads.length; i++) WebLayerPads.read(pads[i]);
      return WebLayerPads.count();
    },

    // Once the program has ended, only the page's buttons are left for a pad to press: the page
    // reads the pads itself, at its frames, while one is connected.
    pollAfterEnd: function() {
      if (WebLayerPads.polling || !WebLayer.ended || WebLayerPads.count() === 0) return;
      WebLayerPads.polling = true;
      requestAnimationFrame(function frame() {
        WebLayerPads.polling = false;
        WebLayerPads.readAll();
        WebLayerPads.pollAfterEnd();
      });
    },

    connected: function(e) {
      WebLayerPads.known[e.gamepad.index] = true;
      // A browser tells of a pad at its first press: that press is read now, so that it acts.
      WebLayerPads.read(e.gamepad);
      WebLayerPads.pollAfterEnd();
    },

    disconnected: function(e) {
      var P = WebLayerPads, index = e.gamepad.index;
      delete P.known[index];
      delete P.last[index];
      delete P.pressed[index];
      delete P.swallowed[index];
      WebLayer.push(WebLayerEvents.PadGone, index, 0);
    },

    // Queues a reading of pad index with nothing held, unless that was the last one queued.
    rest: function(index) {
      var last = WebLayerPads.last[index];
      if (last && last[0] === index && last[1] === 0) return;
      WebLayerPads.last[index] = [index, 0];
      WebLayer.push(WebLayerEvents.PadReading, index, 0);
    },

    // Listens for pads while the page is shown and has the focus, and only then. Losing either
    // lets go of what each pad held. Regaining both, one reading of the pads picks up those that
    // came or were pressed meanwhile, and those known before, held or not: each one's reading is
    // queued, so that the program reads the pads again at its ticks.
    update: function(e) {
      var P = WebLayerPads;
      if (e && e.type !== 'visibilitychange' && e.target !== window) return;  // an element's
      // A focus or blur event says itself which way the focus went.
      var focused = e && (e.type === 'focus' || e.type === 'blur') ? e.type === 'focus'
                                                                   : document.hasFocus();
      var wanted = !document.hidden && focused;
      if (wanted === P.listening) return;
      P.listening = wanted;
      if (!wanted) {
        window.removeEventListener('gamepadconnected', P.connected);
        window.removeEventListener('gamepaddisconnected', P.disconnected);
        for (var index in P.known) P.rest(Number(index));
        return;
      }
      window.addEventListener('gamepadconnected', P.connected);
      window.addEventListener('gamepaddisconnected', P.disconnected);
      P.last = {};
      var pads = navigator.getGamepads();
      for (var i = 0; i < pads.length; i++) {
        if (pads[i] && pads[i].connected !== false) P.known[pads[i].index] = true;
      }
      // A pad known before that this reading does not show (unplugged meanwhile, or not yet seen
      // again by the browser) stays known until the browser says it is gone.
      for (var i = 0; i < pads.length; i++) P.read(pads[i]);
      for (var index in P.known) {
        if (!P.last[index]) P.rest(Number(index));
      }
      P.pollAfterEnd();
    },

    listen: function() {
      if (typeof navigator === 'undefined' || !navigator.getGamepads) return;
      window.addEventListener('focus', WebLayerPads.update);
      window.addEventListener('blur', WebLayerPads.update);
      document.addEventListener('visibilitychange', WebLayerPads.update);
      WebLayerPads.update();
    },
  },

  // Called by web_pads.cpp once a tick while a pad is connected: reads them all; how many to read
  // at the next tick.
  weblayer_read_pads__deps: ['$WebLayerPads'],
  weblayer_read_pads: function() {
    return WebLayerPads.readAll();
  },

  // Called by web_pads.cpp for each key change of the held arrows (pads and touch controls):
  // into the layer's one key path, as an arrow of its own block (extended).
  weblayer_held_key__deps: ['$WebLayerInput', '$WebLayerEvents'],
  weblayer_held_key: function(up, virtualKey, repeat) {
    WebLayerInput.key(up ? WebLayerEvents.KeyUp : WebLayerEvents.KeyDown, virtualKey, repeat !== 0, false,
                      true, performance.now());
  },
});
