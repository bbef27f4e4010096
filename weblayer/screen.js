// The browser layer's screen: the game's window on the page's canvas at the fit, its presents,
// and the message box in the page. The page hands the layer these elements (wait.js).
mergeInto(LibraryManager.library, {
  $WebLayerScreen__deps: ['$WebLayer', '$WebLayerEvents'],
  $WebLayerScreen: {
    // The page's elements: the canvas; the stage, whose box is the room the page leaves the
    // picture; the room, on which the fit sets each of the page's layouts (layouts(): their
    // names, in the order the page prefers them) to see which shows the picture largest; and
    // the box's dialog, caption, text and button.
    elements: {},
    image: null,
    imageAt: 0,
    size: null,
    context: null,
    pictured: false,

    // The fit: how many device pixels a game pixel the picture is shown at, scale. It is the
    // largest whole number at which the picture fits the stage (the room the page leaves it):
    // whole device pixels, which nothing resamples. On a touch screen, whose pixels are too
    // small to see one by one, a whole number under three quarters of what fits would waste
    // the screen: there the picture is shown at what fits, each game pixel a block of the two
    // whole numbers around it, nearest neighbour, with no blended colour. Below one device pixel
    // a game pixel the browser shrinks it, smoothed, as the one exception. Browser zoom raises
    // the device pixel ratio with pixels that stay large, so the pointer decides, not the
    // ratio.
    //
    // The page lays itself out in each of its layouts (elements.layouts(), in the order it
    // prefers them, set as data-layout on elements.room), and the one that shows the picture
    // largest is kept: the first of them, where they tie.
    canvas: null,
    scale: 1,
    picture: null,  // the picture's size on the page's canvas, in device pixels
    Coarse: 0.75,
    fitIn: function(width, height, ratio) {
      var size = WebLayerScreen.size;
      var most = Math.min(width * ratio / size[0], height * ratio / size[1]);
      if (most < 1) return {kind: 'shrunk', scale: Math.max(most, 0.1)};
      var whole = Math.floor(most);
      if (whole < WebLayerScreen.Coarse * most && matchMedia('(any-pointer: coarse)').matches) {
        return {kind: 'fraction', scale: most};
      }
      return {kind: 'whole', scale: whole};
    },
    fit: function() {
      var canvas = WebLayerScreen.canvas;
      var size = WebLayerScreen.size;
      var ratio = window.devicePixelRatio || 1;
      var elements = WebLayerScreen.elements;
      var stage = elements.stage;
      var best = null;
      var layouts = elements.layouts ? elements.layouts() : [null];
      layouts.forEach(function(layout) {
        if (layout !== null) elements.room.dataset.layout = layout;
        var room = stage ? stage.getBoundingClientRect() : {
          width: document.documentElement.clientWidth,
          height: document.documentElement.clientHeight,
        };
        var fit = WebLayerScreen.fitIn(room.width, room.height, ratio);
        if (best === null || fit.scale > best.scale) {
          best = fit;
          best.layout = layout;
        }
      });
      if (best.layout !== null) elements.room.dataset.layout = best.layout;
      var scale = best.scale;
      // The picture in whole device pixels; at a fraction, each side the largest that fits.
      var picture = best.kind === 'whole' ? [size[0] * scale, size[1] * scale] :
                                            [Math.floor(size[0] * scale), Math.floor(size[1] * scale)];
      canvas.classList.toggle('shrunk', best.kind === 'shrunk');
      if (best.kind === 'shrunk') picture = size.slice();
      canvas.style.width = (best.kind === 'shrunk' ? size[0] * scale : picture[0]) / ratio + 'px';
      canvas.style.height = (best.kind === 'shrunk' ? size[1] * scale : picture[1]) / ratio + 'px';
      WebLayerScreen.scale = best.kind === 'whole' ? scale : 0;  // 0: the picture drawn whole
      if (best.kind === 'shrunk') WebLayerScreen.scale = 1;
      WebLayerScreen.picture = picture;
      canvas.dataset.scale = String(best.kind === 'whole' ? scale : picture[0] / size[0]);
      canvas.dataset.picture = picture[0] + ',' + picture[1];
      WebLayerScreen.place(ratio);
      // Where the browser has no device-pixel-content-box, the CSS size at the ratio, rounded.
      // Where it has, the observer gives the store its size; until it first reports, which some
      // browsers do only after the first present, the store is the picture's size at the fit,
      // which needs no layout: the picture is never put on a canvas that is not ready for it.
      if (!WebLayerScreen.devicePixelBoxes) {
        var rect = canvas.getBoundingClientRect();
        WebLayerScreen.store(Math.round(rect.width * ratio), Math.round(rect.height * ratio));
      } else if (WebLayerScreen.screen === null) {
        WebLayerScreen.store(picture[0], picture[1]);
      } else {
        // Drawn again at the new fit now; the observer gives the store its new box as it comes.
        WebLayerScreen.store(canvas.width, canvas.height);
      }
    },

    // Puts the picture in its stage, centred across and at the height the page asks for (its
    // --picture-y: 0 at the top, 0.5 in the middle), its corner on a whole device pixel: a
    // picture that starts between two device pixels would be resampled.
    place: function(ratio) {
      var canvas = WebLayerScreen.canvas;
      var stage = WebLayerScreen.elements.stage;
      if (!stage) return;
      canvas.style.marginLeft = '0px';
      canvas.style.marginTop = '0px';
      var room = stage.getBoundingClientRect();
      var width = parseFloat(canvas.style.width);
      var height = parseFloat(canvas.style.height);
      var along = parseFloat(getComputedStyle(stage).getPropertyValue('--picture-y'));
      if (!(along >= 0 && along <= 1)) along = 0.5;
      var left = Math.round((room.left + Math.max(room.width - width, 0) / 2) * ratio) / ratio;
      var top = Math.round((room.top + Math.max(room.height - height, 0) * along) * ratio) / ratio;
      canvas.style.marginLeft = (left - room.left) + 'px';
      canvas.style.marginTop = (top - room.top) + 'px';
    },

    // Sets the page's canvas's backing store to the width x height device pixels of its box and
    // draws it all. A box short of the picture at the fit (a browser that rounds its size down,
    // or has no device-pixel-content-box) still gets all of it, which the browser then scales a
    // little, rather than a picture cut short.
    store: function(width, height) {
      var canvas = WebLayerScreen.canvas;
      var size = WebLayerScreen.size;
      var picture = WebLayerScreen.picture;
      if (canvas.classList.contains('shrunk')) {
        width = size[0];
        height = size[1];
      }
      width = Math.max(width, picture[0]);
      height = Math.max(height, picture[1]);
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
    // At a fraction (scale 0) the whole picture is drawn again from that canvas, in one draw:
    // one scaling of the whole maps every game pixel to its block the same way each time,
    // which a box drawn alone, with its own edges rounded, would not.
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
      if (k === 0) {
        var size = WebLayerScreen.size;
        var picture = WebLayerScreen.picture;
        screen.drawImage(source.canvas, 0, 0, size[0], size[1], 0, 0, picture[0], picture[1]);
        return;
      }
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

  // Hands the page the length bytes of text that the game wrote at x, y of its window.
  weblayer_text: function(x, y, text, length) {
    if (Module['onText']) Module['onText'](x, y, UTF8ToString(text, length));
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
