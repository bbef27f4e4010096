// The rules: random source, new game, movement tests, rotation, landing, the tick and scoring.
#include <gtest/gtest.h>

#include <random>

#include "draw/draw.h"
#include "game/game.h"
#include "game_fixture.h"
#include "pixel_canvas.h"

// GoogleTest has no death tests under emscripten: there the end of a run throws its code.
#if GTEST_HAS_DEATH_TEST
#define EXPECT_RUN_ENDS_WITH(statement, exitCode) \
  EXPECT_EXIT(statement, testing::ExitedWithCode(exitCode), "")
#else
#include "web/run_ended.h"
#define EXPECT_RUN_ENDS_WITH(statement, exitCode)      \
  do {                                                 \
    try {                                              \
      statement;                                       \
      ADD_FAILURE() << "the run went on: " #statement; \
    } catch (const RunEnded &ended) {                  \
      EXPECT_EQ(ended.code, exitCode);                 \
    }                                                  \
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

struct MoveCase {
  const char *name;
  const char *code;
  int32_t x;
  int32_t y;
  std::vector<std::pair<int, int>> filled;  // board cells (row, column)
  int fall;
  int left;
  int right;
};
void PrintTo(const MoveCase &c, std::ostream *out) { *out << c.name; }

class MovementTest : public testing::TestWithParam<MoveCase> {};

TEST_P(MovementTest, AnswersAsTheBoardAndWallsAllow) {
  const MoveCase &c = GetParam();
  Board board;
  std::memset(board, '0', BoardCells);
  for (auto [row, column] : c.filled) board[row * BoardColumns + column] = '1';
  const std::string before(board, BoardCells);
  EXPECT_EQ(CanFall(c.code, board, c.x, c.y), c.fall);
  EXPECT_EQ(CanMoveLeft(c.code, board, c.x, c.y), c.left);
  EXPECT_EQ(CanMoveRight(c.code, board, c.x, c.y), c.right);
  EXPECT_EQ(std::string(board, BoardCells), before) << "a test changed the board";
}

// The cases stay a table, a case to a line or two.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, MovementTest,
    testing::Values(
        MoveCase{"NewPieceOnEmptyBoard", Tee, 4, 0, {}, 1, 1, 1},
        MoveCase{"BarAgainstLeftWall", UprightBar, -1, 5, {}, 1, 0, 1},
        MoveCase{"BarAgainstRightWall", UprightBar, 8, 5, {}, 1, 1, 0},
        MoveCase{"SquareOnFloorWithItsEmptyRowBelowIt", Square, 3, 18, {}, 0, 1, 1},
        MoveCase{"CellBelowEmptyBoxCellDoesNotStopFall", FootRight, 4, 10, {{13, 4}}, 1, 1, 1},
        MoveCase{"CellBelowFootStopsFall", FootRight, 4, 10, {{13, 6}}, 0, 1, 1},
        MoveCase{"CellLeftOfMiddleStopsLeftOnly", FootRight, 4, 10, {{11, 4}}, 1, 0, 1},
        MoveCase{"CellRightOfFootStopsRightOnly", FootRight, 4, 10, {{12, 7}}, 1, 1, 0},
        MoveCase{"DiagonalNeighboursAreNotExamined", Square, 4, 10,
                 {{9, 3}, {9, 6}, {12, 3}, {12, 6}}, 1, 1, 1},
        MoveCase{"PieceDoesNotBlockItself", UprightBar, 4, 10, {}, 1, 1, 1},
        MoveCase{"FloorStopsWhateverTheBoardHolds", UprightBar, 2, 17,
                 {{0, 0}, {5, 5}, {10, 9}}, 0, 1, 1},
        MoveCase{"TopLeftCornerOfTheBoard", Square, 0, 0, {}, 1, 0, 1}),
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
  std::vector<std::pair<int, int>> filled;
  int allowed;
};
void PrintTo(const RotationCase &c, std::ostream *out) { *out << c.name; }

class RotationTest : public testing::TestWithParam<RotationCase> {};

TEST_P(RotationTest, AllowsTheTurnOnlyOnAClearPath) {
  const RotationCase &c = GetParam();
  Board board;
  std::memset(board, '0', BoardCells);
  for (auto [row, column] : c.filled) board[row * BoardColumns + column] = '1';
  EXPECT_EQ(CanRotate(c.code, board, c.x, c.y), c.allowed);
}

