// Starts Zeltorin on the page, and shows on the page what a program would show on leaving: a
// line for a browser that cannot run it, for files that fail to load, and for the game's end. It
// also registers the service worker (sw.js) that keeps the page's files for playing offline.
'use strict';

(function() {
  var status = document.getElementById('status');
  var canvas = document.getElementById('window');
  var newGame = document.getElementById('new-game');
  var ended = false;
  var loaded = false;

  // Where the page stands, for its style and for whoever drives it: loading (as index.html has
  // it), playing (from the first picture), over, or failed.
  function stand(state) {
    document.documentElement.dataset.state = state;
  }

  // One clear line in place of the game; the canvas goes, so nothing blank or frozen stays.
  function fail(line) {
    if (ended) return;
    ended = true;
    canvas.hidden = true;
    document.getElementById('controls').hidden = true;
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

  window.Module = {
    // What the layer draws on and listens to: it finds no element of the page itself.
    elements: {
      canvas: canvas,
      room: document.querySelector('main'),
      side: document.getElementById('side'),
      stage: document.getElementById('stage'),
      controls: Array.prototype.slice.call(document.querySelectorAll('#controls button')),
      box: {
        dialog: document.getElementById('box'),
        caption: document.getElementById('box-caption'),
        text: document.getElementById('box-text'),
        ok: document.getElementById('box-ok'),
      },
    },
    // The runtime's imports go to the module compiled above; its failure is the page's line.
    instantiateWasm: function(imports, receive) {
      compiled.then(function(module) {
        return WebAssembly.instantiate(module, imports).then(function(instance) {
          receive(instance, module);
        });
      }).catch(function(error) {
        fail('Zeltorin could not start: ' + (error && error.message || error) + '.');
      });
      return {};
    },
    print: function(text) { console.log(text); },
    printErr: function(text) { console.error(text); },
    onLoaded: function() { loaded = true; },
    onFirstPicture: function() {
      status.textContent = '';
      if (!ended) stand('playing');
      keepOffline();
    },
    onAbort: function(what) {
      fail('Zeltorin could not start: ' + (what || 'its files did not load') + '.');
    },
    // The program's end comes here, from the end of a game or from WinMain's return. The last
    // picture stays, a line says the game is over, and the button starts the program again.
    onEnd: function(code) {
      if (ended) return;
      ended = true;
      status.textContent = code === 0 ? 'Game over.' : 'Zeltorin stopped (exit code ' + code + ').';
      newGame.hidden = false;
      newGame.focus();
      window.zeltorinEnd = {exitCode: code};
      stand('over');
    },
  };

  newGame.addEventListener('click', function() { location.reload(); });

  // The worker keeps this build's files and serves them, with the server gone too. A new build's
  // worker takes over as soon as it has all of its files; the page then reloads once, so that it
  // never runs on a mix of two builds. Where there is no worker (http:// to another machine is
  // not a secure context), the page plays as before, from the server. It is registered once the
  // game shows, so that its fetching every file does not hold up the first picture.
  var keepOffline = function() {};
  if ('serviceWorker' in navigator) {
    var controlled = navigator.serviceWorker.controller !== null;
    var reloading = false;
    navigator.serviceWorker.addEventListener('controllerchange', function() {
      if (!controlled) {
        controlled = true;  // the first visit's worker took over the page it was fetched with
        return;
      }
      if (reloading) return;
      reloading = true;
      location.reload();
    });
    keepOffline = function() {
      keepOffline = function() {};
      navigator.serviceWorker.register('sw.js').catch(function(error) {
        console.error('Zeltorin will not play offline: ' + error);
      });
    };
  }

  // zeltorin.js runs right after this script, and its layer says so at once (onLoaded); by
  // DOMContentLoaded it has, or it did not load.
  document.addEventListener('DOMContentLoaded', function() {
    if (!loaded) fail('Zeltorin could not load zeltorin.js from the server.');
  });
})();
