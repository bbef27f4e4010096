// The test pages' side of the probe (probe.cpp): the figures that tests and benchmarks read as
// window.zeltorinStats, and the switch window.zeltorinTest.failNextSetTimer. Linked by the test
// pages and the benchmarks' page only; the game's page holds none of it.
mergeInto(LibraryManager.library, {
  $WebLayerTesting__deps: ['$WebLayer', '$WebLayerInput', '$WebLayerEvents',
                           '$WebLayerEventFlags'],
  $WebLayerTesting__postset: 'WebLayerTesting.listen();',
  $WebLayerTesting: {
    // Ticks handed out, presents, and for each key that drew, the time to its present from the
    // key's event and from the moment the layer had it; the keys queued (downs without and with
    // the repeat bit, ups) and the last down and up, as [virtual key, flags]; and every key queued,
    // as [up, virtual key, flags, the page's clock, the ticks handed out by then, the page's clock
    // at each tick since the key before (the last RecentTicks of them)].
    stats: {ticks: 0, presents: 0, firstPresent: -1, keyTimes: [], handlerTimes: [], pendingKey: -1,
            keyHandled: -1, keyDowns: 0, keyRepeats: 0, keyUps: 0, lastKeyDown: null,
            lastKeyUp: null, keyLog: []},
    RecentTicks: 8,
    recentTicks: [],

    listen: function() {
      if (typeof window === 'undefined') return;
      window.zeltorinStats = WebLayerTesting.stats;
      // Every key, from the keyboard or the touch controls, goes through the layer's one key
      // path: the probe counts it there, before the layer runs the program up to its present.
      var key = WebLayerInput.key;
      WebLayerInput.key = function(kind, virtualKey, repeat, alt, extended, timeStamp) {
        var stats = WebLayerTesting.stats;
        var flags = (repeat ? WebLayerEventFlags.Repeat : 0) | (alt ? WebLayerEventFlags.Alt : 0) |
                    (extended ? WebLayerEventFlags.Extended : 0);
        if (kind === WebLayerEvents.KeyDown) {
          stats.pendingKey = timeStamp;
          stats.keyHandled = performance.now();
          if (repeat) stats.keyRepeats++; else stats.keyDowns++;
          stats.lastKeyDown = [virtualKey, flags];
        } else {
          stats.keyUps++;
          stats.lastKeyUp = [virtualKey, flags];
        }
        stats.keyLog.push([kind === WebLayerEvents.KeyDown ? 0 : 1, virtualKey, flags,
                           performance.now(), stats.ticks, WebLayerTesting.recentTicks]);
        WebLayerTesting.recentTicks = [];
        key(kind, virtualKey, repeat, alt, extended, timeStamp);
      };
    },
  },

  weblayer_testing_event__deps: ['$WebLayerTesting', '$WebLayerProbeEvents'],
  weblayer_testing_event: function(event) {
    var stats = WebLayerTesting.stats;
    if (event === WebLayerProbeEvents.Tick) {
      stats.ticks++;
      var recent = WebLayerTesting.recentTicks;
      recent.push(performance.now());
      if (recent.length > WebLayerTesting.RecentTicks) recent.shift();
    } else if (event === WebLayerProbeEvents.Present) {
      var now = performance.now();
      stats.presents++;
      if (stats.firstPresent < 0) stats.firstPresent = now;
      if (stats.pendingKey >= 0) {
        stats.keyTimes.push(now - stats.pendingKey);
        stats.handlerTimes.push(now - stats.keyHandled);
        stats.pendingKey = -1;
      }
    } else if (event === WebLayerProbeEvents.SetTimer) {
      // Set before the page loads, the next SetTimer fails, once.
      var test = typeof window !== 'undefined' ? window.zeltorinTest : undefined;
      if (test && test.failNextSetTimer) {
        test.failNextSetTimer = false;
        return 1;
      }
    }
    return 0;
  },
});
