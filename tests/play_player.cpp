// The player's judgement of a place for the falling piece.
#include "play_player.h"

#include <cstring>
#include <string>

#include "game/game.h"
#include "play_check.h"

namespace {

constexpr int Refused = -1000000;
// The box may stand one column beyond either wall: from spawn column 4, at most five steps.
constexpr int MaxShift = 5;
constexpr int TieBreaks = 8;

}  // namespace

int ScorePlan(const Plan &plan) {
  std::string code(game.current, PieceCodeLength);
  const char *board = game.board;
  int32_t x = game.x;
  const int32_t y0 = game.y;
  for (int t = 0; t < plan.turns; t++) {
    if (CanRotate(code.data(), board, x, y0) == 0) return Refused;
    if (code[RotationFlag] == '1') code = TurnedCode(code);
  }
  for (int s = 0; s < plan.shift; s++) {
    if (CanMoveRight(code.data(), board, x, y0) == 0) return Refused;
    x++;
  }
  for (int s = 0; s > plan.shift; s--) {
    if (CanMoveLeft(code.data(), board, x, y0) == 0) return Refused;
    x--;
  }
  int32_t y = y0;
  while (CanFall(code.data(), board, x, y) == 1) y++;
  char after[BoardCells];
  std::memcpy(after, board, BoardCells);
  for (int i = 0; i < BoxSize; i++) {
    for (int j = 0; j < BoxSize; j++) {
      if (code[static_cast<size_t>(BoxSize * i + j)] == '1') {
        after[(y + i) * BoardColumns + x + j] = '1';
      }
    }
  }
  int full = 0;
  for (int r = 0; r < BoardRows; r++) {
    full += std::memchr(after + r * BoardColumns, '0', BoardColumns) == nullptr;
  }
  int holes = 0;
  int height = 0;
  int bumpiness = 0;
  int previous = -1;
  for (int c = 0; c < BoardColumns; c++) {
    int columnHeight = 0;
    for (int r = 0; r < BoardRows; r++) {
      const bool filled = after[r * BoardColumns + c] == '1';
      if (filled && columnHeight == 0) columnHeight = BoardRows - r;
      holes += columnHeight > 0 && !filled;
    }
    // The rows about to go do not count towards the height.
    columnHeight = columnHeight > full ? columnHeight - full : 0;
    height += columnHeight;
    if (previous >= 0)
      bumpiness += columnHeight > previous ? columnHeight - previous : previous - columnHeight;
    previous = columnHeight;
  }
  // Weights found by trying: with them an aimed game often passes 1000 points.
  return 200 * full - 51 * height - 150 * holes - 30 * bumpiness;
}

Plan BestPlan(int (*tieBreak)(void *context, int n), void *context) {
  Plan best;
  int bestScore = Refused * TieBreaks - TieBreaks;
  for (int turns = 0; turns < 4; turns++) {
    for (int shift = -MaxShift; shift <= MaxShift; shift++) {
      const Plan plan = {turns, shift, true};
      // Ties go to one of them at random, so that the games differ.
      const int score = ScorePlan(plan) * TieBreaks + tieBreak(context, TieBreaks);
      if (score > bestScore) {
        bestScore = score;
        best = plan;
      }
    }
  }
  return best;
}
