// Starts Zeltorin on the page, and shows on the page what a program would show on leaving: a
// line for a browser that cannot run it, for files that fail to load, and for the game's end
// with its final score. It hands the layer the page's elements, tells screen readers what the
// game writes, and registers the service worker (sw.js) that keeps the page's files for playing
// offline, taking a new build only where no game is cut short.
'use strict';

(function() {
  var root = document.documentElement;
  var status = document.getElementById('status');
  var canvas = document.getElementById('window');
  var newGame = document.getElementById('new-game');
  var controls = Array.prototype.slice.call(document.querySelectorAll('.controls'));
  var ended = false;
  var loaded = false;

  // Where the page stands, for its style and for whoever drives it: loading (as index.html has
  // it), playing (from the first picture), over, or failed.
  function stand(state) {
    root.dataset.state = state;
  }

  // One clear line in place of the game; the canvas goes, so nothing blank or frozen stays.
  function fail(line) {
    if (ended) return;
    ended = true;
    canvas.hidden = true;
    controls.forEach(function(group) { group.hidden = true; });
    document.getElementById('box').hidden = true;
    status.textContent = line;
    window.zeltorinEnd = {failed: line};
    stand('failed');
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('Zeltorin cannot run in this browser: it has no WebAssembly.');
    // zeltorin.js still runs, and stops at once: it finds no WebAssembly either.
    window.Module = {onAbort: function() {}};
    return;
  }

  // The keys are named where there is a fine pointer (page.css), and from the first key press.
  window.addEventListener('keydown', function() { root.dataset.keys = ''; }, {once: true});

  // ---- What the game writes, for screen readers ----

  // The game's text lines as it writes them, by where they stand in its window. The status line,
  // a polite live region, says the lines that changed, once for each change: all that one run of
  // the game wrote, together. The game redraws unchanged lines too (a repaint), which say nothing.
  var lines = {};
  var top = null;  // where the topmost line stands: the score's
  var changed = [];
  function heard(x, y, text) {
    var at = x + ',' + y;
    if (lines[at] === text) return;
    lines[at] = text;
    if (top === null || y < top.y) top = {x: x, y: y};
    if (changed.length === 0) queueMicrotask(speak);
    if (changed.indexOf(text) < 0) changed.push(text);
  }
  function speak() {
    if (!ended) status.textContent = changed.join(', ');
    changed = [];
  }
  // The final score: the number that ends the game's topmost line.
  function finalScore() {
    var line = top === null ? '' : lines[top.x + ',' + top.y];
    var number = /(-?\d+)\s*$/.exec(line);
    return number ? number[1] : null;
  }

  // ---- New builds ----

  // The worker keeps this build's files and serves them, with the server gone too. A new build's
  // worker fetches all of its files and then waits: a tab in a game goes on with the build it
  // has, whose files are all loaded, and is never reloaded. A new build is taken where no game is
  // on: at a visit, before its game begins, and at New game; the page asks the waiting worker to
  // take over and reloads once it has, so it never runs on a mix of two builds. Asking needs no
  // network: New game never waits on it. Where there is no worker (http:// to another machine is
  // not a secure context), the page plays as before, from the server.
  var workers = 'serviceWorker' in navigator ? navigator.serviceWorker : null;
  // The worker this page's files came from; should another take over before they are all in, the
  // page may hold a mix, and loads again.
  var controller = workers ? workers.controller : null;
  var filesIn = false;
  var takingOver = false;
  if (workers) {
    workers.addEventListener('controllerchange', function() {
      if (takingOver || (!filesIn && controller !== null)) {
        takingOver = true;
        location.reload();
      }
    });
  }

  // The registration with a new build that has all of its files and waits, or null.
  function waitingBuild() {
    if (!workers || workers.controller === null) return Promise.resolve(null);
    return workers.getRegistration().then(function(registration) {
      return registration && registration.waiting ? registration : null;
    }, function() { return null; });
  }

  // Asks the waiting build to take over; the page reloads once it has (controllerchange). Should
  // it not, the page goes on with what it has after a while: go().
  function takeOver(registration, go) {
    takingOver = true;
    registration.waiting.postMessage('take-over');
    setTimeout(function() {
      takingOver = false;
      go();
    }, 3000);
  }

  // Looks for a new build, which installs itself and waits (at load, and at the end of a game).
  var lookForUpdate = function() {};
  var keepOffline = function() {};
  if (workers) {
    keepOffline = function() {
      keepOffline = function() {};
      workers.register('sw.js').then(function(registration) {
        lookForUpdate = function() {
          registration.update().catch(function() {});
        };
        if (controller !== null) lookForUpdate();
      }).catch(function(error) {
        console.error('Zeltorin will not play offline: ' + error);
      });
    };
  }

  // ---- The program ----

  // The wasm file is compiled while zeltorin.js still loads and runs, from the request that the
  // page's preload began: the runtime finds the module ready, or nearly, when it asks for it. A
  // server that does not call the file application/wasm still gets it compiled, from its bytes.
  function compile() {
    return fetch('zeltorin.wasm', {credentials: 'same-origin'}).then(function(response) {
      if (!response.ok) throw new Error('zeltorin.wasm: HTTP ' + response.status);
      var type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
      if (typeof WebAssembly.compileStreaming === 'function' && type === 'application/wasm') {
        return WebAssembly.compileStreaming(response);
      }
      return response.arrayBuffer().then(function(bytes) { return WebAssembly.compile(bytes); });
    });
  }
  var compiled = compile();
  compiled.catch(function() {});  // the failure is shown once the runtime asks for the module
  // A visit that finds a new build waiting takes it before its game begins, found without the
  // network while the wasm compiles.
  var waiting = waitingBuild();

  window.Module = {
    // What the layer draws on and listens to: it finds no element of the page itself.
    elements: {
      canvas: canvas,
      stage: document.getElementById('stage'),
      room: document.querySelector('main'),
      // The layouts, in the order this screen prefers them (page.css): a touch screen held
      // sideways has the picture between the thumbs.
      layouts: function() {
        var sideways = matchMedia('(any-pointer: coarse) and (orientation: landscape)').matches;
        return sideways ? ['beside', 'below'] : ['below', 'beside'];
      },
      controls: Array.prototype.slice.call(document.querySelectorAll('.controls button')),
      box: {
        dialog: document.getElementById('box'),
        caption: document.getElementById('box-caption'),
        text: document.getElementById('box-text'),
        ok: document.getElementById('box-ok'),
      },
    },
    // The runtime's imports go to the module compiled above; its failure is the page's line.
    instantiateWasm: function(imports, receive) {
      function start(module) {
        filesIn = true;
        return WebAssembly.instantiate(module, imports).then(function(instance) {
          receive(instance, module);
        });
      }
      compiled.then(function(module) {
        return waiting.then(function(registration) {
          if (registration === null) return start(module);
          takeOver(registration, function() {
            start(module).catch(function(error) {
              fail('Zeltorin could not start: ' + (error && error.message || error) + '.');
            });
          });
        });
      }).catch(function(error) {
        fail('Zeltorin could not start: ' + (error && error.message || error) + '.');
      });
      return {};
    },
    print: function(text) { console.log(text); },
    printErr: function(text) { console.error(text); },
    onLoaded: function() { loaded = true; },
    onText: heard,
    onFirstPicture: function() {
      if (!ended) {
        // What the game wrote for its first picture comes next, once this run is over (speak).
        if (changed.length === 0) status.textContent = '';
        stand('playing');
      }
      keepOffline();
    },
    onAbort: function(what) {
      fail('Zeltorin could not start: ' + (what || 'its files did not load') + '.');
    },
    // The program's end comes here, from the end of a game or from WinMain's return. The last
    // picture stays, a line says the game is over with its final score, and the button starts
    // the program again.
    onEnd: function(code) {
      if (ended) return;
      ended = true;
      var score = finalScore();
      if (code !== 0) {
        status.textContent = 'Zeltorin stopped (exit code ' + code + ').';
      } else {
        status.textContent = 'Game over.' + (score === null ? '' : ' Final score: ' + score + '.');
      }
      newGame.hidden = false;
      newGame.focus();
      window.zeltorinEnd = {exitCode: code};
      stand('over');
      lookForUpdate();
    },
  };

  newGame.addEventListener('click', function() {
    waitingBuild().then(function(registration) {
      if (registration === null) {
        location.reload();
      } else {
        takeOver(registration, function() { location.reload(); });
      }
    });
  });

  // zeltorin.js runs right after this script, and its layer says so at once (onLoaded); by
  // DOMContentLoaded it has, or it did not load.
  document.addEventListener('DOMContentLoaded', function() {
    if (!loaded) fail('Zeltorin could not load zeltorin.js from the server.');
  });
})();
