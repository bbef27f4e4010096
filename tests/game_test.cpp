// The rules: random source, new game, movement tests, rotation, landing, the tick and scoring.
#include <gtest/gtest.h>

#include <random>

#include "draw/draw.h"
#include "end_run_check.h"
#include "game/game.h"
#include "game_fixture.h"
#include "pixel_canvas.h"

// The end of a run that a test expects: the process ends with the game's code. GoogleTest has
// no death tests under emscripten; there the end of a run throws its code instead.
#if GTEST_HAS_DEATH_TEST
#define EXPECT_RUN_ENDS_WITH(statement, exitCode)   \
  EXPECT_EXIT(                                      \
      {                                             \
        gameOverExpected = true;                    \
        statement;                                  \
        std::exit(3); /* the statement came back */ \
      },                                            \
      testing::ExitedWithCode(exitCode), "")
#else
#include "web/run_ended.h"
#define EXPECT_RUN_ENDS_WITH(statement, exitCode)      \
  do {                                                 \
    gameOverExpected = true;                           \
    try {                                              \
      statement;                                       \
      ADD_FAILURE() << "the run went on: " #statement; \
    } catch (const RunEnded &ended) {                  \
      EXPECT_EQ(ended.code, exitCode);                 \
    }                                                  \
    gameOverExpected = false;                          \
  } while (false)
#endif

namespace {

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case> &test) {
  return test.param.name;
}

// ---- The random source and the new game ----

TEST(RandomSource, FirstDrawsFromTheStartStateGiveSixOneSixFive) {
  ResetToProcessStart();
  const int first = NextRandom();
  EXPECT_EQ(first, 41);  // (1 * 214013 + 2531011) >> 16
  std::vector<int> indices = {first % PieceCount};
  for (int i = 0; i < 3; i++) indices.push_back(NextRandom() % PieceCount);
  EXPECT_EQ(indices, (std::vector<int>{6, 1, 6, 5}));
}

TEST(RandomSource, SeedFixesTheSequenceAndStaysWithinFifteenBits) {
  SeedRandom(1766365200u);
  std::vector<int> first;
  for (int i = 0; i < 1000; i++) {
    first.push_back(NextRandom());
    ASSERT_GE(first.back(), 0);
    ASSERT_LE(first.back(), 32767);
  }
  SeedRandom(1766365200u);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(NextRandom(), first[static_cast<size_t>(i)]);
  // The state wraps modulo 2^32: from 0xffffffff the next state is 2531011 - 214013.
  SeedRandom(0xffffffffu);
  EXPECT_EQ(NextRandom(), (2316998 >> 16) & 0x7fff);
}

// Only a new process shows the generator's own start state: every other test seeds it.
TEST(RandomSource, StartsAtOneInANewProcess) {
#if GTEST_HAS_DEATH_TEST
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child runs the program afresh
  EXPECT_EXIT(std::exit(NextRandom() == 41 ? 0 : 1), testing::ExitedWithCode(0), "");
#else
  GTEST_SKIP() << "no death tests in this build, so no new process to look at";
#endif
}

TEST(NewGame, SetsUpTheSameFirstPiecesInEveryRun) {
  ResetToProcessStart();
  NewGame();
  EXPECT_EQ(std::string(game.board, BoardCells), std::string(BoardCells, '0'));
  EXPECT_EQ(game.x, 4);
  EXPECT_EQ(game.y, 0);
  EXPECT_EQ(game.score, 0);
  EXPECT_EQ(game.speed, 0);
  EXPECT_EQ(game.dropInterval, 100);
  EXPECT_EQ(game.dropCountdown, 100);
  EXPECT_EQ(game.firstTickDone, 0);
  EXPECT_EQ(Code(game.current), "0101110001");
  EXPECT_EQ(Code(game.next), "0100100101");
  EXPECT_EQ(game.lastPieceIndex, 1);
}

TEST(NewGame, KeepsSpeedAndCountsDownFromTheCurrentInterval) {
  ResetToProcessStart();
  game.speed = 3;
  game.dropInterval = 70;
  game.firstTickDone = 1;
  NewGame();
  EXPECT_EQ(game.speed, 3);
  EXPECT_EQ(game.dropInterval, 70);
  EXPECT_EQ(game.dropCountdown, 70);
  EXPECT_EQ(game.firstTickDone, 1);
}

TEST(PieceCatalogue, OnlyTheSquareNeverTurnsAndEveryPieceCoversTheCentre) {
  for (int i = 0; i < PieceCount; i++) {
    SCOPED_TRACE(i);
    ASSERT_EQ(std::strlen(PieceCatalogue[i]), static_cast<size_t>(PieceCodeLength));
    EXPECT_EQ(PieceCatalogue[i][RotationFlag], i == 0 ? '0' : '1');
    EXPECT_EQ(PieceCatalogue[i][4], '1');
  }
}

// ---- Movement tests ----

// A few rows of the board drawn as text from row `top` down: '#' a filled board cell, 'o' a cell
// of the falling piece (not on the board), anything else empty. The 'o's must be where the code
// at (x, y) puts them, so a fixture cannot draw one thing and test another.
struct DrawnBoard {
  int top;
  std::vector<std::string> rows;
};

