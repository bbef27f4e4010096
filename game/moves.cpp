// The three movement tests: one row down, one column left, one column right.
#include "game/game.h"

namespace {

// A step is refused when a filled cell of the piece lies on the limit of its direction, or when
// the board cell just beyond it in that direction is filled. The limit is compared first, so the
// neighbour looked at always lies on the board.
enum class Direction { Down, Left, Right };

int CanStep(const char *code, const char *board, int32_t x, int32_t y, Direction direction) {
  for (int i = 0; i < BoxSize; i++) {
    for (int j = 0; j < BoxSize; j++) {
      if (code[BoxSize * i + j] != '1') continue;
      const int32_t row = y + i;
      const int32_t column = x + j;
      int32_t neighbour = 0;
      switch (direction) {
        case Direction::Down:
          if (row == BoardRows - 1) return 0;
          neighbour = (row + 1) * BoardColumns + column;
          break;
        case Direction::Left:
          if (column == 0) return 0;
          neighbour = row * BoardColumns + column - 1;
          break;
        case Direction::Right:
          if (column == BoardColumns - 1) return 0;
          neighbour = row * BoardColumns + column + 1;
          break;
      }
      if (board[neighbour] == '1') return 0;
    }
  }
  return 1;
}

}  // namespace

int CanFall(const char *code, const char *board, int32_t x, int32_t y) {
  return CanStep(code, board, x, y, Direction::Down);
}

int CanMoveLeft(const char *code, const char *board, int32_t x, int32_t y) {
  return CanStep(code, board, x, y, Direction::Left);
}

int CanMoveRight(const char *code, const char *board, int32_t x, int32_t y) {
  return CanStep(code, board, x, y, Direction::Right);
}
