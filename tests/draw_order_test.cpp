// The order of drawing: a recording stand-in for the GDI and the window's drawing contexts shows
// which calls each operation, tick and key makes, and in what order.
//
// This program defines GetStockObject, SelectObject, Rectangle, TextOutA, GetDC and ReleaseDC
// itself, so the linker takes these in place of the layer's: it runs only where the layer, not a
// system DLL, provides them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw.h"
#include "game/game.h"
#include "game_fixture.h"
#include "shell/shell.h"

namespace {

// The six GDI and context functions at the end of this file append to this log in call order. It
// outlives a test, so it has to be cleared before an operation that is to be seen alone.
std::vector<std::string> calls;

// Stock objects are told apart by their index, which stands in for the object itself.
HGDIOBJ StockHandle(int index) {
  // The added 1 keeps WHITE_BRUSH, whose index is 0, from becoming a null handle; StockIndex takes
  // it off again.
  return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(index + 1));
}
int StockIndex(HGDIOBJ object) { return static_cast<int>(reinterpret_cast<intptr_t>(object)) - 1; }

// The pair starts as in a new device context: black pen, white brush. SetUp does not reset it, so
// a test relies on earlier drawing having put its pen and brush back.
HGDIOBJ selectedPen = StockHandle(BLACK_PEN);
HGDIOBJ selectedBrush = StockHandle(WHITE_BRUSH);
HDC const TheContext = reinterpret_cast<HDC>(0x1000);

std::string Join(const std::vector<std::string> &parts) {
  std::string joined;
  for (const std::string &part : parts) joined += part + "\n";
  return joined;
}

// What the drawing shows, one entry per Rectangle or TextOutA, named by what it paints.
std::vector<std::string> Shapes() {
  std::vector<std::string> shapes;
  for (const std::string &call : calls) {
    if (call.rfind("Rectangle", 0) == 0 || call.rfind("TextOutA", 0) == 0) shapes.push_back(call);
  }
  return shapes;
}

std::string Cell(int column, int row, bool filled) {
  // A cell starts one pixel in from its 25-pixel grid line: column 2, row 3 gives 51,76.
  return "Rectangle " + std::to_string(25 * column + 1) + "," + std::to_string(25 * row + 1) + " " +
         (filled ? "black/grey" : "white/white");
}

std::vector<std::string> PieceCells(const char *code, int column, int row, bool filled) {
  std::vector<std::string> cells;
  for (int k = 0; k < 9; k++) {
    // The box cells are in row-major order, so k = 5 lands two columns right and one row down. The
    // rotation flag after them is not read.
    if (code[k] == '1') cells.push_back(Cell(column + k % 3, row + k / 3, filled));
  }
  return cells;
}

void Append(std::vector<std::string> &to, const std::vector<std::string> &from) {
  to.insert(to.end(), from.begin(), from.end());
}

class DrawOrderTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetToProcessStart();
    NewGame();
    calls.clear();
  }
};

TEST_F(DrawOrderTest, CellSelectsPenThenBrushAndPutsThemBackInTheSameOrder) {
  DrawCell(TheContext, 2, 3, CellFilled);
  // A SelectObject entry names the object selected, then the one it replaced. 7 and 6 are the
  // black and the white pen, 0 and 1 the white and the light grey brush.
  EXPECT_EQ(Join(calls), Join({"GetStockObject 7", "SelectObject 7 -> 7", "GetStockObject 1",
                               "SelectObject 1 -> 0", "Rectangle 51,76 black/grey",
                               "SelectObject 7 -> 7", "SelectObject 0 -> 1"}));
  calls.clear();
  EraseRow(TheContext, 4);
  EXPECT_EQ(Join(calls), Join({"GetStockObject 6", "SelectObject 6 -> 7", "GetStockObject 0",
                               "SelectObject 0 -> 0", "Rectangle 2,101 white/white",
                               "SelectObject 7 -> 6", "SelectObject 0 -> 0"}));
  calls.clear();
  DrawFrame(TheContext);
  EXPECT_EQ(Join(calls),
            Join({"GetStockObject 7", "SelectObject 7 -> 7", "GetStockObject 0",
                  "SelectObject 0 -> 0", "Rectangle 0,0 black/white", "Rectangle 252,0 black/white",
                  "SelectObject 7 -> 7", "SelectObject 0 -> 0"}));
}