std::string PieceCellsDrawn(const DrawnBoard &drawn) {
  std::string cells;
  int row = drawn.top;
  for (const std::string &text : drawn.rows) {
    for (size_t c = 0; c < text.size(); c++) {
      if (text[c] == 'o') cells += std::to_string(row) + "," + std::to_string(c) + " ";
    }
    row++;
  }
  return cells;
}

std::string PieceCellsOf(const char *code, int32_t x, int32_t y) {
  std::string cells;
  for (int k = 0; k < BoxCells; k++) {
    if (code[k] == '1') cells += std::to_string(y + k / 3) + "," + std::to_string(x + k % 3) + " ";
  }
  return cells;
}

struct MoveCase {
  const char *name;
  const char *code;
  int32_t x;
  int32_t y;
  DrawnBoard board;
  int fall;
  int left;
  int right;
};
void PrintTo(const MoveCase &c, std::ostream *out) { *out << c.name; }

class MovementTest : public testing::TestWithParam<MoveCase> {};

TEST_P(MovementTest, AnswersAsTheBoardAndWallsAllow) {
  const MoveCase &c = GetParam();
  ASSERT_EQ(PieceCellsDrawn(c.board), PieceCellsOf(c.code, c.x, c.y)) << "the drawing is wrong";
  Board board;
  WriteBoard(board, c.board.top, c.board.rows);
  const std::string before(board, BoardCells);
  EXPECT_EQ(CanFall(c.code, board, c.x, c.y), c.fall);
  EXPECT_EQ(CanMoveLeft(c.code, board, c.x, c.y), c.left);
  EXPECT_EQ(CanMoveRight(c.code, board, c.x, c.y), c.right);
  EXPECT_EQ(std::string(board, BoardCells), before) << "a test changed the board";
}

// The cases stay a table, with their boards drawn.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, MovementTest,
    testing::Values(
        MoveCase{"NewPieceOnEmptyBoard", Tee, 4, 0, {0, {
            ".....o....",
            "....ooo..."}}, 1, 1, 1},
        MoveCase{"BarAgainstLeftWall", UprightBar, -1, 5, {5, {
            "o.........",
            "o.........",
            "o........."}}, 1, 0, 1},
        MoveCase{"BarAgainstRightWall", UprightBar, 8, 5, {5, {
            ".........o",
            ".........o",
            ".........o"}}, 1, 1, 0},
        MoveCase{"SquareOnFloorWithItsEmptyRowBelowIt", Square, 3, 18, {18, {
            "...oo.....",
            "...oo....."}}, 0, 1, 1},
        MoveCase{"CellBelowEmptyBoxCellDoesNotStopFall", FootRight, 4, 10, {10, {
            ".....o....",
            ".....o....",
            ".....oo...",
            "....#....."}}, 1, 1, 1},
        MoveCase{"CellBelowFootStopsFall", FootRight, 4, 10, {10, {
            ".....o....",
            ".....o....",
            ".....oo...",
            "......#..."}}, 0, 1, 1},
        MoveCase{"CellBelowMiddleStopsFall", FootRight, 4, 10, {10, {
            ".....o....",
            ".....o....",
            ".....oo...",
            ".....#...."}}, 0, 1, 1},
        MoveCase{"CellLeftOfMiddleStopsLeftOnly", FootRight, 4, 10, {10, {
            ".....o....",
            "....#o....",
            ".....oo..."}}, 1, 0, 1},
        MoveCase{"CellRightOfFootStopsRightOnly", FootRight, 4, 10, {10, {
            ".....o....",
            ".....o....",
            ".....oo#.."}}, 1, 1, 0},
        MoveCase{"CellRightOfTopStopsRightOnly", FootRight, 4, 10, {10, {
            ".....o#...",
            ".....o....",
            ".....oo..."}}, 1, 1, 0},
        MoveCase{"DiagonalNeighboursAreNotExamined", Square, 4, 10, {9, {
            "...#..#...",
            "....oo....",
            "....oo....",
            "...#..#..."}}, 1, 1, 1},
        MoveCase{"FallsOntoTheBottomRow", UprightBar, 2, 16, {16, {
            "...o......",
            "...o......",
            "...o......",
            ".........."}}, 1, 1, 1},
        MoveCase{"FloorStopsWhateverTheBoardHolds", UprightBar, 2, 17, {17, {
            "...o......",
            "...o......",
            "...o....#."}}, 0, 1, 1},
        MoveCase{"TopLeftCornerOfTheBoard", Square, 0, 0, {0, {
            "oo........",
            "oo........"}}, 1, 0, 1},
        MoveCase{"BottomRightCornerOfTheBoard", Square, 8, 18, {18, {
            "........oo",
            "........oo"}}, 0, 1, 0},
        MoveCase{"OneColumnFromEachWall", UprightBar, 0, 10, {10, {
            ".o........",
            ".o........",
            ".o........"}}, 1, 1, 1}),
    CaseName<MoveCase>);
// clang-format on

