// Helpers for tests of the rules: a fresh game record and boards written as rows of text.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"

// Puts the game record and the random source back to how a process starts.
inline void ResetToProcessStart() {
  game = ProcessStartState;
  SeedRandom(1);
}

// A board from rows of text, top row first: '#' is filled, anything else empty. Rows not
// given stay empty; `first` is the board row of the first text row.
inline void WriteBoard(char *board, int first, const std::vector<std::string> &rows) {
  std::memset(board, '0', BoardCells);
  for (size_t r = 0; r < rows.size(); r++) {
    for (size_t c = 0; c < rows[r].size() && c < BoardColumns; c++) {
      board[(first + static_cast<int>(r)) * BoardColumns + static_cast<int>(c)] =
          rows[r][c] == '#' ? '1' : '0';
    }
  }
}

// The board as 20 rows of text, for readable failure messages.
inline std::string BoardPicture(const char *board) {
  std::string picture;
  for (int r = 0; r < BoardRows; r++) {
    for (int c = 0; c < BoardColumns; c++) {
      picture += board[r * BoardColumns + c] == '1' ? '#' : '.';
    }
    picture += '\n';
  }
  return picture;
}

inline std::string Code(const char *code) { return std::string(code, PieceCodeLength); }

inline void SetCode(char *code, const char *text) { std::memcpy(code, text, PieceCodeLength); }

constexpr const char *Square = "1101100000";
constexpr const char *UprightBar = "0100100101";
constexpr const char *FlatBar = "0001110001";
constexpr const char *FootRight = "0100100111";
constexpr const char *Tee = "0101110001";
