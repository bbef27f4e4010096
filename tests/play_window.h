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

  // What the window shows against what the checker expects, all of the game area; empty when
  // they agree. The expected picture is kept from one check to the next: only what changed is
  // drawn again (the board's and the preview's cells that changed, and the right-hand frame as a
  // fresh PaintAll draws it when the score or the speed changed), and pixels are compared only
  // where the window's contexts presented or the picture changed, since everywhere else both
  // are as they were at the last check, when they agreed. A run's first check draws the picture
  // afresh and compares every pixel; every FullLookEvery-th one after it holds the kept picture
  // against a fresh one and then compares every pixel, so that neither the kept picture nor the
  // window can drift unseen.
  std::string CheckScreen();
  static constexpr int FullLookEvery = 1024;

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
  std::vector<uint32_t> expected_;
  HDC expectedDc_ = nullptr;
  // What expected_ was drawn from: the record and the cells left white; none before a run's
  // first check.
  bool expectedKept_ = false;
  GameState expectedFrom_ = {};
  bool keptCells_[BoardCells] = {};  // which board cells expected_ shows filled
  // A fresh picture, to hold the kept one against at every FullLookEvery-th check.
  std::vector<uint32_t> fresh_;
  HDC freshDc_ = nullptr;
  WinLayerFramebuffer lookedAt_ = {nullptr, 0, 0, 0};  // the window's pixels at the last check
  int checksInRun_ = 0;
};