TEST(Movement, LeftThenRightComesBackToTheSameColumn) {
  Board board;
  std::memset(board, '0', BoardCells);
  int32_t x = 4;
  while (CanMoveLeft(UprightBar, board, x, 0)) x--;
  EXPECT_EQ(x, -1);
  while (CanMoveRight(UprightBar, board, x, 0)) x++;
  EXPECT_EQ(x, 8);
}

// ---- Rotation ----

struct RotationCase {
  const char *name;
  const char *code;
  int32_t x;
  int32_t y;
  DrawnBoard board;
  int allowed;
};
void PrintTo(const RotationCase &c, std::ostream *out) { *out << c.name; }

class RotationTest : public testing::TestWithParam<RotationCase> {};

TEST_P(RotationTest, AllowsTheTurnOnlyOnAClearPath) {
  const RotationCase &c = GetParam();
  ASSERT_EQ(PieceCellsDrawn(c.board), PieceCellsOf(c.code, c.x, c.y)) << "the drawing is wrong";
  Board board;
  WriteBoard(board, c.board.top, c.board.rows);
  EXPECT_EQ(CanRotate(c.code, board, c.x, c.y), c.allowed);
}

// The walls and the floor, and cells beside the box. Which box cells block which orientation is
// the table below.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, RotationTest,
    testing::Values(
        RotationCase{"BarOnEmptyBoard", UprightBar, 4, 10, {10, {
            ".....o....",
            ".....o....",
            ".....o...."}}, 1},
        RotationCase{"CellsAroundTheBoxDoNotMatter", UprightBar, 4, 10, {9, {
            "##########",
            "####.o.###",
            "####.o.###",
            "####.o.###",
            "##########"}}, 1},
        RotationCase{"SquareSurroundedStillAllowed", Square, 4, 10, {9, {
            "....##....",
            "...#oo#...",
            "...#oo#...",
            "....##...."}}, 1},
        RotationCase{"SquareInAFullBoxStillAllowed", Square, 4, 10, {10, {
            "....oo#...",
            "....oo#...",
            "....###..."}}, 1},
        RotationCase{"BarInLeftColumn", UprightBar, -1, 10, {10, {
            "o.........",
            "o.........",
            "o........."}}, 0},
        RotationCase{"BarInRightColumn", UprightBar, 8, 10, {10, {
            ".........o",
            ".........o",
            ".........o"}}, 0},
        RotationCase{"FlatBarOnTheFloor", FlatBar, 4, 18, {18, {
            "..........",
            "....ooo..."}}, 0},
        RotationCase{"BarAtTheTopOfTheBoard", UprightBar, 4, 0, {0, {
            ".....o....",
            ".....o....",
            ".....o...."}}, 1},
        RotationCase{"FlatBarAboveTheTop", FlatBar, 4, -1, {0, {
            "....ooo..."}}, 0},
        RotationCase{"BarAgainstTheLeftWallInside", UprightBar, 0, 10, {10, {
            ".o........",
            ".o........",
            ".o........"}}, 1},
        RotationCase{"BarAgainstTheRightWallInside", UprightBar, 7, 10, {10, {
            "........o.",
            "........o.",
            "........o."}}, 1}),
    CaseName<RotationCase>);
// clang-format on

// Every catalogue entry in its four orientations, as they follow each other under the turn, and
// for each the box cells whose filling alone refuses the turn: the cells that its ring cells
// pass over (one place on clockwise, along 0 1 2 5 8 7 6 3) and land on (two places on).
struct Orientation {
  const char *name;
  const char *cells;    // the box rows
  const char *blocked;  // '#': a board cell filled here refuses the turn
};

std::string Squeezed(const char *rows) {
  std::string text;
  for (const char *p = rows; *p != '\0'; p++) {
    if (*p != ' ') text += *p;
  }
  return text;
}

// clang-format off
const Orientation orientations[PieceCount][4] = {
    {{"Square0", "110 110 000", "... ... ..."},
     {"Square1", "110 110 000", "... ... ..."},
     {"Square2", "110 110 000", "... ... ..."},
     {"Square3", "110 110 000", "... ... ..."}},
    {{"Bar0", "010 010 010", "..# #.# #.."},
     {"Bar1", "000 111 000", "##. ... .##"},
     {"Bar2", "010 010 010", "..# #.# #.."},
     {"Bar3", "000 111 000", "##. ... .##"}},
    {{"FootRight0", "010 010 011", "..# #.# ##."},
     {"FootRight1", "000 111 100", "##. #.. .##"},
     {"FootRight2", "110 010 010", ".## #.# #.."},
     {"FootRight3", "001 111 000", "##. ..# .##"}},
    {{"FootLeft0", "010 010 110", "#.# #.# #.."},
     {"FootLeft1", "100 111 000", "### ... .##"},
     {"FootLeft2", "011 010 010", "..# #.# #.#"},
     {"FootLeft3", "000 111 001", "##. ... ###"}},
    {{"SkewLeftUp0", "100 110 010", "### #.. #.."},
     {"SkewLeftUp1", "011 110 000", "### ..# ..#"},
     {"SkewLeftUp2", "010 011 001", "..# ..# ###"},
     {"SkewLeftUp3", "000 011 110", "#.. #.. ###"}},
    {{"SkewMiddleUp0", "010 110 100", "### #.# ..."},
     {"SkewMiddleUp1", "110 011 000", ".## ..# .##"},
     {"SkewMiddleUp2", "001 011 010", "... #.# ###"},
     {"SkewMiddleUp3", "000 110 011", "##. #.. ##."}},
    {{"Tee0", "010 111 000", "### ..# .##"},
     {"Tee1", "010 011 010", "..# #.# ###"},
     {"Tee2", "000 111 010", "##. #.. ###"},
     {"Tee3", "010 110 010", "### #.# #.."}},
};
// clang-format on

