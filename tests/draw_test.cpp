// The drawing, pixel for pixel: cells, pieces, rows, frames, text lines and the full repaint.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "draw/draw.h"
#include "game/game.h"
#include "game_fixture.h"
#include "pixel_canvas.h"

namespace {

// Checks the pixels of cell (c, r): a black ring with light grey inside, or all white.
void ExpectCell(const PixelCanvas &canvas, int c, int r, bool filled) {
  // A cell covers 24 by 24 pixels and leaves the lines at 25 * c and 25 * r free: cell (3, 7) runs
  // from 76 to 99 across and from 176 to 199 down.
  for (int y = 25 * r + 1; y <= 25 * r + 24; y++) {
    for (int x = 25 * c + 1; x <= 25 * c + 24; x++) {
      const bool ring = x == 25 * c + 1 || x == 25 * c + 24 || y == 25 * r + 1 || y == 25 * r + 24;
      const uint32_t expected = !filled ? White : ring ? Black : LightGrey;
      // A failed ASSERT leaves only this helper, so a bad cell gives one message and the calling
      // test goes on.
      ASSERT_EQ(canvas.At(x, y), expected)
          << "cell (" << c << ", " << r << ") at " << x << ", " << y;
    }
  }
}

// The lines between cells around cell (c, r) keep what they held.
void ExpectGridLinesUntouched(const PixelCanvas &canvas, int c, int r) {
  for (int i = 0; i <= 25; i++) {
    ASSERT_EQ(canvas.At(25 * c, 25 * r + i), Untouched) << "left line, " << i;
    ASSERT_EQ(canvas.At(25 * c + 25, 25 * r + i), Untouched) << "right line, " << i;
    ASSERT_EQ(canvas.At(25 * c + i, 25 * r), Untouched) << "top line, " << i;
    ASSERT_EQ(canvas.At(25 * c + i, 25 * r + 25), Untouched) << "bottom line, " << i;
  }
}

TEST(DrawCell, LastModeWinsAndTheGridLinesStayUntouched) {
  struct Case {
    DrawMode first;
    DrawMode second;
    bool filled;
  };
  // The modes 7 and -1 are expected to fill as well: DrawCell may paint white for CellEmpty alone.
  for (const Case &c : {Case{CellEmpty, CellFilled, true}, Case{CellFilled, CellEmpty, false},
                        Case{CellEmpty, 7, true}, Case{CellFilled, -1, true}}) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    PixelCanvas canvas;
    DrawCell(canvas.dc(), 3, 7, c.first);
    DrawCell(canvas.dc(), 3, 7, c.second);
    ExpectCell(canvas, 3, 7, c.filled);
    ExpectGridLinesUntouched(canvas, 3, 7);
  }
}

TEST(DrawCell, PreviewCellsUseTheSameGrid) {
  PixelCanvas canvas;
  DrawCell(canvas.dc(), 15, 18, CellFilled);
  ExpectCell(canvas, 15, 18, true);
  // The cell's first pixel is 25 * 15 + 1 = 376 across and 25 * 18 + 1 = 451 down, and its last is
  // 23 further on each way; 400, 475 is already on the next grid lines.
  EXPECT_EQ(canvas.At(376, 451), Black);
  EXPECT_EQ(canvas.At(399, 474), Black);
  EXPECT_EQ(canvas.At(400, 475), Untouched);
}

TEST(DrawPiece, TeeInThePreviewCoversExactlyItsFourCells) {
  PixelCanvas canvas;
  // The code 0101110001 fills box cells 1, 3, 4 and 5: the middle of the top row and the whole
  // second row.
  DrawPiece(canvas.dc(), PieceCatalogue[6], PreviewColumn, PreviewRow, CellFilled);
  ExpectCell(canvas, 14, 16, true);
  ExpectCell(canvas, 13, 17, true);
  ExpectCell(canvas, 14, 17, true);
  ExpectCell(canvas, 15, 17, true);
  // The lines between the cells and the box's empty cells, bottom row included, are untouched.
  EXPECT_EQ(canvas.Count(350, 401, 351, 450, Untouched), 49);
  // Count leaves out its right and bottom edges. This strip is one pixel wide and 49 high: two
  // cells of 24 and the line between them.
  EXPECT_EQ(canvas.Count(375, 401, 376, 450, Untouched), 49);
  EXPECT_EQ(canvas.Count(326, 401, 350, 425, Untouched), 24 * 24);
  // Three cells and the two lines between them make 3 * 24 + 2 = 74 pixels.
  EXPECT_EQ(canvas.Count(326, 451, 400, 475, Untouched), 74 * 24);
}