// The cases stay a table, a case to a line or two.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, RotationTest,
    testing::Values(
        RotationCase{"BarOnEmptyBoard", UprightBar, 4, 10, {}, 1},
        RotationCase{"TopCellPassesOverFilledCell", UprightBar, 4, 10, {{10, 6}}, 0},
        RotationCase{"TopCellLandsOnFilledCell", UprightBar, 4, 10, {{11, 6}}, 0},
        RotationCase{"BottomCellPassesOverFilledCell", UprightBar, 4, 10, {{12, 4}}, 0},
        RotationCase{"BottomCellLandsOnFilledCell", UprightBar, 4, 10, {{11, 4}}, 0},
        RotationCase{"CornerNotOnAnyPathTopLeft", UprightBar, 4, 10, {{10, 4}}, 1},
        RotationCase{"CornerNotOnAnyPathBottomRight", UprightBar, 4, 10, {{12, 6}}, 1},
        RotationCase{"TeeLandsWhereItsOwnCellStands", Tee, 4, 10, {}, 1},
        RotationCase{"SquareSurroundedStillAllowed", Square, 4, 10,
                     {{9, 4}, {9, 5}, {10, 3}, {10, 6}, {11, 3}, {11, 6}, {12, 4}, {12, 5}}, 1},
        RotationCase{"BarInLeftColumn", UprightBar, -1, 10, {}, 0},
        RotationCase{"BarInRightColumn", UprightBar, 8, 10, {}, 0},
        RotationCase{"FlatBarOnTheFloor", FlatBar, 4, 18, {}, 0}),
    CaseName<RotationCase>);
// clang-format on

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

TEST(Rotation, TeeGoesThroughItsFourOrientationsAndBack) {
  PixelCanvas canvas;
  PieceCode code;
  SetCode(code, Tee);
  const std::vector<std::string> expected = {"0100110101", "0001110101", "0101100101",
                                             "0101110001"};
  for (const std::string &orientation : expected) {
    RotatePiece(canvas.dc(), code, 4, 10);
    EXPECT_EQ(Code(code), orientation);
  }
}

TEST(Rotation, BarHasTwoOrientations) {
  PixelCanvas canvas;
  PieceCode code;
  SetCode(code, UprightBar);
  RotatePiece(canvas.dc(), code, 4, 10);
  EXPECT_EQ(Code(code), FlatBar);
  RotatePiece(canvas.dc(), code, 4, 10);
  EXPECT_EQ(Code(code), UprightBar);
}

TEST(Rotation, FourTurnsRestoreEveryCatalogueEntryExactly) {
  PixelCanvas canvas;
  for (int i = 0; i < PieceCount; i++) {
    PieceCode code;
    SetCode(code, PieceCatalogue[i]);
    for (int turn = 0; turn < 4; turn++) RotatePiece(canvas.dc(), code, 4, 10);
    EXPECT_EQ(Code(code), PieceCatalogue[i]);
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
        ClearCase{"LastRowAloneAtTheFloor", 19, {"##########"}, {".........."}, 1}),
    CaseName<ClearCase>);
// clang-format on