TEST(Rotation, EachTurnGivesTheNextOrientationAndFourRestoreTheEntry) {
  PixelCanvas canvas;
  for (int i = 0; i < PieceCount; i++) {
    PieceCode code;
    SetCode(code, PieceCatalogue[i]);
    for (int turn = 0; turn < 4; turn++) {
      SCOPED_TRACE(orientations[i][turn].name);
      ASSERT_EQ(Code(code).substr(0, BoxCells), Squeezed(orientations[i][turn].cells));
      RotatePiece(canvas.dc(), code, 4, 10);
      EXPECT_EQ(code[RotationFlag], PieceCatalogue[i][RotationFlag]) << "the flag changed";
    }
    EXPECT_EQ(Code(code), PieceCatalogue[i]);
  }
}

TEST(Rotation, EachOrientationIsRefusedByExactlyTheCellsOnItsPaths) {
  for (int i = 0; i < PieceCount; i++) {
    for (const Orientation &orientation : orientations[i]) {
      PieceCode code;
      SetCode(code, PieceCatalogue[i]);
      std::memcpy(code, Squeezed(orientation.cells).data(), BoxCells);
      const std::string blocked = Squeezed(orientation.blocked);
      for (int k = 0; k < BoxCells; k++) {
        Board board;
        std::memset(board, '0', BoardCells);
        board[(10 + k / 3) * BoardColumns + 4 + k % 3] = '1';
        EXPECT_EQ(CanRotate(code, board, 4, 10), blocked[static_cast<size_t>(k)] == '#' ? 0 : 1)
            << orientation.name << " with box cell " << k << " filled";
      }
    }
  }
}

TEST(Rotation, EveryTurningPieceMayTurnAnywhereInsideAnEmptyBoard) {
  Board board;
  std::memset(board, '0', BoardCells);
  PixelCanvas canvas;
  for (int i = 1; i < PieceCount; i++) {
    PieceCode code;
    SetCode(code, PieceCatalogue[i]);
    for (int turn = 0; turn < 4; turn++) {
      for (int32_t y = 0; y <= 17; y++) {
        for (int32_t x = 0; x <= 7; x++) {
          ASSERT_EQ(CanRotate(code, board, x, y), 1) << i << " turn " << turn << " at " << x;
        }
      }
      RotatePiece(canvas.dc(), code, 0, 0);
    }
  }
}

TEST(Rotation, TurnRedrawsThePieceInItsNewShape) {
  PixelCanvas canvas;
  PieceCode code;
  SetCode(code, UprightBar);
  DrawPiece(canvas.dc(), code, 4, 10, CellFilled);
  RotatePiece(canvas.dc(), code, 4, 10);
  // Now 000/111/000: row 11, columns 4 to 6; the old top and bottom cells are white.
  for (int column = 4; column <= 6; column++) {
    EXPECT_EQ(canvas.At(25 * column + 12, 25 * 11 + 12), LightGrey) << column;
  }
  EXPECT_EQ(canvas.At(25 * 5 + 12, 25 * 10 + 12), White);
  EXPECT_EQ(canvas.At(25 * 5 + 12, 25 * 12 + 12), White);
}

TEST(Rotation, SquareIsNeitherChangedNorDrawn) {
  PixelCanvas canvas;
  PieceCode code;
  SetCode(code, Square);
  RotatePiece(canvas.dc(), code, 4, 10);
  EXPECT_EQ(Code(code), Square);
  EXPECT_EQ(canvas.Count(0, 0, canvas.width(), canvas.height(), Untouched),
            canvas.width() * canvas.height());
}

// ---- Landing and line clearing ----

// A board with guard bytes on both sides, so a write outside the 200 cells shows.
struct GuardedBoard {
  char before[32];
  Board cells;
  char after[32];

  GuardedBoard() {
    std::memset(before, 'G', sizeof before);
    std::memset(after, 'G', sizeof after);
    std::memset(cells, '0', BoardCells);
  }
  bool GuardsIntact() const {
    for (char g : before) {
      if (g != 'G') return false;
    }
    for (char g : after) {
      if (g != 'G') return false;
    }
    return true;
  }
};

int FilledCells(const char *board) {
  int count = 0;
  for (int i = 0; i < BoardCells; i++) count += board[i] == '1';
  return count;
}

