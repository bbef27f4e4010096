// The piece catalogue, the game record, the random source and the set-up of a new game.
#include <cstring>

#include "game/game.h"

const char *const PieceCatalogue[PieceCount] = {
    "1101100000",  // 2 x 2 square; never turns
    "0100100101",  // bar of three down the middle column
    "0100100111",  // bar with a foot to the right
    "0100101101",  // bar with a foot to the left
    "1001100101",  // skew, left column on top
    "0101101001",  // skew, middle column on top
    "0101110001",  // row of three with one cell above its centre
};

// Laid out by hand, a field a line: clang-format would break the x, y pair apart.
// clang-format off
const GameState ProcessStartState = {
    {},                     // board: set by NewGame
    {},                     // current: set by NewGame
    {},                     // next: set by NewGame
    SpawnColumn, SpawnRow,  // x, y
    0,                      // score
    0,                      // speed
    SlowestDropInterval,    // dropInterval
    SlowestDropInterval,    // dropCountdown
    0,                      // firstTickDone
    0,                      // lastPieceIndex
};
// clang-format on

GameState game = ProcessStartState;

static uint32_t randomState = 1;

void SeedRandom(uint32_t seed) { randomState = seed; }

int NextRandom() {
  randomState = randomState * 214013u + 2531011u;
  return static_cast<int>((randomState >> 16) & 0x7fffu);
}

static void CopyCatalogueEntry(char *destination, int index) {
  std::memcpy(destination, PieceCatalogue[index], PieceCodeLength);
}

void ChooseNextPiece() {
  game.lastPieceIndex = NextRandom() % PieceCount;
  CopyCatalogueEntry(game.next, game.lastPieceIndex);
}

void NewGame() {
  std::memset(game.board, '0', BoardCells);
  game.x = SpawnColumn;
  game.y = SpawnRow;
  game.score = 0;
  // The falling piece is drawn before the preview.
  game.lastPieceIndex = NextRandom() % PieceCount;
  CopyCatalogueEntry(game.current, game.lastPieceIndex);
  ChooseNextPiece();
  game.dropCountdown = game.dropInterval;
}
