// The browser layer's screen: the game's window on the page's canvas at the fit, its presents,
// and the message box in the page. The page hands the layer these elements (wait.js).
mergeInto(LibraryManager.library, {
  $WebLayerScreen__deps: ['$WebLayer', '$WebLayerEvents'],
  $WebLayerScreen: {
    // The page's elements: the canvas, the room it stands in (whose padding and direction the
    // fit reads), the block beside or below it, and the box's dialog, caption, text and button.
    elements: {},
    image: null,
    imageAt: 0,
    size: null,
    context: null,
    pictured: false,

    // The fit: the largest whole number of device pixels a game pixel, scale, at which the
    // picture fits the viewport beside the rest of the page (the controls, status line and New
    // game, whose place the page keeps). The page's canvas is sized in CSS pixels to scale
    // device pixels a game pixel, and its backing store follows the device pixels the browser
    // gives its box (ResizeObserver's device-pixel-content-box): the picture is then drawn
    // into it k x k, and nothing resamples it.
    canvas: null,
    scale: 1,
    fit: function() {
      var canvas = WebLayerScreen.canvas;
      var size = WebLayerScreen.size;
      var ratio = window.devicePixelRatio || 1;
      var viewport = document.documentElement;
      var roomWidth = viewport.clientWidth;
      var roomHeight = viewport.clientHeight;
      var room = WebLayerScreen.elements.room;
      var side = WebLayerScreen.elements.side;
      if (room) {
        var style = getComputedStyle(room);
        roomWidth -= parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
        roomHeight -= parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
        if (side) {
          var box = side.getBoundingClientRect();
          if (style.flexDirection === 'row') {
            roomWidth -= box.width + parseFloat(style.columnGap);
          } else {
            roomHeight -= box.height + parseFloat(style.rowGap);
          }
        }
      }
      var most = Math.min(roomWidth * ratio / size[0], roomHeight * ratio / size[1]);
      var scale = Math.floor(most);
      if (scale >= 1) {
        canvas.classList.remove('shrunk');
        canvas.style.width = (size[0] * scale / ratio) + 'px';
        canvas.style.height = (size[1] * scale / ratio) + 'px';
      } else {
        // A viewport with no room for even one device pixel a game pixel (a phone of device
        // pixel ratio 1): the browser scales the picture down, smoothly, as the one exception.
        scale = 1;
        canvas.classList.add('shrunk');
        canvas.style.width = (size[0] * Math.max(most, 0.1) / ratio) + 'px';
        canvas.style.height = (size[1] * Math.max(most, 0.1) / ratio) + 'px';
      }
      WebLayerScreen.scale = scale;
      canvas.dataset.scale = String(scale);
      // Where the browser has no device-pixel-content-box, the CSS size at the ratio, rounded.
      // Where it has, the observer gives the store its size; until it first reports, which some
      // browsers do only after the first present, the store is the picture's size at the fit,
      // which needs no layout: the picture is never put on a canvas that is not ready for it.
      if (!WebLayerScreen.devicePixelBoxes) {
        var rect = canvas.getBoundingClientRect();
        WebLayerScreen.store(Math.round(rect.width * ratio), Math.round(rect.height * ratio));
      } else if (WebLayerScreen.screen === null) {
        WebLayerScreen.store(size[0] * scale, size[1] * scale);
      }
    },

    // Sets the page's canvas's backing store to the width x height device pixels of its box and
    // draws it all. A box short of the picture at the fit (a browser that rounds its size down,
    // or has no device-pixel-content-box) still gets all of it, which the browser then scales a
    // little, rather than a picture cut short.
    store: function(width, height) {
      var canvas = WebLayerScreen.canvas;
      var size = WebLayerScreen.size;
      if (canvas.classList.contains('shrunk')) {
        width = size[0];
        height = size[1];
      }
      width = Math.max(width, size[0] * WebLayerScreen.scale);
      height = Math.max(height, size[1] * WebLayerScreen.scale);
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      WebLayerScreen.screen = canvas.getContext('2d', {alpha: false});
      // Device pixels beyond the picture, should the browser round the box up, are the page's.
      WebLayerScreen.screen.fillStyle =
          getComputedStyle(document.documentElement).backgroundColor;
      WebLayerScreen.screen.fillRect(0, 0, width, height);
      WebLayerScreen.show(0, 0, size[0], size[1]);
    },
    screen: null,
    devicePixelBoxes: false,

    // Puts the box x, y, w, h of the client area on the page's canvas, each pixel scale x scale:
    // at 1 straight from the pixels, above it through the game's own canvas, copied unsmoothed.
    show: function(x, y, w, h) {
      var screen = WebLayerScreen.screen;
      var image = WebLayerScreen.pixels();
      if (screen === null || image === null) return;
      var k = WebLayerScreen.scale;
      if (k === 1) {
        screen.putImageData(image, 0, 0, x, y, w, h);
        return;
      }
      var source = WebLayerScreen.source();
      source.putImageData(image, 0, 0, x, y, w, h);
      screen.imageSmoothingEnabled = false;
      screen.drawImage(source.canvas, x, y, w, h, x * k, y * k, w * k, h * k);
    },

    // The canvas off the page that a box passes through on its way to a fit above 1, made when
    // first needed: at 1 there is none, and a page that starts there makes none.
    source: function() {
      if (WebLayerScreen.context === null) {
        var canvas = document.createElement('canvas');
        canvas.width = WebLayerScreen.size[0];
        canvas.height = WebLayerScreen.size[1];
        WebLayerScreen.context = canvas.getContext('2d', {alpha: false});
      }
      return WebLayerScreen.context;
    },

    // The client area's RGBA pixels as one ImageData over the wasm memory, made again should the
    // memory ever be replaced; null before the first present.
    pixels: function() {
      if (WebLayerScreen.imageAt === 0) return null;
      var image = WebLayerScreen.image;
      if (image === null || image.data.buffer !== HEAPU8.buffer) {
        var size = WebLayerScreen.size;
        var bytes =
            new Uint8ClampedArray(HEAPU8.buffer, WebLayerScreen.imageAt, size[0] * size[1] * 4);
        WebLayerScreen.image = new ImageData(bytes, size[0], size[1]);
      }
      return WebLayerScreen.image;
    },

    // The fit is made again when the viewport changes size or orientation, and when the device
    // pixel ratio changes (zoom, another monitor); the backing store follows the canvas's box.
    watchFit: function() {
      var canvas = WebLayerScreen.canvas;
      window.addEventListener('resize', WebLayerScreen.fit);
      WebLayerScreen.watchRatio();
      if (typeof ResizeObserver !== 'function') return;
      var observer = new ResizeObserver(function(entries) {
        var entry = entries[entries.length - 1];
        if (entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0]) {
          WebLayerScreen.store(entry.devicePixelContentBoxSize[0].inlineSize,
                               entry.devicePixelContentBoxSize[0].blockSize);
        } else {
          var ratio = window.devicePixelRatio || 1;
          WebLayerScreen.store(Math.round(entry.contentRect.width * ratio),
                               Math.round(entry.contentRect.height * ratio));
        }
      });
      try {
        observer.observe(canvas, {box: 'device-pixel-content-box'});
        WebLayerScreen.devicePixelBoxes = true;
      } catch (e) {
        observer.observe(canvas);
      }
    },

    watchRatio: function() {
      var ratio = window.devicePixelRatio || 1;
      var query = window.matchMedia('(resolution: ' + ratio + 'dppx)');
      var changed = function() {
        query.removeEventListener('change', changed);
        WebLayerScreen.fit();
        WebLayerScreen.watchRatio();
      };
      query.addEventListener('change', changed);
    },

    // elements: what the page hands the layer (wait.js); the box's button is dismissed here.
    listen: function(elements) {
      WebLayerScreen.elements = elements;
      var box = elements.box;
      if (box && box.ok) {
        box.ok.addEventListener('click', function() {
          WebLayer.push(WebLayerEvents.BoxDismissed, 0, 0);
        });
      }
    },
  },

  // Shows the canvas for a client area of width x height. The page's canvas shows it at the fit
  // (fit()), through a canvas of the client area's size off the page where the fit is above 1.
  weblayer_show__deps: ['$WebLayerScreen'],
  weblayer_show: function(width, height, title) {
    var canvas = WebLayerScreen.elements.canvas;
    WebLayerScreen.canvas = canvas;
    WebLayerScreen.size = [width, height];
    WebLayerScreen.watchFit();
    document.title = UTF8ToString(title);
    canvas.hidden = false;
    WebLayerScreen.fit();
  },

  // Puts the box x, y, w, h of the client area's RGBA pixels at rgba on the page.
  weblayer_present__deps: ['$WebLayerScreen'],
  weblayer_present: function(rgba, x, y, w, h) {
    if (WebLayerScreen.canvas === null) return;
    if (WebLayerScreen.imageAt !== rgba) {
      WebLayerScreen.imageAt = rgba;
      WebLayerScreen.image = null;
    }
    WebLayerScreen.show(x, y, w, h);
    if (!WebLayerScreen.pictured) {
      WebLayerScreen.pictured = true;
      if (Module['onFirstPicture']) Module['onFirstPicture']();
    }
  },

  weblayer_box_show__deps: ['$WebLayerScreen'],
  weblayer_box_show: function(caption, text) {
    var box = WebLayerScreen.elements.box;
    box.caption.textContent = UTF8ToString(caption);
    box.text.textContent = UTF8ToString(text);
    box.dialog.hidden = false;
    box.ok.focus();
  },

  weblayer_box_hide__deps: ['$WebLayerScreen'],
  weblayer_box_hide: function() {
    WebLayerScreen.elements.box.dialog.hidden = true;
  },
});