TEST(DrawPiece, EmptyModePaintsOnlyThePieceCellsWhite) {
  PixelCanvas canvas;
  DrawPiece(canvas.dc(), UprightBar, 4, 10, CellEmpty);
  for (int r = 10; r <= 12; r++) ExpectCell(canvas, 5, r, false);
  EXPECT_EQ(canvas.Count(0, 0, canvas.width(), canvas.height(), White), 3 * 24 * 24);
}

TEST(DrawRows, StopsAtTheBottomRowWhateverLastItIsGiven) {
  // LandPiece passes y + 2 as the last row without limiting it: a square on the floor rests at y =
  // 18 and gives 20, one past the board's last row.
  for (int last : {19, 20, 21}) {
    SCOPED_TRACE(last);
    PixelCanvas canvas;
    Board board;
    WriteBoard(board, 18, {"#.#.#.#.#.", "##########"});
    DrawRows(canvas.dc(), 18, last, board);
    for (int c = 0; c < BoardColumns; c++) {
      ExpectCell(canvas, c, 18, c % 2 == 0);
      ExpectCell(canvas, c, 19, true);
    }
    EXPECT_EQ(canvas.Count(0, 500, canvas.width(), canvas.height(), Untouched),
              canvas.width() * (canvas.height() - 500));
    EXPECT_EQ(canvas.Count(0, 0, canvas.width(), 451, Untouched), canvas.width() * 451);
  }
}

TEST(EraseRow, PaintsTheBandFromTwoToTwoHundredFifty) {
  PixelCanvas canvas;
  EraseRow(canvas.dc(), 4);
  for (int y = 101; y <= 124; y++) {
    ASSERT_EQ(canvas.At(1, y), Untouched) << y;
    // The band runs from x = 2 to 250, which is 249 pixels. Cells of column 0 start at x = 1, so
    // their left edge survives the wipe until LandPiece redraws the rows.
    ASSERT_EQ(canvas.Count(2, y, 251, y + 1, White), 249) << y;
    ASSERT_EQ(canvas.At(251, y), Untouched) << y;
  }
  EXPECT_EQ(canvas.Count(0, 100, canvas.width(), 101, Untouched), canvas.width());
  EXPECT_EQ(canvas.Count(0, 125, canvas.width(), 126, Untouched), canvas.width());
}

TEST(DrawFrame, TwoBlackRingsSideBySideWhiteInside) {
  PixelCanvas canvas;
  DrawFrame(canvas.dc());
  for (int y = 0; y <= 501; y++) {
    // The right frame begins where the left one ends, so the line between them is two pixels wide,
    // 251 and 252.
    for (int x : {0, 251, 252, 451}) ASSERT_EQ(canvas.At(x, y), Black) << x << ", " << y;
    ASSERT_EQ(canvas.At(452, y), Untouched) << y;
  }
  for (int x = 0; x <= 451; x++) {
    ASSERT_EQ(canvas.At(x, 0), Black) << x;
    ASSERT_EQ(canvas.At(x, 501), Black) << x;
    ASSERT_EQ(canvas.At(x, 502), Untouched) << x;
  }
  EXPECT_EQ(canvas.Count(1, 1, 251, 501, White), 250 * 500);
  EXPECT_EQ(canvas.Count(253, 1, 451, 501, White), 198 * 500);
}

// Text pixels depend on the font, so a line is compared with TextOutA of the text it must read.
struct TextLine {
  int x;
  int y;
  std::string text;
};