TEST_F(DrawOrderTest, PaintAllDrawsFrameTextsBoardPreviewThenThePiece) {
  PaintAll(TheContext);
  std::vector<std::string> expected = {"Rectangle 0,0 black/white", "Rectangle 252,0 black/white",
                                       "TextOutA 279,41 scorce : 0", "TextOutA 279,61 High  : 0",
                                       "TextOutA 279,81 speed : 0"};
  for (int row = 0; row < BoardRows; row++) {
    for (int column = 0; column < BoardColumns; column++)
      expected.push_back(Cell(column, row, false));
  }
  Append(expected, PieceCells(game.next, PreviewColumn, PreviewRow, true));
  // The falling piece is not stored in the board, so it must come after the board's white cells,
  // which would cover it.
  Append(expected, PieceCells(game.current, game.x, game.y, true));
  EXPECT_EQ(Join(Shapes()), Join(expected));
}

// A landing that clears a row and raises the speed, drawn in the order the player sees it.
TEST_F(DrawOrderTest, LandingTickDrawsRowsScoreSpeedNewPiecePreviewThenTheStep) {
  // The bar fills its box's middle column, so x = -1 puts it in column 0, the one gap in row 19.
  // It stands on rows 17 to 19 and completes that row; the point earned lifts the score from 99 to
  // 100, which is enough for speed 1.
  WriteBoard(game.board, 19, {".#########"});
  SetCode(game.current, UprightBar);
  game.x = -1;
  game.y = 17;
  game.score = 99;
  game.dropCountdown = 0;
  game.firstTickDone = 1;
  // Copied before the tick, which moves next into current and then overwrites next.
  const std::string entering(game.next, PieceCodeLength);
  GameTick(nullptr, TheContext);
  const std::string following(game.next, PieceCodeLength);

  std::vector<std::string> expected = {"Rectangle 2,476 white/white"};  // row 19 wiped
  // LandPiece redraws from row 0 down to the bottom of the box, 17 + 2 = 19.
  for (int row = 0; row <= 19; row++) {
    for (int column = 0; column < BoardColumns; column++) {
      const bool filled = row == 19 && column == 0;  // the bar's two upper cells moved down one
      expected.push_back(Cell(column, row, filled || (row == 18 && column == 0)));
    }
  }
  Append(expected, {"TextOutA 279,41 scorce : 100", "TextOutA 279,61 High  : 100",
                    "TextOutA 279,81 speed : 1"});
  Append(expected, PieceCells(entering.c_str(), 4, 0, true));
  // The preview is wiped with the shape it was showing, which is the piece that has just entered.
  Append(expected, PieceCells(entering.c_str(), PreviewColumn, PreviewRow, false));
  Append(expected, PieceCells(following.c_str(), PreviewColumn, PreviewRow, true));
  Append(expected, PieceCells(entering.c_str(), 4, 0, false));
  Append(expected, PieceCells(entering.c_str(), 4, 1, true));
  EXPECT_EQ(Join(Shapes()), Join(expected));
}

TEST_F(DrawOrderTest, LandingThatClearsNothingWritesNoText) {
  SetCode(game.current, UprightBar);
  // The bar rests on the floor in column 3 of an empty board, so no row fills and AddScore is
  // skipped.
  game.x = 2;
  game.y = 17;
  game.score = 150;  // the speed test still runs and raises the speed
  game.dropCountdown = 0;
  game.firstTickDone = 1;
  GameTick(nullptr, TheContext);
  std::vector<std::string> texts;
  for (const std::string &shape : Shapes()) {
    if (shape.rfind("TextOutA", 0) == 0) texts.push_back(shape);
  }
  EXPECT_EQ(Join(texts), Join({"TextOutA 279,81 speed : 1"}));
}

