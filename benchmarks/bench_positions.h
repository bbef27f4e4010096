// The game positions the benchmarks measure, the same in every benchmark program.
#pragma once

#include <cstring>

#include "draw/draw.h"
#include "game/game.h"

// A tick far from its gravity step: the countdown has this many ticks to go.
constexpr int32_t CountdownFarFromStep = 50;
// Where the falling piece stands for a plain fall step: in open space, half way down.
constexpr int32_t FallColumn = 3;
constexpr int32_t FallRow = 8;
// The upright bar of three, which fills one column of each of its box's three rows.
constexpr const char *UprightBar = "0100100101";
constexpr int32_t BottomBoxRow = BoardRows - BoxSize;  // 17: the box's last row is the floor
// What the plain fill, the floor of the drawing figures, paints.
constexpr uint32_t FillColour = White;

// from with the falling piece in open space, due to fall at the next tick.
inline GameState FallStepState(const GameState &from) {
  GameState state = from;
  state.x = FallColumn;
  state.y = FallRow;
  state.dropCountdown = 0;
  return state;
}

// from with the bar due to land in the gap of the three bottom rows, clearing all three: the
// landing redraws the whole board, the score lines change and the next piece comes in. The
// landing scores 7 points.
inline GameState ThreeRowLandingState(const GameState &from) {
  GameState state = from;
  std::memset(state.board, '0', BoardCells);
  for (int row = BottomBoxRow; row < BoardRows; row++) {
    std::memset(state.board + row * BoardColumns, '1', BoardColumns);
    state.board[row * BoardColumns + FallColumn + 1] = '0';
  }
  std::memcpy(state.current, UprightBar, PieceCodeLength);
  state.x = FallColumn;
  state.y = BottomBoxRow;
  state.dropCountdown = 0;
  return state;
}
