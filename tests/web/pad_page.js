// The pad tests' script, run before the page's own: scripted game pads in place of the browser's
// (navigator.getGamepads and its two events), and, when the page's address asks for them, a
// fixed date (#clock=SECONDS), a page clock that moves only when the test steps it (#stepped), and
// a timer that fails once (#failTimer). No browser here can emulate a pad, so what this checks is
// the page's side only: what the page does with what navigator.getGamepads gives it.
(function() {
  var ButtonCount = 17;  // the standard mapping's
  var pads = [];
  // reads: the calls of navigator.getGamepads; setAt: the page's clock at the last set.
  var control = {reads: 0, setAt: -1};
  window.zeltorinPads = control;

  Object.defineProperty(navigator, 'getGamepads', {
    configurable: true,
    value: function() {
      control.reads++;
      return pads.slice();
    },
  });

  function fire(type, pad) {
    var event = new Event(type);
    Object.defineProperty(event, 'gamepad', {value: pad});
    window.dispatchEvent(event);
  }

  // buttons: the indexes held down; axes: the left stick as [x, y].
  function show(pad, buttons, axes) {
    for (var i = 0; i < ButtonCount; i++) {
      var down = buttons.indexOf(i) >= 0;
      pad.buttons[i] = {pressed: down, touched: down, value: down ? 1 : 0};
    }
    pad.axes = [axes ? axes[0] : 0, axes ? axes[1] : 0, 0, 0];
    pad.timestamp = performance.now();
  }

  // A browser tells of a pad at its first press: the pad comes with buttons already held.
  control.connect = function(index, buttons, axes) {
    var pad = {index: index, id: 'scripted pad ' + index, connected: true, mapping: 'standard',
               buttons: [], axes: []};
    show(pad, buttons || [], axes);
    pads[index] = pad;
    fire('gamepadconnected', pad);
  };
  control.set = function(index, buttons, axes) {
    show(pads[index], buttons || [], axes);
    control.setAt = performance.now();
  };
  control.disconnect = function(index) {
    var pad = pads[index];
    pads[index] = null;
    pad.connected = false;
    fire('gamepaddisconnected', pad);
  };

  var clock = /clock=(\d+)/.exec(location.hash);
  if (clock) {
    var seconds = Number(clock[1]);
    Date.now = function() { return seconds * 1000 + 123; };
  }
  // The page's clock (which the layer's ticks and the pads' repeats follow) stands still but for
  // the test's steps, so that a game goes the same at any pace of the test.
  // step(ticks, milliseconds) moves it on by milliseconds (the game timer's period) at a time,
  // each once the page has handed out a tick since the last, and gives the ticks it will end at.
  if (/stepped/.test(location.hash)) {
    var now = performance.now();
    performance.now = function() { return now; };
    control.step = function(ticks, milliseconds) {
      var stats = window.zeltorinStats;
      var target = stats.ticks + ticks;
      var last = -1;
      (function next() {
        if (stats.ticks >= target) return;
        if (stats.ticks > last) {
          last = stats.ticks;
          now += milliseconds;
        }
        setTimeout(next, 1);
      })();
      return target;
    };
  }
  if (/failTimer/.test(location.hash)) window.zeltorinTest = {failNextSetTimer: true};
})();
