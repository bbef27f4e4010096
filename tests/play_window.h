// The game's real window on our layer, driven one message at a time by the soak and the fuzzer,
// which read back what the window shows and hold it against a fresh repaint.
#pragma once

#include <windows.h>
#include <winlayer_test.h>

#include <cstdint>
#include <string>
#include <vector>

#include "play_check.h"

class PlayWindow {
 public:
  // The one window of the process, opened on first use through the shell's own start-up: class,
  // window, timer, NewGame and the first paint. Without a display asked for, on SDL's offscreen
  // driver. Null when no window can be had.
  static PlayWindow *Open();

  // Starts a game as a run does: the record as at process start, NewGame from the generator's
  // start state, then the seed; then the whole window is repainted.
  void NewRun(uint32_t seed);

  // Each gives the window procedure one message, told to the checker before and after; the
  // result is what the checker found broken, empty when all held. gameOver is set when the
  // message ended the game.
  std::string Tick(WPARAM timerId = 1);
  std::string KeyDown(WPARAM key);
  std::string Message(UINT message, WPARAM wParam, LPARAM lParam);
  // The whole window invalidated and painted, as after an exposure.
  std::string Repaint();

  // What the window shows against what the checker expects; empty when they agree.
  std::string CheckScreen();

  bool gameOver() const { return gameOver_; }
  HWND handle() const { return window_; }
  PlayChecker &checker() { return checker_; }

 private:
  PlayWindow() = default;
  std::string Dispatch(PlayEvent event, UINT message, WPARAM wParam, LPARAM lParam);
  // Game over leaves the tick's context held, as the game never returns from it; a new game
  // gives every context back.
  void GiveBackContexts();

  HWND window_ = nullptr;
  bool gameOver_ = false;
  PlayChecker checker_;
  std::vector<HDC> contexts_;
  WinLayerTestPixels shown_;
  std::vector<uint32_t> expected_;
  HDC expectedDc_ = nullptr;
  std::string expectedFrom_;  // the record and white cells that expected_ was drawn from
};