void ExpectSamePicture(const std::function<void(HDC)> &draw, const std::vector<TextLine> &lines) {
  // Comparing whole canvases catches a stray mark as well as a missing or misplaced line.
  PixelCanvas drawn;
  draw(drawn.dc());
  PixelCanvas expected;
  for (const TextLine &line : lines) {
    TextOutA(expected.dc(), line.x, line.y, line.text.c_str(), static_cast<int>(line.text.size()));
  }
  std::string difference;
  EXPECT_TRUE(drawn.SameAs(expected, &difference)) << difference;
  // Without this check, two canvases on which no text came out would compare equal and pass.
  EXPECT_LT(expected.Count(0, 0, expected.width(), expected.height(), Untouched),
            expected.width() * expected.height())
      << "the expected text drew nothing";
}

TEST(TextLines, ReadAsTheGameWritesThem) {
  ExpectSamePicture([](HDC dc) { ShowScore(dc, 5, 5); },
                    {{279, 41, "scorce : 5"}, {279, 61, "High  : 5"}});
  ExpectSamePicture([](HDC dc) { ShowScore(dc, 1234, 98765); },
                    {{279, 41, "scorce : 1234"}, {279, 61, "High  : 98765"}});
  ExpectSamePicture([](HDC dc) { ShowScore(dc, -7, 0); },
                    {{279, 41, "scorce : -7"}, {279, 61, "High  : 0"}});
  ExpectSamePicture([](HDC dc) { ShowSpeed(dc, 9); }, {{279, 81, "speed : 9"}});
  // With its sign, the lowest value takes eleven characters, the longest decimal text of a 32-bit
  // integer.
  ExpectSamePicture([](HDC dc) { ShowScore(dc, INT32_MIN, INT32_MAX); },
                    {{279, 41, "scorce : -2147483648"}, {279, 61, "High  : 2147483647"}});
}

TEST(TextLines, ShorterTextLeavesTheTailOfTheLongerOne) {
  PixelCanvas canvas;
  ShowSpeed(canvas.dc(), 10);
  PixelCanvas onlyTen;
  ShowSpeed(onlyTen.dc(), 10);
  ShowSpeed(canvas.dc(), 2);
  PixelCanvas two;
  ShowSpeed(two.dc(), 2);
  // Right of where "speed : 2" ends, the "0" of "speed : 10" is still there.
  int tail = 0;
  for (int y = 81; y < 110; y++) {
    for (int x = 279; x < 400; x++) {
      // A pixel that the short text leaves alone and the long one paints belongs to the tail, and
      // must still hold the long text's colour.
      if (two.At(x, y) == Untouched && onlyTen.At(x, y) != Untouched) {
        ASSERT_EQ(canvas.At(x, y), onlyTen.At(x, y));
        tail++;
      }
    }
  }
  // Zero would mean that no tail pixel was found and so nothing was compared.
  EXPECT_GT(tail, 0);
}

// Every operation that selects a pen and a brush gives the previous ones back.
TEST(DrawingOperations, LeaveThePenAndBrushAsTheyFoundThem) {
  const std::vector<std::pair<const char *, std::function<void(HDC)>>> operations = {
      {"DrawCell filled", [](HDC dc) { DrawCell(dc, 1, 1, CellFilled); }},
      {"DrawCell empty", [](HDC dc) { DrawCell(dc, 1, 1, CellEmpty); }},
      {"DrawPiece", [](HDC dc) { DrawPiece(dc, Tee, 2, 2, CellFilled); }},
      {"EraseRow", [](HDC dc) { EraseRow(dc, 3); }},
      {"DrawFrame", [](HDC dc) { DrawFrame(dc); }},
      {"ShowScore", [](HDC dc) { ShowScore(dc, 3, 3); }},
      {"ShowSpeed", [](HDC dc) { ShowSpeed(dc, 3); }},
      {"PaintAll", [](HDC dc) { PaintAll(dc); }},
  };
  // PaintAll reads the global game, so it needs a board and pieces set up first.
  ResetToProcessStart();
  NewGame();
  for (const auto &[name, operation] : operations) {
    SCOPED_TRACE(name);
    PixelCanvas canvas;
    // A new context holds a black pen and a white brush. Selecting others makes an operation fail
    // if it puts back those defaults instead of what it found.
    SelectObject(canvas.dc(), GetStockObject(WHITE_PEN));
    SelectObject(canvas.dc(), GetStockObject(LTGRAY_BRUSH));
    operation(canvas.dc());
    EXPECT_EQ(canvas.SelectedPen(), GetStockObject(WHITE_PEN));
    EXPECT_EQ(canvas.SelectedBrush(), GetStockObject(LTGRAY_BRUSH));
  }
}