TEST(Landing, GameOverDependsOnlyOnTheRowAndTheRowsRemoved) {
  for (int32_t y = 0; y <= 19; y++) {
    for (int removed = 0; removed <= 3 && y + removed <= 20; removed++) {
      GuardedBoard board;
      std::vector<std::string> window;
      for (int i = 0; i < 3 && y + i <= 19; i++) {
        window.push_back(i < removed ? "##########" : "#.........");
      }
      if (static_cast<int>(window.size()) < removed) continue;
      WriteBoard(board.cells, y, window);
      PixelCanvas canvas;
      const int expected = y + removed > 2 ? removed : -1;
      EXPECT_EQ(LandPiece(canvas.dc(), "0000000000", board.cells, 0, y), expected)
          << "y " << y << ", rows removed " << removed;
    }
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
    // The rows this landing must remove: the full ones of the box once the piece is in.
    Board filledIn;
    std::memcpy(filledIn, board.cells, BoardCells);
    for (int k = 0; k < BoxCells; k++) {
      if (piece[k] == '1') filledIn[(y + k / 3) * BoardColumns + x + k % 3] = '1';
    }
    int removed = 0;
    for (int32_t row = y; row <= y + 2 && row < BoardRows; row++) {
      removed += std::memchr(filledIn + row * BoardColumns, '0', BoardColumns) == nullptr;
    }
    const int before = FilledCells(board.cells);
    const int result = LandPiece(canvas.dc(), piece, board.cells, x, y);
    ASSERT_EQ(result, y + removed > 2 ? removed : -1);
    ASSERT_EQ(FilledCells(board.cells), before + pieceCells - 10 * removed);
    ASSERT_TRUE(board.GuardsIntact());
    for (int row = 0; row < BoardRows; row++) {
      ASSERT_NE(std::memchr(board.cells + row * BoardColumns, '0', BoardColumns), nullptr)
          << "full row " << row << " left after landing at y " << y << "\n"
          << BoardPicture(board.cells);
    }
    for (int i = 0; i < BoardCells; i++) {
      ASSERT_TRUE(board.cells[i] == '0' || board.cells[i] == '1');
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

TEST_F(TickTest, ReachingAHundredRaisesTheSpeed) {
  WriteBoard(game.board, 19, {".#########"});
  ReadyToLand(UprightBar, -1, 17);
  game.score = 99;
  Ticks(1);
  EXPECT_EQ(game.score, 100);
  EXPECT_EQ(game.speed, 1);
  EXPECT_EQ(game.dropInterval, 90);
  EXPECT_EQ(game.dropCountdown, 90);
  // The speed line was rewritten.
  PixelCanvas expected;
  ShowSpeed(expected.dc(), 1);
  for (int y = 81; y < 101; y++) {
    for (int x = 279; x < 360; x++) {
      if (expected.At(x, y) == Untouched) continue;
      ASSERT_EQ(canvas.At(x, y), expected.At(x, y)) << x << ", " << y;
    }
  }
}

TEST_F(TickTest, LandingWithoutRowsStillMakesTheSpeedTest) {
  ReadyToLand(UprightBar, 2, 17);
  game.score = 150;
  Ticks(1);
  EXPECT_EQ(game.score, 150);
  EXPECT_EQ(game.speed, 1);
  EXPECT_EQ(game.dropInterval, 90);
}

TEST_F(TickTest, ReachingAThousandWrapsTheSpeedAndEveryLandingThenChangesIt) {
  game.speed = 9;
  game.dropInterval = 10;
  game.score = 999;
  WriteBoard(game.board, 19, {".#########"});
  ReadyToLand(UprightBar, -1, 17);
  Ticks(1);
  EXPECT_EQ(game.score, 1000);
  EXPECT_EQ(game.speed, 0);
  EXPECT_EQ(game.dropInterval, 100);
  ReadyToLand(UprightBar, 2, 17);
  Ticks(1);
  EXPECT_EQ(game.score, 1000);
  EXPECT_EQ(game.speed, 1);
  EXPECT_EQ(game.dropInterval, 90);
}

TEST_F(TickTest, AddScoreKeepsTheHighValueEqualToTheScore) {
  int32_t score = 41;
  int32_t high = 0;
  AddScore(canvas.dc(), 2, score, high);
  EXPECT_EQ(score, 44);
  EXPECT_EQ(high, 44);
  PixelCanvas expected;
  ShowScore(expected.dc(), 44, 44);
  std::string difference;
  EXPECT_TRUE(canvas.SameAs(expected, &difference)) << difference;
}

TEST_F(TickTest, LandingNearTheTopEndsTheProcessWithCodeZero) {
  WriteBoard(game.board, 3, {"....#....."});
  ReadyToLand(UprightBar, 3, 0);
  ASSERT_EQ(CanFall(game.current, game.board, game.x, game.y), 0);
  EXPECT_RUN_ENDS_WITH(Ticks(1), 0);
}

TEST_F(TickTest, ClearingRowsAtTheTopIsNotEnoughToSurviveWithTwo) {
  WriteBoard(game.board, 0, {".#########", ".#########", "..........", "#........."});
  ReadyToLand(UprightBar, -1, 0);
  ASSERT_EQ(CanFall(game.current, game.board, game.x, game.y), 0);
  EXPECT_RUN_ENDS_WITH(Ticks(1), 0);
}

}  // namespace
