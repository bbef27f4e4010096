// The browser layer's game pads: the Gamepad API in the standard mapping, read once a tick of the
// layer while a pad is connected, each reading queued for the program (wait.js), whose held
// arrows (web_pads.cpp) make the keys.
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
    connected: 0,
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
      // A pad acts while the page has the focus, as keys do.
      if (!document.hidden && document.hasFocus()) {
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

    // Every connected pad, once; the number connected.
    readAll: function() {
      if (WebLayerPads.connected === 0) return 0;
      var pads = navigator.getGamepads();
      for (var i = 0; i < pads.length; i++) WebLayerPads.read(pads[i]);
      return WebLayerPads.connected;
    },

    // Once the program has ended, only the page's buttons are left for a pad to press: the page
    // reads the pads itself, at its frames, while one is connected.
    pollAfterEnd: function() {
      if (WebLayerPads.polling || !WebLayer.ended || WebLayerPads.connected === 0) return;
      WebLayerPads.polling = true;
      requestAnimationFrame(function frame() {
        WebLayerPads.polling = false;
        WebLayerPads.readAll();
        WebLayerPads.pollAfterEnd();
      });
    },

    listen: function() {
      if (typeof navigator === 'undefined' || !navigator.getGamepads) return;
      window.addEventListener('gamepadconnected', function(e) {
        WebLayerPads.connected++;
        // A browser tells of a pad at its first press: that press is read now, so that it acts.
        WebLayerPads.read(e.gamepad);
        WebLayerPads.pollAfterEnd();
      });
      window.addEventListener('gamepaddisconnected', function(e) {
        WebLayerPads.connected = Math.max(0, WebLayerPads.connected - 1);
        delete WebLayerPads.last[e.gamepad.index];
        delete WebLayerPads.pressed[e.gamepad.index];
        delete WebLayerPads.swallowed[e.gamepad.index];
        WebLayer.push(WebLayerEvents.PadGone, e.gamepad.index, 0);
      });
    },
  },

  // Called by web_pads.cpp once a tick while a pad is connected: reads them all; how many are.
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
