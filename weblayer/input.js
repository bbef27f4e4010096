// The browser layer's input: keys by what they mean in the layout, the touch controls' holds,
// and the page's hiding and showing, all queued for the program (wait.js).
mergeInto(LibraryManager.library, {
  $WebLayerInput__deps: ['$WebLayer', '$WebLayerEvents', '$WebLayerEventFlags', '$WebLayerKeys'],
  $WebLayerInput: {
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
      if (f) return WebLayerKeys.F1 + Number(f[1]) - 1;
      // Every other key the C++ names (weblayer/page_events.h).
      return WebLayerKeys.named[key] || 0;
    },

    onKey: function(kind, event) {
      // Space on a focused button presses it, as on any page; on the game it would scroll.
      var pressing = event.key === ' ' && event.target instanceof HTMLButtonElement;
      if (WebLayerInput.scrollKeys.indexOf(event.key) >= 0 && !event.ctrlKey && !event.metaKey &&
          !pressing) {
        event.preventDefault();
      }
      var extended = WebLayerInput.extendedKeys.indexOf(event.key) >= 0 && event.location === 0;
      WebLayerInput.key(kind, WebLayerInput.virtualKey(event), event.repeat, event.altKey,
                        extended, event.timeStamp);
    },

    // The one key path, for the keyboard, the touch controls and the pads alike. timeStamp is when the
    // input came, which the test pages' probe (weblayer/testing) times keys from.
    key: function(kind, virtualKey, repeat, alt, extended, timeStamp) {
      var flags = 0;
      if (repeat) flags |= WebLayerEventFlags.Repeat;
      if (alt) flags |= WebLayerEventFlags.Alt;
      if (extended) flags |= WebLayerEventFlags.Extended;
      WebLayer.push(kind, virtualKey, flags);
    },

    // The touch controls (buttons with a data-key, which the page hands the layer) hold their
    // arrow as a held key does, from pointerdown until the pointer lets go or is lost, or the
    // page hides. Each pointer holds its own control; the program's held arrows (web_pads.cpp)
    // make the key-down, the repeats and the key-up, for the touch controls and the pads alike.
    held: {},
    nextHold: 1,  // numbers the holds, for the program: a pointer's own id may be any number

    press: function(button, event) {
      // A mouse presses with its main button only; a finger or a pen with any contact.
      if (WebLayerInput.held[event.pointerId] ||
          (event.pointerType === 'mouse' && event.button !== 0)) {
        return;
      }
      event.preventDefault();
      try {
        button.setPointerCapture(event.pointerId);
      } catch (e) {
        // A pointer that is already gone cannot be captured; its up still comes.
      }
      var virtualKey = WebLayerKeys.named[button.dataset.key];
      var hold = WebLayerInput.nextHold;
      WebLayerInput.nextHold = hold % 0xffff + 1;
      WebLayerInput.held[event.pointerId] = {button: button, hold: hold};
      button.classList.add('held');
      WebLayer.push(WebLayerEvents.TouchHold, hold, virtualKey);
    },

    release: function(pointerId) {
      var held = WebLayerInput.held[pointerId];
      if (!held) return;
      delete WebLayerInput.held[pointerId];
      held.button.classList.remove('held');
      WebLayer.push(WebLayerEvents.TouchHold, held.hold, 0);
    },

    releaseAll: function() {
      Object.keys(WebLayerInput.held).forEach(function(id) {
        WebLayerInput.release(Number(id));
      });
    },

    listenControl: function(button) {
      button.addEventListener('pointerdown', function(e) { WebLayerInput.press(button, e); });
      ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function(name) {
        button.addEventListener(name, function(e) { WebLayerInput.release(e.pointerId); });
      });
      // No long-press menu. A click from a pointer did its work at pointerdown; one from the
      // keyboard or a screen reader (detail 0: no pointer) is a press and a release.
      button.addEventListener('contextmenu', function(e) { e.preventDefault(); });
      button.addEventListener('click', function(e) {
        if (e.detail !== 0) return;
        var virtualKey = WebLayerKeys.named[button.dataset.key];
        WebLayerInput.key(WebLayerEvents.KeyDown, virtualKey, false, false, true, e.timeStamp);
        WebLayerInput.key(WebLayerEvents.KeyUp, virtualKey, false, false, true, performance.now());
      });
    },

    // elements.controls: the touch controls; elements.stage: where the picture stands, which
    // has no long-press menu either.
    listen: function(elements) {
      window.addEventListener('keydown', function(e) {
        WebLayerInput.onKey(WebLayerEvents.KeyDown, e);
      });
      window.addEventListener('keyup', function(e) {
        WebLayerInput.onKey(WebLayerEvents.KeyUp, e);
      });
      (elements.controls || []).forEach(WebLayerInput.listenControl);
      if (elements.stage) {
        elements.stage.addEventListener('contextmenu', function(e) { e.preventDefault(); });
      }
      document.addEventListener('visibilitychange', function() {
        if (document.hidden) WebLayerInput.releaseAll();
        WebLayer.push(document.hidden ? WebLayerEvents.Hidden : WebLayerEvents.Shown, 0, 0);
      });
    },
  },
});
