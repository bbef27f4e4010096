// The drawing operations, over the stock pens and brushes, Rectangle and TextOutA.
#include <windows.h>

#include <cstdio>

#include "draw/draw.h"
#include "game/game.h"

namespace {

// Columns end at 10 * 25 = 250, excluded, so cells reach x = 249; the frame's black right edge
// falls at x = 251.
constexpr int BoardFrameRight = BoardColumns * CellPitch + 2;  // 252
constexpr int RowBandLeft = 2;
// Rectangle leaves out its right edge, so a band stops at x = 250 and the frame line at 251
// survives.
constexpr int RowBandRight = BoardFrameRight - 1;  // 251
constexpr int TextLeft = 279;
constexpr int ScoreLineTop = 41;
constexpr int HighLineTop = 61;
constexpr int SpeedLineTop = 81;
constexpr int LastBoardRow = BoardRows - 1;

// Selects a stock pen and brush for the life of the object and puts the previous ones back.
class StockPenAndBrush {
 public:
  StockPenAndBrush(HDC dc, int pen, int brush) : dc_(dc) {
    // SelectObject replaces only the object of the same kind and returns it, so pen and brush are
    // saved separately.
    oldPen_ = SelectObject(dc_, GetStockObject(pen));
    oldBrush_ = SelectObject(dc_, GetStockObject(brush));
  }
  ~StockPenAndBrush() {
    SelectObject(dc_, oldPen_);
    SelectObject(dc_, oldBrush_);
  }
  // A copy would put the old objects back a second time, perhaps in the middle of a later drawing.
  StockPenAndBrush(const StockPenAndBrush &) = delete;
  StockPenAndBrush &operator=(const StockPenAndBrush &) = delete;

 private:
  HDC dc_;
  HGDIOBJ oldPen_;
  HGDIOBJ oldBrush_;
};

// format must take exactly one int. The longest line, "scorce : -2147483648", has 20 characters,
// so length stays within text.
void WriteLine(HDC dc, int top, const char *format, int32_t value) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, format, static_cast<int>(value));
  TextOutA(dc, TextLeft, top, text, length);
}

}  // namespace

void DrawCell(HDC dc, int32_t column, int32_t row, DrawMode mode) {
  const bool empty = mode == CellEmpty;
  // An empty cell needs the white pen too, or the black ring of a filled cell would stay.
  StockPenAndBrush select(dc, empty ? WHITE_PEN : BLACK_PEN, empty ? WHITE_BRUSH : LTGRAY_BRUSH);
  // Cell (1, 0) gives Rectangle (26, 1, 50, 25), which paints x 26 to 49 and y 1 to 24.
  Rectangle(dc, CellPitch * column + 1, CellPitch * row + 1, CellPitch * column + CellPitch,
            CellPitch * row + CellPitch);
}

void DrawPiece(HDC dc, const char *piece, int32_t column, int32_t row, DrawMode mode) {
  for (int i = 0; i < BoxSize; i++) {
    for (int j = 0; j < BoxSize; j++) {
      // Row 1, column 2 of the box is piece[5]; the rotation flag at index 9 is never reached.
      if (piece[BoxSize * i + j] == '1') DrawCell(dc, column + j, row + i, mode);
    }
  }
}

void EraseRow(HDC dc, int32_t row) {
  StockPenAndBrush select(dc, WHITE_PEN, WHITE_BRUSH);
  Rectangle(dc, RowBandLeft, CellPitch * row + 1, RowBandRight, CellPitch * row + CellPitch);
}

void DrawRows(HDC dc, int32_t first, int32_t last, const char *board) {
  // Without the cap, a box hanging below the board would read past its 200 cells. first is not
  // checked and must be at least 0.
  if (last > LastBoardRow) last = LastBoardRow;
  for (int32_t row = first; row <= last; row++) {
    for (int32_t column = 0; column < BoardColumns; column++) {
      // '1' gives CellFilled (0) and '0' gives CellEmpty (1).
      DrawCell(dc, column, row, '1' - board[row * BoardColumns + column]);
    }
  }
}

void DrawFrame(HDC dc) {
  StockPenAndBrush select(dc, BLACK_PEN, WHITE_BRUSH);
  Rectangle(dc, 0, 0, BoardFrameRight, GameAreaHeight);
  // Starts at x = 252, right after the first frame's last pixel, so the two black edges stand side
  // by side.
  Rectangle(dc, BoardFrameRight, 0, GameAreaWidth, GameAreaHeight);
}

void ShowScore(HDC dc, int32_t score, int32_t high) {
  // "scorce" and the two spaces after "High" are the game's own texts, kept on purpose.
  WriteLine(dc, ScoreLineTop, "scorce : %d", score);
  WriteLine(dc, HighLineTop, "High  : %d", high);
}

void ShowSpeed(HDC dc, int32_t speed) { WriteLine(dc, SpeedLineTop, "speed : %d", speed); }

void PaintAll(HDC dc) {
  // The frames come first because their white brush wipes everything inside them.
  DrawFrame(dc);
  ShowScore(dc, game.score, game.score);  // the High line shows the score, on purpose
  ShowSpeed(dc, game.speed);
  DrawRows(dc, 0, LastBoardRow, game.board);
  DrawPiece(dc, game.next, PreviewColumn, PreviewRow, CellFilled);
  // Comes after DrawRows, which paints empty cells white and would cover the falling piece.
  DrawPiece(dc, game.current, game.x, game.y, CellFilled);
}