TEST(Landing, SquareOnTheFloorClearsTheBottomRowAndEverythingMovesDown) {
  GuardedBoard board;
  WriteBoard(board.cells, 15,
             {
                 "#.........",  // row 15
                 "..........",  // row 16
                 ".#........",  // row 17
                 "..........",  // row 18
                 "########..",  // row 19
             });
  PixelCanvas canvas;
  EXPECT_EQ(LandPiece(canvas.dc(), Square, board.cells, 8, 18), 1);
  Board expected;
  WriteBoard(expected, 16,
             {
                 "#.........",  // was row 15
                 "..........",
                 ".#........",  // was row 17
                 "........##",  // was row 18 with the square's top
             });
  EXPECT_EQ(BoardPicture(board.cells), BoardPicture(expected));
  EXPECT_TRUE(board.GuardsIntact());
}

struct ClearCase {
  const char *name;
  int32_t y;
  std::vector<std::string> window;  // the three rows from y down, before the landing
  std::vector<std::string> after;   // the same rows afterwards
  int result;
};
void PrintTo(const ClearCase &c, std::ostream *out) { *out << c.name; }

class ClearingTest : public testing::TestWithParam<ClearCase> {};

// Lands a piece with no filled cells, so the window rows alone decide what is cleared; a marker
// row above the window shows how far the rows above move.
TEST_P(ClearingTest, RemovesTheFullRowsAndKeepsTheOthersInOrder) {
  const ClearCase &c = GetParam();
  GuardedBoard board;
  WriteBoard(board.cells, c.y, c.window);
  if (c.y > 0) board.cells[(c.y - 1) * BoardColumns] = '1';
  PixelCanvas canvas;
  EXPECT_EQ(LandPiece(canvas.dc(), "0000000000", board.cells, 0, c.y), c.result);

  Board expected;
  WriteBoard(expected, c.y, c.after);
  int removed = 0;
  for (const std::string &row : c.window) removed += row == "##########";
  if (c.y > 0) expected[(c.y - 1 + removed) * BoardColumns] = '1';
  EXPECT_EQ(BoardPicture(board.cells), BoardPicture(expected));
  EXPECT_TRUE(board.GuardsIntact());
}

// The cases stay a table, a case to a line or two.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ClearingTest,
    testing::Values(
        ClearCase{"TwoRowsApart", 10, {"##########", "#.#.#.#.#.", "##########"},
                  {"..........", "..........", "#.#.#.#.#."}, 2},
        ClearCase{"TopTwoFull", 10, {"##########", "##########", ".#.#.#.#.#"},
                  {"..........", "..........", ".#.#.#.#.#"}, 2},
        ClearCase{"BottomTwoFull", 10, {"#.#.#.#.#.", "##########", "##########"},
                  {"..........", "..........", "#.#.#.#.#."}, 2},
        ClearCase{"OneGapKeepsTheRow", 10, {"#########.", ".#########", "####.#####"},
                  {"#########.", ".#########", "####.#####"}, 0},
        ClearCase{"ThreeFullAtTheTop", 0, {"##########", "##########", "##########"},
                  {"..........", "..........", ".........."}, 3},
        ClearCase{"FloorWindowOnlyRowsOnTheBoard", 18, {"##########", "##########"},
                  {"..........", ".........."}, 2},
        ClearCase{"LastRowAloneAtTheFloor", 19, {"##########"}, {".........."}, 1},
        // Where the box's top stands decides, with the rows removed, whether the game goes on.
        ClearCase{"TwoRowsAtTheTopAreNotEnough", 0, {"##########", "##########", "#........."},
                  {"..........", "..........", "#........."}, -1},
        ClearCase{"OneRowAtRowOneIsNotEnough", 1, {"##########", "#.........", "#........."},
                  {"..........", "#.........", "#........."}, -1},
        ClearCase{"TwoRowsAtRowOneAreEnough", 1, {"##########", "#.........", "##########"},
                  {"..........", "..........", "#........."}, 2},
        ClearCase{"NothingAtRowTwoEndsTheGame", 2, {"#.........", "..........", ".........."},
                  {"#.........", "..........", ".........."}, -1},
        ClearCase{"OneRowAtRowTwoIsEnough", 2, {"#.........", "##########", ".........."},
                  {"..........", "#.........", ".........."}, 1},
        ClearCase{"NothingAtRowThreeGoesOn", 3, {"#.........", "..........", ".........."},
                  {"#.........", "..........", ".........."}, 0}),
    CaseName<ClearCase>);
// clang-format on

TEST(CopyRow, CopiesOneRowOverAnotherAndMinusOneEmptiesIt) {
  GuardedBoard board;
  WriteBoard(board.cells, 4, {"#.##......", "..........", "......####"});
  CopyRow(4, 5, board.cells);
  CopyRow(-1, 6, board.cells);
  Board expected;
  WriteBoard(expected, 4, {"#.##......", "#.##......", ".........."});
  // Byte for byte: an empty row must be '0's, not whatever lies outside the board.
  EXPECT_EQ(std::string(board.cells, BoardCells), std::string(expected, BoardCells));
  EXPECT_TRUE(board.GuardsIntact());
}