TEST(PaintAll, FreshGameShowsFramesBoardPiecesAndTexts) {
  ResetToProcessStart();
  // From start state 1, NextRandom gives 41 and then 18467; modulo 7 they pick catalogue entries 6
  // and 1, the tee and the bar. Changing the generator, the order of the two draws or the
  // catalogue's order changes the shapes expected below.
  NewGame();
  PixelCanvas canvas;
  PaintAll(canvas.dc());
  // The tee falling: (5, 0), then (4, 1), (5, 1), (6, 1).
  for (int r = 0; r < BoardRows; r++) {
    for (int c = 0; c < BoardColumns; c++) {
      const bool filled = (r == 0 && c == 5) || (r == 1 && c >= 4 && c <= 6);
      ExpectCell(canvas, c, r, filled);
    }
  }
  // The bar in the preview: column 14, rows 16 to 18.
  for (int r = 16; r <= 18; r++) ExpectCell(canvas, 14, r, true);
  ExpectCell(canvas, 13, 17, false);
  // Nothing outside the game area.
  EXPECT_EQ(canvas.Count(452, 0, canvas.width(), canvas.height(), Untouched),
            (canvas.width() - 452) * canvas.height());
  EXPECT_EQ(canvas.Count(0, 502, 452, canvas.height(), Untouched), 452 * (canvas.height() - 502));
  // The board's spare column and row and the lines between cells are white.
  EXPECT_EQ(canvas.Count(250, 1, 251, 501, White), 500);
  // The last cells end at 25 * 9 + 24 = 249 across and 25 * 19 + 24 = 499 down, while the inside
  // of the frame reaches 250 and 500.
  EXPECT_EQ(canvas.Count(1, 500, 251, 501, White), 250);
  // This line between columns 4 and 5 passes through the tee's row of three, whose cells must not
  // touch it.
  EXPECT_EQ(canvas.Count(125, 1, 126, 501, White), 500);
}

TEST(PaintAll, DrawsEveryRowOfTheBoardFromTheTopOneToTheFloor) {
  ResetToProcessStart();
  NewGame();
  // Filled cells in the top row and the two lowest ones reveal a repaint that stops short at
  // either end.
  WriteBoard(game.board, 0, {"#........#", "", "", "", "", "", "", "", "",           "",
                             "",           "", "", "", "", "", "", "", ".#.......#", "##.######."});
  game.x = 4;
  // The piece sits among empty rows, so it hides no filled cell of the board.
  game.y = 8;
  PixelCanvas canvas;
  PaintAll(canvas.dc());
  for (int r = 0; r < BoardRows; r++) {
    for (int c = 0; c < BoardColumns; c++) {
      const bool piece = (r == 8 && c == 5) || (r == 9 && c >= 4 && c <= 6);  // the tee
      ExpectCell(canvas, c, r, piece || game.board[r * BoardColumns + c] == '1');
    }
  }
}

TEST(PaintAll, TextsMatchTheLinesOfAFrameWithTheScoreOnBoth) {
  ResetToProcessStart();
  NewGame();
  game.score = 321;
  game.speed = 3;
  PixelCanvas painted;
  PaintAll(painted.dc());
  PixelCanvas expected;
  // The frame goes first, as its white inside would wipe out text drawn before it.
  DrawFrame(expected.dc());
  const std::vector<TextLine> lines = {
      {279, 41, "scorce : 321"}, {279, 61, "High  : 321"}, {279, 81, "speed : 3"}};
  for (const TextLine &line : lines) {
    TextOutA(expected.dc(), line.x, line.y, line.text.c_str(), static_cast<int>(line.text.size()));
  }
  // Compare the side panel above the preview: only the frame and the three lines are there.
  for (int y = 0; y < 400; y++) {
    // The preview starts at pixel row 25 * 16 + 1 = 401, so the 400 rows compared stay clear of
    // it.
    for (int x = 252; x < 452; x++) {
      ASSERT_EQ(painted.At(x, y), expected.At(x, y)) << x << ", " << y;
    }
  }
}

}  // namespace
