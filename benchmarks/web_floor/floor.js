// The floor of the page's figures, as plain as the work allows: the canvas drawn once, then a
// 10 ms timer kept on its beat that puts two small boxes every 101 ticks (the untouched game's
// fall step) and does nothing else. Its one figure is a count, and the time of its picture.
'use strict';

(function() {
  var Period = 10;
  var TicksPerStep = 101;
  var Cell = 25;
  var Grey = 192;
  var canvas = document.getElementById('window');
  var context = canvas.getContext('2d', {alpha: false});

  // Every picture made once, before the beat: the whole canvas, a lit cell and an unlit one.
  function Made(width, height, grey) {
    var image = context.createImageData(width, height);
    image.data.fill(grey);
    for (var i = 3; i < image.data.length; i += 4) image.data[i] = 255;
    return image;
  }
  var unlit = Made(Cell - 1, Cell - 1, 255);
  var lit = Made(Cell - 1, Cell - 1, Grey);
  context.putImageData(Made(canvas.width, canvas.height, 255), 0, 0);
  var floor = {ticks: 0, firstPresent: performance.now()};
  window.floorFigures = floor;

  var step = 0;
  var due = performance.now() + Period;
  function Tick() {
    floor.ticks++;
    if (floor.ticks % TicksPerStep === 0) {
      context.putImageData(unlit, Cell * 4 + 1, Cell * (step % 20) + 1);
      step++;
      context.putImageData(lit, Cell * 4 + 1, Cell * (step % 20) + 1);
    }
    due += Period;
    var now = performance.now();
    if (due <= now) due = now + Period;
    setTimeout(Tick, due - now);
  }
  setTimeout(Tick, Period);
})();