// EraseRow whitens a removed row's whole band, the lines between its cells too, which no cell
// drawing covers: so those lines show which rows the landing erased.
TEST(Landing, ErasesTheBandsOfTheRemovedRowsAndNoOthers) {
  GuardedBoard board;
  WriteBoard(board.cells, 10, {"##########", "#.........", "##########"});
  PixelCanvas canvas;
  ASSERT_EQ(LandPiece(canvas.dc(), "0000000000", board.cells, 0, 10), 2);
  for (int row = 0; row < BoardRows; row++) {
    const bool erased = row == 10 || row == 12;
    EXPECT_EQ(canvas.At(25 * 3, 25 * row + 12), erased ? White : Untouched) << "row " << row;
  }
}

TEST(Landing, RedrawsTheBoardDownToTheBoxAndNothingBelow) {
  GuardedBoard board;
  WriteBoard(board.cells, 12, {"##########", "#........."});
  PixelCanvas canvas;
  LandPiece(canvas.dc(), Square, board.cells, 4, 10);
  // Row 12 was full and is gone: rows 0 to 12 are drawn from the board, row 13 is not.
  for (int row = 0; row <= 12; row++) {
    for (int column = 0; column < BoardColumns; column++) {
      const bool filled = board.cells[row * BoardColumns + column] == '1';
      ASSERT_EQ(canvas.At(25 * column + 12, 25 * row + 12), filled ? LightGrey : White)
          << row << ", " << column;
    }
  }
  EXPECT_EQ(canvas.At(12, 25 * 13 + 12), Untouched);
}

// After every landing: no full row, the cell count adds up, nothing outside the board changed.
TEST(Landing, PropertiesHoldOverManyRandomBoardsAndPieces) {
  std::mt19937 random(20261222);
  PixelCanvas canvas;
  int landings = 0;
  int rowsRemoved = 0;
  for (int round = 0; round < 20000; round++) {
    GuardedBoard board;
    PieceCode piece;
    SetCode(piece, PieceCatalogue[random() % PieceCount]);
    const int turns = static_cast<int>(random() % 4);
    for (int t = 0; t < turns; t++) RotatePiece(canvas.dc(), piece, 0, 0);
    const int32_t x = static_cast<int32_t>(random() % 10) - 1;
    const int32_t y = static_cast<int32_t>(random() % 19);
    // A random board without full rows, sparse or one or two cells short; in about half the
    // rows of the box, the piece's own cells are the only ones missing.
    for (int row = 0; row < BoardRows; row++) {
      const unsigned density = random() % 2 ? 85 : static_cast<unsigned>(row) * 3;
      for (int column = 0; column < BoardColumns; column++) {
        if (random() % 100 < density) board.cells[row * BoardColumns + column] = '1';
      }
      if (row >= y && row <= y + 2 && random() % 2) {
        std::memset(board.cells + row * BoardColumns, '1', BoardColumns);
        for (int j = 0; j < BoxSize; j++) {
          if (x + j >= 0 && x + j < BoardColumns) board.cells[row * BoardColumns + x + j] = '0';
        }
        for (int j = 0; j < BoxSize; j++) {
          if (piece[(row - y) * BoxSize + j] != '1' && x + j >= 0 && x + j < BoardColumns) {
            board.cells[row * BoardColumns + x + j] = '1';
          }
        }
      }
      if (std::memchr(board.cells + row * BoardColumns, '0', BoardColumns) == nullptr) {
        board.cells[row * BoardColumns + static_cast<int>(random() % BoardColumns)] = '0';
      }
    }
    // Only positions where every filled cell is on the board and on an empty cell.
    bool fits = true;
    int pieceCells = 0;
    for (int k = 0; k < BoxCells; k++) {
      if (piece[k] != '1') continue;
      pieceCells++;
      const int32_t row = y + k / 3;
      const int32_t column = x + k % 3;
      if (row > 19 || column < 0 || column > 9 || board.cells[row * BoardColumns + column] == '1') {
        fits = false;
      }
    }
    if (!fits) continue;
    const int before = FilledCells(board.cells);
    const int result = LandPiece(canvas.dc(), piece, board.cells, x, y);
    ASSERT_TRUE(board.GuardsIntact());
    for (int i = 0; i < BoardCells; i++) {
      ASSERT_TRUE(board.cells[i] == '0' || board.cells[i] == '1');
    }
    // Whole rows went, as many as the result says, and the game ends only near the top.
    const int gone = before + pieceCells - FilledCells(board.cells);
    ASSERT_EQ(gone % BoardColumns, 0) << "cells were lost or made, landing at y " << y;
    const int removed = gone / BoardColumns;
    ASSERT_LE(removed, 3);
    if (result == -1) {
      ASSERT_LE(y, 2) << "game over with the box's top at row " << y;
    } else {
      ASSERT_EQ(result, removed) << "landing at y " << y;
    }
    for (int row = 0; row < BoardRows; row++) {
      ASSERT_NE(std::memchr(board.cells + row * BoardColumns, '0', BoardColumns), nullptr)
          << "full row " << row << " left after landing at y " << y << "\n"
          << BoardPicture(board.cells);
    }
    landings++;
    rowsRemoved += removed;
  }
  EXPECT_GT(landings, 1000);
  EXPECT_GT(rowsRemoved, 500);
}

// ---- The tick, scoring and speed ----

class TickTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetToProcessStart();
    NewGame();
  }
  void Ticks(int count) {
    for (int i = 0; i < count; i++) GameTick(nullptr, canvas.dc());
  }
  // Puts current at (x, y) where it cannot fall, and makes the next tick a gravity step.
  void ReadyToLand(const char *code, int32_t x, int32_t y) {
    SetCode(game.current, code);
    game.x = x;
    game.y = y;
    game.dropCountdown = 0;
    game.firstTickDone = 1;
  }
  PixelCanvas canvas;
};

TEST_F(TickTest, GravityStepComesOnEveryHundredAndFirstTick) {
  Ticks(100);
  EXPECT_EQ(game.y, 0);
  EXPECT_EQ(game.dropCountdown, 0);
  Ticks(1);
  EXPECT_EQ(game.y, 1);
  EXPECT_EQ(game.dropCountdown, 100);
  Ticks(100);
  EXPECT_EQ(game.y, 1);
  Ticks(1);
  EXPECT_EQ(game.y, 2);
}

TEST_F(TickTest, OnlyTheFirstTickRepaintsEverything) {
  Ticks(1);
  EXPECT_EQ(game.firstTickDone, 1);
  EXPECT_EQ(canvas.At(0, 0), Black);  // the frame
  EXPECT_EQ(canvas.At(300, 300), White);
  PixelCanvas later;
  GameTick(nullptr, later.dc());
  EXPECT_EQ(later.Count(0, 0, later.width(), later.height(), Untouched),
            later.width() * later.height());
}

TEST_F(TickTest, DownKeyCountdownMakesTheNextTickAGravityStep) {
  Ticks(5);
  game.dropCountdown = 0;
  Ticks(1);
  EXPECT_EQ(game.y, 1);
  EXPECT_EQ(game.dropCountdown, game.dropInterval);
}

TEST_F(TickTest, FallStepMovesThePieceOnTheScreen) {
  Ticks(101);
  // The tee (010/111/000) at row 1: its top cell at (5, 1), its middle row at row 2.
  EXPECT_EQ(canvas.At(25 * 5 + 12, 25 * 0 + 12), White);
  EXPECT_EQ(canvas.At(25 * 5 + 12, 25 * 1 + 12), LightGrey);
  EXPECT_EQ(canvas.At(25 * 4 + 12, 25 * 1 + 12), White);
  EXPECT_EQ(canvas.At(25 * 4 + 12, 25 * 2 + 12), LightGrey);
}

struct ScoreCase {
  const char *name;
  const char *code;
  int32_t x;
  std::vector<std::string> bottom;  // rows 17 to 19
  int points;
};
void PrintTo(const ScoreCase &c, std::ostream *out) { *out << c.name; }

class ScoringTest : public TickTest, public testing::WithParamInterface<ScoreCase> {};

