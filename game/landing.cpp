// Landing: the piece enters the board, the full rows of its box go, the rows above move down.
#include <cstring>

#include "draw/draw.h"
#include "game/game.h"

namespace {

constexpr int EmptyRowSource = -1;
// The box's bottom row, counted from its top.
constexpr int LastBoxRow = BoxSize - 1;
// A piece at rest with its box's top at this row or above ends the game, unless it made room.
constexpr int32_t TopDangerRow = 2;
constexpr char EmptyRow[] = "0000000000";

bool IsFull(const char *board, int32_t row) {
  return std::memchr(board + row * BoardColumns, '0', BoardColumns) == nullptr;
}

}  // namespace

void CopyRow(int32_t source, int32_t destination, char *board) {
  const char *from = source == EmptyRowSource ? EmptyRow : board + source * BoardColumns;
  std::memcpy(board + destination * BoardColumns, from, BoardColumns);
}

void CompactRows(char *board, const char *flags, int32_t y) {
  // The rows that stay move down over the flagged ones, from the bottom of the window up, so
  // every row is read before anything is written over it. Window rows below the floor are
  // never flagged and come first, while d still stands on them: they are only counted.
  int32_t d = y + LastBoxRow;
  for (int k = LastBoxRow; k >= 0; k--) {
    if (flags[k] != '0') continue;
    if (y + k != d) CopyRow(y + k, d, board);
    d--;
  }
  if (d == y - 1) return;
  const int32_t removed = d - y + 1;
  for (int32_t s = y - 1; s >= 0; s--) {
    CopyRow(s, d, board);
    d--;
  }
  for (int32_t t = 0; t < removed; t++) CopyRow(EmptyRowSource, t, board);
}

int LandPiece(HDC dc, const char *piece, char *board, int32_t x, int32_t y) {
  char flags[] = "000";
  int removed = 0;

  for (int i = 0; i < BoxSize; i++) {
    if (y + i > BoardRows - 1) break;
    for (int j = 0; j < BoxSize; j++) {
      if (piece[BoxSize * i + j] == '1') board[(y + i) * BoardColumns + x + j] = '1';
    }
  }

  for (int i = 0; i < BoxSize && y + i <= BoardRows - 1; i++) {
    if (IsFull(board, y + i)) {
      flags[i] = '1';
      removed++;
    }
  }

  for (int i = 0; i < BoxSize; i++) {
    if (flags[i] == '1') EraseRow(dc, y + i);
  }
  CompactRows(board, flags, y);
  DrawRows(dc, 0, y + LastBoxRow, board);

  // A piece that comes to rest with its box too near the top ends the game, unless it
  // cleared enough rows to make room.
  return y + removed > TopDangerRow ? removed : -1;
}
