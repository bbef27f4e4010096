// What must hold throughout play, checked after every event by the soak and the fuzzer: the
// rules' invariants, the effect of each tick and key, and the picture the game leaves on screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

#include "game/game.h"

// Thrown by the EndRun of the programs that link play_check.cpp, so that game over ends one
// game and is counted instead of ending the process.
struct RunEnded {
  int code;
};

// What the window procedure is about to be given.
enum class PlayEvent {
  Tick,     // WM_TIMER
  Key,      // WM_KEYDOWN with a key
  Repaint,  // WM_PAINT with the whole window invalid
  Other,    // any message the game leaves to the default handling
};

// Figures over everything a checker has watched.
struct PlayFigures {
  int64_t events = 0;
  int64_t ticks = 0;
  int64_t keys = 0;
  int64_t repaints = 0;
  int64_t landings = 0;
  int64_t rowsCleared[4] = {0, 0, 0, 0};  // landings that cleared 0, 1, 2 and 3 rows
  int64_t gameOvers = 0;
  int64_t speedUps = 0;
  int64_t overlappingSpawns = 0;  // new pieces moved onto filled cells by their first step
  int64_t whiteHoles = 0;         // filled cells left white by such a piece when it moved
  int32_t bestScore = 0;
  int64_t screenChecks = 0;
};

// Watches one game after another. Before each event the checker notes the state and works out
// what the event must do; after it, it checks the rules and keeps track of the cells that the
// game's own drawing leaves differing from a fresh PaintAll (see DrawExpected).
class PlayChecker {
 public:
  // A new game has been set up and the whole window painted.
  void StartGame();
  void Before(PlayEvent event, WPARAM key = 0);
  // Empty when every rule held, else what broke. The game ended when `ended` is set (game over
  // was thrown); that must be exactly when a landing leaves the box too near the top.
  std::string After(bool ended = false);

  // The picture the screen must show: a fresh PaintAll of the game, except the cells of the
  // board that a new piece, moved onto them by its untested first step, painted white when it
  // moved on. Those hold '1' in the board and show white until a landing redraws their rows or a
  // repaint draws everything.
  void DrawExpected(HDC dc) const;
  // How that picture shows each board cell, given WhiteHoles(): filled where the falling piece
  // covers it, or where the board holds it and it is not left white; else white.
  void ExpectedCells(const std::set<int> &white, bool filled[BoardCells]) const;
  // The cells, as board indexes, that now show white though the board holds '1' there.
  std::set<int> WhiteHoles() const;

  const PlayFigures &figures() const { return figures_; }
  PlayFigures &figures() { return figures_; }

 private:
  PlayEvent event_ = PlayEvent::Other;
  WPARAM key_ = 0;
  GameState before_ = {};
  bool started_ = false;
  // What the event must do, worked out before it from the rules' own pure tests.
  bool repaintAll_ = false;
  bool gravityStep_ = false;
  bool landing_ = false;
  int rowsToClear_ = 0;
  bool gameOverDue_ = false;
  // The test the event asks, as the rules state it, for the state before the event (0 when the
  // event asks no such test), and where the game's own answer differs.
  int mayFall_ = 0;
  int mayLeft_ = 0;
  int mayRight_ = 0;
  int mayTurn_ = 0;
  std::string testsDisagree_;
  // Board cells that hold '1' but may show white: drawn over by a falling piece and erased.
  std::set<int> holes_;
  PlayFigures figures_;
};

// Describes the first difference between the window's pixels and the expected ones within the
// game area (452 x 502, or as much of it as the window shows); empty when they agree.
std::string CompareGameArea(const uint32_t *window, int windowWidth, int windowHeight,
                            int windowStride, const uint32_t *expected, int expectedStride);
// The same within box alone (right and bottom excluded).
std::string CompareGameArea(const uint32_t *window, int windowWidth, int windowHeight,
                            int windowStride, const uint32_t *expected, int expectedStride,
                            const RECT &box);

// The code turned a quarter clockwise: box cell (i, j) goes to (j, 2 - i); the flag stays.
std::string TurnedCode(const std::string &code);

// The board as 20 rows of text with the falling piece shown as '@', for failure messages.
std::string DescribeGame();
