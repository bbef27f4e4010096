// The known game: a fixed seed and a recorded stream of keys and ticks, played through the
// window procedure of the real window, must give exactly the recorded board, score, speed and
// pieces. A change in the rules, the shell or any layer that alters play shows here at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "known_game.h"
#include "module_instance.h"
#include "shell/shell.h"

namespace {

// lParam of an arrow key press as Windows makes it: repeat count 1, extended key.
constexpr LPARAM ArrowKeyDown = 1 | (1 << 24);

struct Record {
  uint32_t seed = 0;
  std::vector<std::string> script;  // the words, in order
  std::vector<std::string> board;
  int32_t score = 0;
  int32_t speed = 0;
  int32_t dropInterval = 0;
  int32_t x = 0;
  int32_t y = 0;
  std::vector<int> pieces;
};

// Reads the record; a line it does not know makes problem say which.
Record ReadRecord(const char *text, std::string *problem) {
  Record record;
  std::istringstream in(text);
  std::string line;
  enum class Part { Fields, Script, Board } part = Part::Fields;
  while (std::getline(in, line)) {
    if (part == Part::Board && record.board.size() < BoardRows) {
      record.board.push_back(line);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    if (part == Part::Script) {
      if (line == "end") {
        part = Part::Fields;
        continue;
      }
      while (words >> word) record.script.push_back(word);
      continue;
    }
    words >> word;
    if (word == "seed") {
      words >> record.seed;
    } else if (word == "script") {
      part = Part::Script;
    } else if (word == "board") {
      part = Part::Board;
    } else if (word == "score") {
      words >> record.score;
    } else if (word == "speed") {
      words >> record.speed;
    } else if (word == "dropInterval") {
      words >> record.dropInterval;
    } else if (word == "x") {
      words >> record.x;
    } else if (word == "y") {
      words >> record.y;
    } else if (word == "pieces") {
      int piece = 0;
      while (words >> piece) record.pieces.push_back(piece);
    } else {
      *problem = "the record has a line it should not: " + line;
      return record;
    }
  }
  if (record.board.size() != BoardRows) *problem = "the record's board is not 20 rows";
  return record;
}

std::string BoardRowsOf(const GameState &state) {
  std::string rows;
  for (int r = 0; r < BoardRows; r++) {
    for (int c = 0; c < BoardColumns; c++)
      rows += state.board[r * BoardColumns + c] == '1' ? '#' : '.';
    rows += '\n';
  }
  return rows;
}

int CatalogueIndex(const char *code) {
  for (int i = 0; i < PieceCount; i++) {
    if (std::memcmp(code, PieceCatalogue[i], PieceCodeLength) == 0) return i;
  }
  return -1;
}

TEST(KnownGame, RecordedKeysAndTicksGiveTheRecordedGame) {
  std::string problem;
  const Record record = ReadRecord(KnownGameRecord, &problem);
  ASSERT_EQ(problem, "");

#ifndef _WIN32
  // No display is needed: the layer takes SDL's invisible driver when it is asked for.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
#endif
  // The start of a run, as WinMain makes it: the game set up from the generator's start state,
  // then the seed. The window's own timer is stopped, so only the record's ticks come.
  game = ProcessStartState;
  SeedRandom(1);
  RegisterMainClass(Instance());
  ASSERT_EQ(CreateMainWindow(Instance(), SW_SHOWDEFAULT), 1);
  HWND window = FindWindowA(MainClassName, MainWindowTitle);
  ASSERT_NE(window, nullptr);
  KillTimer(window, GameTimerId);
  SeedRandom(record.seed);

  std::vector<int> pieces = {CatalogueIndex(game.current)};
  int messages = 0;
  for (const std::string &word : record.script) {
    const size_t star = word.find('*');
    const std::string run = word.substr(0, star);
    const int times = star == std::string::npos ? 1 : std::atoi(word.c_str() + star + 1);
    ASSERT_GT(times, 0) << "in the script: " << word;
    for (int n = 0; n < times; n++) {
      for (const char step : run) {
        MSG message = {window, WM_KEYDOWN, 0, ArrowKeyDown, 0, {0, 0}};
        switch (step) {
          case 'L':
            message.wParam = VK_LEFT;
            break;
          case 'R':
            message.wParam = VK_RIGHT;
            break;
          case 'U':
            message.wParam = VK_UP;
            break;
          case 'D':
            message.wParam = VK_DOWN;
            break;
          case 't':
            message.message = WM_TIMER;
            message.wParam = GameTimerId;
            message.lParam = 0;
            break;
          default:
            FAIL() << "in the script: " << word;
        }
        const int32_t before = game.y;
        DispatchMessageA(&message);
        messages++;
        if (game.y < before) pieces.push_back(CatalogueIndex(game.current));  // one came in
      }
    }
  }
  DestroyWindow(window);
  MSG left;
  while (GetMessageA(&left, nullptr, 0, 0)) DispatchMessageA(&left);  // up to WM_DESTROY's quit

  std::string expectedBoard;
  for (const std::string &row : record.board) expectedBoard += row + '\n';
  EXPECT_EQ(BoardRowsOf(game), expectedBoard) << "after " << messages << " messages";
  EXPECT_EQ(game.score, record.score);
  EXPECT_EQ(game.speed, record.speed);
  EXPECT_EQ(game.dropInterval, record.dropInterval);
  EXPECT_EQ(game.x, record.x);
  EXPECT_EQ(game.y, record.y);
  EXPECT_EQ(pieces, record.pieces);
}

}  // namespace
