// The test pages' side of the probe (probe.cpp): the figures that tests and benchmarks read as
// window.zeltorinStats, and the switch window.zeltorinTest.failNextSetTimer. Linked by the test
// pages and the benchmarks' page only; the game's page holds none of it.
mergeInto(LibraryManager.library, {
  $WebLayerTesting__postset: 'WebLayerTesting.listen();',
  $WebLayerTesting: {
    // The events of probe.cpp, as user.cpp numbers them.
    Tick: 1,
    Present: 2,
    SetTimer: 3,
    // Ticks handed out, presents, and for each key that drew, the time to its present from the
    // key's event and from the moment the page had it.
    stats: {ticks: 0, presents: 0, firstPresent: -1, keyTimes: [], handlerTimes: [], pendingKey: -1,
            keyHandled: -1},

    listen: function() {
      if (typeof window === 'undefined') return;
      window.zeltorinStats = WebLayerTesting.stats;
      // In the capture phase, so that the key's times are taken before the layer's own handler
      // runs the program up to the key's present.
      window.addEventListener('keydown', function(event) {
        WebLayerTesting.stats.pendingKey = event.timeStamp;
        WebLayerTesting.stats.keyHandled = performance.now();
      }, true);
    },
  },

  weblayer_testing_event__deps: ['$WebLayerTesting'],
  weblayer_testing_event: function(event) {
    var stats = WebLayerTesting.stats;
    if (event === WebLayerTesting.Tick) {
      stats.ticks++;
    } else if (event === WebLayerTesting.Present) {
      var now = performance.now();
      stats.presents++;
      if (stats.firstPresent < 0) stats.firstPresent = now;
      if (stats.pendingKey >= 0) {
        stats.keyTimes.push(now - stats.pendingKey);
        stats.handlerTimes.push(now - stats.keyHandled);
        stats.pendingKey = -1;
      }
    } else if (event === WebLayerTesting.SetTimer) {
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
