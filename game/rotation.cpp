// The quarter turn clockwise about the centre of the piece's box: its test and the turn itself.
#include <cstring>

#include "draw/draw.h"
#include "game/game.h"

namespace {

// The cell that each old box cell k becomes under the turn: (i, j) goes to (j, 2 - i).
constexpr int RotationMap[BoxCells] = {2, 5, 8, 1, 4, 7, 0, 3, 6};

struct BoxOffset {
  int row;
  int column;
};

// The eight ring cells in row-major order, the centre left out.
constexpr int RingCellCount = BoxCells - 1;
constexpr int RingCells[RingCellCount] = {0, 1, 2, 3, 5, 6, 7, 8};
// For each ring cell: the ring cell it passes over on the way, one place on clockwise ...
constexpr BoxOffset RotationSweep[RingCellCount] = {{0, 1}, {0, 2}, {1, 2}, {0, 0},
                                                    {2, 2}, {1, 0}, {2, 0}, {2, 1}};
// ... and the cell it lands on, two places on.
constexpr BoxOffset RotationTarget[RingCellCount] = {{0, 2}, {1, 2}, {2, 2}, {0, 1},
                                                     {2, 1}, {0, 0}, {1, 0}, {2, 0}};

// A cell on the path must lie on the board and be empty; the bounds come first, so the board
// is never read outside its cells.
bool IsClear(const char *board, int32_t x, int32_t y, BoxOffset offset) {
  const int32_t row = y + offset.row;
  const int32_t column = x + offset.column;
  if (column < 0 || column >= BoardColumns || row < 0 || row >= BoardRows) return false;
  return board[row * BoardColumns + column] != '1';
}

}  // namespace

int CanRotate(const char *code, const char *board, int32_t x, int32_t y) {
  if (code[RotationFlag] == '0') return 1;  // the square: allowed, and the turn changes nothing
  for (int entry = 0; entry < RingCellCount; entry++) {
    if (code[RingCells[entry]] != '1') continue;
    if (!IsClear(board, x, y, RotationSweep[entry])) return 0;
    if (!IsClear(board, x, y, RotationTarget[entry])) return 0;
  }
  return 1;
}

void RotatePiece(HDC dc, char *code, int32_t x, int32_t y) {
  if (code[RotationFlag] == '0') return;
  char turned[BoxCells];
  for (int k = 0; k < BoxCells; k++) turned[RotationMap[k]] = code[k];
  DrawPiece(dc, code, x, y, CellEmpty);
  std::memcpy(code, turned, BoxCells);
  DrawPiece(dc, code, x, y, CellFilled);
}