TEST_F(DrawOrderTest, EveryKeyTakesAndGivesBackAContext) {
  const HWND window = reinterpret_cast<HWND>(0x2000);
  for (WPARAM key : {WPARAM{VK_LEFT}, WPARAM{VK_UP}, WPARAM{VK_RIGHT}, WPARAM{VK_DOWN},
                     WPARAM{VK_SPACE}, WPARAM{VK_ESCAPE}, WPARAM{'A'}}) {
    SCOPED_TRACE(key);
    calls.clear();
    HandleKeyDown(window, key);
    // Ends the test on a short log, because front and back need entries to read and must be two
    // different ones.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "GetDC");
    EXPECT_EQ(calls.back(), "ReleaseDC");
  }
}

TEST_F(DrawOrderTest, ShiftErasesEveryOldCellBeforeDrawingTheNewOnes) {
  const HWND window = reinterpret_cast<HWND>(0x2000);
  HandleKeyDown(window, VK_LEFT);
  // The old and new places can overlap, so erasing a cell after the new ones are drawn could leave
  // a hole in the piece.
  std::vector<std::string> expected = PieceCells(game.current, 4, 0, false);
  Append(expected, PieceCells(game.current, 3, 0, true));
  EXPECT_EQ(Join(Shapes()), Join(expected));

  // Refused: against the wall nothing is drawn.
  game.x = -1;
  SetCode(game.current, UprightBar);
  calls.clear();
  HandleKeyDown(window, VK_LEFT);
  // The whole log is compared, not just the shapes, so even a pen selection would fail here.
  EXPECT_EQ(Join(calls), Join({"GetDC", "ReleaseDC"}));
}

}  // namespace

// ---- The recording stand-ins ----

HGDIOBJ GetStockObject(int index) {
  calls.push_back("GetStockObject " + std::to_string(index));
  return StockHandle(index);
}

HGDIOBJ SelectObject(HDC, HGDIOBJ object) {
  const int index = StockIndex(object);
  // The two pen indexes go to the pen slot and anything else to the brush slot, so a font selected
  // here would be taken for a brush.
  HGDIOBJ &slot = index == WHITE_PEN || index == BLACK_PEN ? selectedPen : selectedBrush;
  HGDIOBJ previous = slot;
  slot = object;
  calls.push_back("SelectObject " + std::to_string(index) + " -> " +
                  std::to_string(StockIndex(previous)));
  return previous;
}

BOOL Rectangle(HDC, int left, int top, int, int) {
  const int pen = StockIndex(selectedPen);
  const int brush = StockIndex(selectedBrush);
  // Only the top left corner is logged, so a wrong width or height does not show here. A pen other
  // than black and a brush other than light grey both read as white.
  calls.push_back("Rectangle " + std::to_string(left) + "," + std::to_string(top) + " " +
                  (pen == BLACK_PEN ? "black" : "white") + "/" +
                  (brush == LTGRAY_BRUSH ? "grey" : "white"));
  return TRUE;
}

BOOL TextOutA(HDC, int x, int y, LPCSTR text, int length) {
  // The length decides where the text ends; TextOutA does not need a terminating null.
  calls.push_back("TextOutA " + std::to_string(x) + "," + std::to_string(y) + " " +
                  std::string(text, static_cast<size_t>(length)));
  return TRUE;
}

HDC GetDC(HWND) {
  calls.push_back("GetDC");
  // The same context comes back whatever the window, so the tests can pass an invented window
  // handle.
  return TheContext;
}

int ReleaseDC(HWND, HDC) {
  calls.push_back("ReleaseDC");
  return 1;
}
