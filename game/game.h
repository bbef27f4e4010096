// The game's data and rules: board, pieces, the one game record and the operations on them.
#pragma once

#include <cstdint>

#include "draw/handles.h"

// The board: 20 rows of 10 cells, row by row from the top; '0' is empty, '1' filled.
constexpr int BoardColumns = 10;
constexpr int BoardRows = 20;
constexpr int BoardCells = BoardColumns * BoardRows;
typedef char Board[BoardCells];

// A piece: the nine cells of its 3 x 3 box row by row, then its rotation flag ('1' turns).
constexpr int BoxSize = 3;
constexpr int BoxCells = BoxSize * BoxSize;
constexpr int PieceCodeLength = BoxCells + 1;
constexpr int RotationFlag = BoxCells;
typedef char PieceCode[PieceCodeLength];

constexpr int PieceCount = 7;
// The seven pieces; the random draw picks an index, so the order is part of the game.
extern const char *const PieceCatalogue[PieceCount];

// Where a new piece's box enters.
constexpr int SpawnColumn = 4;
constexpr int SpawnRow = 0;

// Ticks between two falls at speed 0: the drop interval of a new game, and what it goes back to
// when speeding up would bring it to 0.
constexpr int32_t SlowestDropInterval = 100;

// The one record of the game. Every integer is 32-bit signed.
struct GameState {
  Board board;
  PieceCode current;
  PieceCode next;
  int32_t x;
  int32_t y;
  int32_t score;
  int32_t speed;
  int32_t dropInterval;
  int32_t dropCountdown;
  int32_t firstTickDone;
  int32_t lastPieceIndex;
};

// What the record holds when the process starts, before NewGame.
extern const GameState ProcessStartState;

// The game of this run, read and changed in place by the handlers and everything they call.
extern GameState game;

// The random source: a linear congruential generator whose state is 1 at process start.
void SeedRandom(uint32_t seed);
int NextRandom();  // 0 to 32767

// Sets the record up for the run's one game. Called once, while the main window is created.
void NewGame();
// Draws a catalogue entry at random into `next`.
void ChooseNextPiece();

// Pure tests: 1 when the piece whose box stands at (x, y) may take the step, else 0.
int CanFall(const char *code, const char *board, int32_t x, int32_t y);
int CanMoveLeft(const char *code, const char *board, int32_t x, int32_t y);
int CanMoveRight(const char *code, const char *board, int32_t x, int32_t y);
int CanRotate(const char *code, const char *board, int32_t x, int32_t y);

// Turns code a quarter clockwise in place and redraws it at (x, y). Call only after CanRotate
// answered 1 for the same code, board and position.
void RotatePiece(HDC dc, char *code, int32_t x, int32_t y);

// Writes the piece into the board, removes the full rows of its box and redraws the board down
// to the box's bottom. Returns the rows removed (0 to 3), or -1 when the game is over.
int LandPiece(HDC dc, const char *piece, char *board, int32_t x, int32_t y);
// Removes the window rows flagged '1' in flags (three characters for rows y to y + 2).
void CompactRows(char *board, const char *flags, int32_t y);
// Copies board row source over row destination; source -1 stands for an empty row.
void CopyRow(int32_t source, int32_t destination, char *board);

// One timer tick: the countdown, the gravity step, landing, scoring, speed-up and the next piece.
// Called by the window procedure for every timer message.
void GameTick(HWND window, HDC dc);
// Adds the points for rows cleared at once and rewrites the score lines.
void AddScore(HDC dc, int rows, int32_t &score, int32_t &high);

// Ends the run with the given exit code; never returns. Called at game over.
[[noreturn]] void EndRun(int code);
