// The floor: the canvas drawn once, then a 10 ms timer kept on its beat that draws nothing on
// most ticks and puts two small boxes every 101 ticks, as the untouched game's fall step does. A
// key puts one box. It keeps the figures the game's page keeps, under the same name.
'use strict';

(function() {
  var Period = 10;
  var TicksPerStep = 101;
  var Cell = 25;
  var canvas = document.getElementById('window');
  var context = canvas.getContext('2d', {alpha: false});
  var image = context.createImageData(canvas.width, canvas.height);
  var stats = {ticks: 0, presents: 0, firstPresent: -1, keyTimes: [], handlerTimes: [], pendingKey: -1,
               keyHandled: -1};
  window.zeltorinStats = stats;

  function Put(x, y, w, h, grey) {
    var data = image.data;
    for (var row = y; row < y + h; row++) {
      for (var i = (row * image.width + x) * 4, end = i + w * 4; i < end; i += 4) {
        data[i] = data[i + 1] = data[i + 2] = grey;
        data[i + 3] = 255;
      }
    }
    context.putImageData(image, 0, 0, x, y, w, h);
    stats.presents++;
    var now = performance.now();
    if (stats.firstPresent < 0) stats.firstPresent = now;
    if (stats.pendingKey >= 0) {
      stats.keyTimes.push(now - stats.pendingKey);
      stats.handlerTimes.push(now - stats.keyHandled);
      stats.pendingKey = -1;
    }
  }

  Put(0, 0, canvas.width, canvas.height, 255);
  var step = 0;
  var due = performance.now() + Period;
  function Tick() {
    stats.ticks++;
    if (stats.ticks % TicksPerStep === 0) {
      Put(Cell * 4 + 1, Cell * (step % 20) + 1, Cell - 1, Cell - 1, 255);
      step++;
      Put(Cell * 4 + 1, Cell * (step % 20) + 1, Cell - 1, Cell - 1, 192);
    }
    due += Period;
    var now = performance.now();
    if (due <= now) due = now + Period;
    setTimeout(Tick, due - now);
  }
  setTimeout(Tick, Period);

  window.addEventListener('keydown', function(event) {
    event.preventDefault();
    stats.pendingKey = event.timeStamp;
    stats.keyHandled = performance.now();
    Put(Cell * 6 + 1, Cell + 1, Cell - 1, Cell - 1, stats.keyTimes.length % 2 ? 255 : 192);
  });
})();