TEST_P(ScoringTest, LandingScoresTheRowsItClears) {
  const ScoreCase &c = GetParam();
  WriteBoard(game.board, 17, c.bottom);
  ReadyToLand(c.code, c.x, 17);
  ASSERT_EQ(CanFall(game.current, game.board, game.x, game.y), 0);
  game.score = 10;
  Ticks(1);
  EXPECT_EQ(game.score, 10 + c.points);
  // The score lines are rewritten, with the score on both, only when rows went.
  PixelCanvas expected;
  if (c.points > 0) ShowScore(expected.dc(), 10 + c.points, 10 + c.points);
  for (int y = 41; y < 81; y++) {
    for (int x = 279; x < 400; x++) {
      ASSERT_EQ(canvas.At(x, y), expected.At(x, y)) << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoringTest,
    testing::Values(
        ScoreCase{"NoRow", UprightBar, 2, {"..........", "..........", "#........."}, 0},
        ScoreCase{"OneRow", UprightBar, -1, {"..........", "..........", ".#########"}, 1},
        ScoreCase{"TwoRows", UprightBar, -1, {"..........", ".#########", ".#########"}, 3},
        ScoreCase{"ThreeRows", UprightBar, -1, {".#########", ".#########", ".#########"}, 7}),
    CaseName<ScoreCase>);

TEST_F(TickTest, AfterALandingTheNextPieceEntersAndMovesToRowOne) {
  ReadyToLand(UprightBar, 2, 17);
  const std::string following = Code(game.next);
  Ticks(1);
  EXPECT_EQ(game.x, 4);
  EXPECT_EQ(game.y, 1);
  EXPECT_EQ(Code(game.current), following);
  EXPECT_EQ(game.dropCountdown, game.dropInterval);
  // The preview shows the piece drawn next, and nothing of the one that entered.
  PixelCanvas preview;
  DrawPiece(preview.dc(), game.next, PreviewColumn, PreviewRow, CellFilled);
  for (int y = 401; y < 475; y++) {
    for (int x = 326; x < 400; x++) {
      if (preview.At(x, y) == Untouched) {
        ASSERT_NE(canvas.At(x, y), LightGrey) << "left of the entered piece at " << x << ", " << y;
      } else {
        ASSERT_EQ(canvas.At(x, y), preview.At(x, y)) << x << ", " << y;
      }
    }
  }
}

TEST_F(TickTest, NewPieceStepsToRowOneEvenOverFilledCells) {
  WriteBoard(game.board, 3, {".....#...."});
  SetCode(game.next, UprightBar);
  ReadyToLand(Square, 0, 18);
  Ticks(1);
  EXPECT_EQ(game.y, 1);
  EXPECT_EQ(Code(game.current), UprightBar);
}

// The speed test after a landing, with or without a row cleared.
struct SpeedCase {
  const char *name;
  int32_t score;
  int32_t speed;
  int32_t dropInterval;
  bool clearsARow;  // one point
  int32_t speedAfter;
  int32_t dropIntervalAfter;
};
void PrintTo(const SpeedCase &c, std::ostream *out) { *out << c.name; }

class SpeedTest : public TickTest, public testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedTest, LandingRaisesTheSpeedWhenTheScoreHasPassedItsHundred) {
  const SpeedCase &c = GetParam();
  game.score = c.score;
  game.speed = c.speed;
  game.dropInterval = c.dropInterval;
  // The bar lands in column 0; the bottom row has its one gap there when a row is to go.
  WriteBoard(game.board, 19, {c.clearsARow ? ".#########" : "..#######."});
  ReadyToLand(UprightBar, -1, 17);
  Ticks(1);
  EXPECT_EQ(game.score, c.score + (c.clearsARow ? 1 : 0));
  EXPECT_EQ(game.speed, c.speedAfter);
  EXPECT_EQ(game.dropInterval, c.dropIntervalAfter);
  EXPECT_EQ(game.dropCountdown, c.dropIntervalAfter) << "the new piece's countdown";
  // The speed line is rewritten only when the speed changed.
  PixelCanvas expected;
  if (c.speedAfter != c.speed) ShowSpeed(expected.dc(), c.speedAfter);
  for (int y = 81; y < 101; y++) {
    for (int x = 279; x < 400; x++) {
      ASSERT_EQ(canvas.At(x, y), expected.At(x, y)) << x << ", " << y;
    }
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedTest,
    testing::Values(
        SpeedCase{"NinetyNineStaysAtZero", 98, 0, 100, true, 0, 100},
        SpeedCase{"AHundredGivesOne", 99, 0, 100, true, 1, 90},
        SpeedCase{"LandingWithoutRowsMakesTheTestToo", 150, 0, 100, false, 1, 90},
        SpeedCase{"AtItsHundredItStays", 250, 2, 80, false, 2, 80},
        SpeedCase{"NineHundredGivesNine", 899, 8, 20, true, 9, 10},
        SpeedCase{"AThousandWrapsToZeroAndTheSlowestStep", 999, 9, 10, true, 0, 100},
        SpeedCase{"PastAThousandEveryLandingChangesIt", 1000, 0, 100, false, 1, 90},
        SpeedCase{"PastAThousandItWrapsAgain", 1500, 9, 10, false, 0, 100}),
    CaseName<SpeedCase>);
// clang-format on

TEST(AddScore, AddsOneThreeOrSevenAndKeepsTheHighValueAtLeastTheScore) {
  struct Case {
    int rows;
    int32_t high;
    int32_t scoreAfter;
    int32_t highAfter;
  };
  for (const Case &c : {Case{0, 0, 41, 41}, Case{1, 0, 42, 42}, Case{2, 0, 44, 44},
                        Case{3, 0, 48, 48}, Case{1, 50, 42, 50}}) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, high " << c.high);
    PixelCanvas canvas;
    int32_t score = 41;
    int32_t high = c.high;
    AddScore(canvas.dc(), c.rows, score, high);
    EXPECT_EQ(score, c.scoreAfter);
    EXPECT_EQ(high, c.highAfter);
    PixelCanvas expected;
    ShowScore(expected.dc(), c.scoreAfter, c.highAfter);
    std::string difference;
    EXPECT_TRUE(canvas.SameAs(expected, &difference)) << difference;
  }
}

// A landing that reports game over ends the process with code 0, before anything is scored.
struct GameOverCase {
  const char *name;
  DrawnBoard board;
  int32_t x;
  int32_t y;
};
void PrintTo(const GameOverCase &c, std::ostream *out) { *out << c.name; }

class GameOverTest : public TickTest, public testing::WithParamInterface<GameOverCase> {};

TEST_P(GameOverTest, LandingNearTheTopEndsTheProcessWithCodeZero) {
  const GameOverCase &c = GetParam();
  ASSERT_EQ(PieceCellsDrawn(c.board), PieceCellsOf(UprightBar, c.x, c.y)) << "the drawing is wrong";
  WriteBoard(game.board, c.board.top, c.board.rows);
  ReadyToLand(UprightBar, c.x, c.y);
  ASSERT_EQ(CanFall(game.current, game.board, game.x, game.y), 0);
  EXPECT_RUN_ENDS_WITH(Ticks(1), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, GameOverTest,
    testing::Values(
        GameOverCase{"RestingAtTheTop", {0, {
            "....o.....",
            "....o.....",
            "....o.....",
            "....#....."}}, 3, 0},
        GameOverCase{"TwoRowsClearedAtTheTopAreNotEnough", {0, {
            "o#########",
            "o#########",
            "o.........",
            "#........."}}, -1, 0}),
    CaseName<GameOverCase>);
// clang-format on

}  // namespace
