// The checks made after every event of play, and the end of a run as the soak and fuzzer see it.
#include "play_check.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "draw/draw.h"

// Game over ends the process in the game itself; here it ends one game, which the driver counts.
void EndRun(int code) { throw RunEnded{code}; }

namespace {

constexpr int32_t PointsForRows[4] = {0, 1, 3, 7};
constexpr int32_t LowestColumn = -1;
constexpr int32_t HighestColumn = BoardColumns - 2;
constexpr int32_t HighestRow = BoardRows - 2;
constexpr int32_t SpeedLevels = 10;

std::vector<int> FilledCells(const char *code, int32_t x, int32_t y) {
  std::vector<int> cells;
  for (int i = 0; i < BoxSize; i++) {
    for (int j = 0; j < BoxSize; j++) {
      if (code[BoxSize * i + j] == '1') cells.push_back((y + i) * BoardColumns + x + j);
    }
  }
  return cells;
}

bool Covers(const std::vector<int> &cells, int cell) {
  for (int c : cells) {
    if (c == cell) return true;
  }
  return false;
}

// Every code a falling piece can have: the catalogue's, and their turns where they turn.
const std::set<std::string> &ReachableCodes() {
  static const std::set<std::string> codes = [] {
    std::set<std::string> all;
    for (const char *entry : PieceCatalogue) {
      std::string code(entry, PieceCodeLength);
      for (int turn = 0; turn < 4; turn++) {
        all.insert(code);
        if (code[RotationFlag] == '1') code = TurnedCode(code);
      }
    }
    return all;
  }();
  return codes;
}

bool IsCatalogueEntry(const char *code) {
  for (const char *entry : PieceCatalogue) {
    if (std::memcmp(entry, code, PieceCodeLength) == 0) return true;
  }
  return false;
}

bool RowIsFull(const char *board, int row) {
  for (int c = 0; c < BoardColumns; c++) {
    if (board[row * BoardColumns + c] != '1') return false;
  }
  return true;
}

int CountFilled(const char *board) {
  int filled = 0;
  for (int i = 0; i < BoardCells; i++) filled += board[i] == '1';
  return filled;
}

// The movement and rotation tests, written again from the rules' words rather than the game's
// code, so that a fault in the game's own tests shows as a difference. A step is allowed when
// every filled cell of the piece, moved, lies on the board on a cell that the board leaves
// empty. A turn is allowed when every filled cell of the box's ring finds both the ring cell one
// place on clockwise (passed over) and the one two places on (landed on) on the board and empty.
bool FreeCell(const char *board, int32_t row, int32_t column) {
  return row >= 0 && row < BoardRows && column >= 0 && column < BoardColumns &&
         board[row * BoardColumns + column] != '1';
}

int MayStep(const char *code, const char *board, int32_t x, int32_t y, int dx, int dy) {
  for (int i = 0; i < BoxSize; i++) {
    for (int j = 0; j < BoxSize; j++) {
      if (code[BoxSize * i + j] == '1' && !FreeCell(board, y + i + dy, x + j + dx)) return 0;
    }
  }
  return 1;
}

int MayTurn(const char *code, const char *board, int32_t x, int32_t y) {
  if (code[RotationFlag] == '0') return 1;
  // The ring clockwise on the screen, as (row, column) in the box.
  constexpr int Ring[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}};
  for (int k = 0; k < 8; k++) {
    if (code[BoxSize * Ring[k][0] + Ring[k][1]] != '1') continue;
    for (int on = 1; on <= 2; on++) {
      const int *cell = Ring[(k + on) % 8];
      if (!FreeCell(board, y + cell[0], x + cell[1])) return 0;
    }
  }
  return 1;
}

// What the board must be after a landing: the piece written in, the full rows of its box taken
// out, everything above moved down, and as many empty rows on top as were taken out. Built as a
// list of rows, independently of the game's copying scheme.
std::string BoardAfterLanding(const GameState &state, int *cleared) {
  std::string board(state.board, BoardCells);
  for (int cell : FilledCells(state.current, state.x, state.y)) {
    if (cell < BoardCells) board[static_cast<size_t>(cell)] = '1';
  }
  std::vector<std::string> rows;
  for (int r = 0; r < BoardRows; r++) {
    rows.push_back(board.substr(static_cast<size_t>(r * BoardColumns), BoardColumns));
  }
  std::vector<std::string> kept;
  *cleared = 0;
  for (int r = 0; r < BoardRows; r++) {
    const bool inBox = r >= state.y && r <= state.y + 2;
    if (inBox && rows[static_cast<size_t>(r)].find('0') == std::string::npos) {
      ++*cleared;
    } else {
      kept.push_back(rows[static_cast<size_t>(r)]);
    }
  }
  std::string result(static_cast<size_t>(*cleared * BoardColumns), '0');
  for (const std::string &row : kept) result += row;
  return result;
}

std::string Text(const char *chars, int length) {
  return std::string(chars, static_cast<size_t>(length));
}

// Collects what broke; nothing is formatted while everything holds, which is nearly always.
class Report {
 public:
  template <typename... Parts>
  Report &Add(const Parts &...parts) {
    std::ostringstream out;
    (out << ... << parts);
    text_ += out.str();
    return *this;
  }
  std::string text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

void PlayChecker::StartGame() {
  started_ = true;
  holes_.clear();
  before_ = game;
}

void PlayChecker::Before(PlayEvent event, WPARAM key) {
  event_ = event;
  key_ = key;
  before_ = game;
  repaintAll_ =
      event == PlayEvent::Repaint || (event == PlayEvent::Tick && game.firstTickDone == 0);
  gravityStep_ = event == PlayEvent::Tick && game.dropCountdown <= 0;
  // The game's own four tests on the state as it stands, against the rules' words; on every
  // event but the ticks that only count down, which leave the state as it was.
  testsDisagree_.clear();
  mayFall_ = mayLeft_ = mayRight_ = mayTurn_ = 0;
  landing_ = false;
  rowsToClear_ = 0;
  gameOverDue_ = false;
  if (event == PlayEvent::Tick && !gravityStep_) return;
  auto compare = [this](const char *name, int gameAnswer, int rulesAnswer) {
    if (gameAnswer != rulesAnswer) {
      testsDisagree_ += std::string(name) + " answers " + std::to_string(gameAnswer) +
                        " where the rules say " + std::to_string(rulesAnswer) + "\n";
    }
    return rulesAnswer;
  };
  const char *code = game.current;
  mayFall_ = compare("CanFall", CanFall(code, game.board, game.x, game.y),
                     MayStep(code, game.board, game.x, game.y, 0, 1));
  mayLeft_ = compare("CanMoveLeft", CanMoveLeft(code, game.board, game.x, game.y),
                     MayStep(code, game.board, game.x, game.y, -1, 0));
  mayRight_ = compare("CanMoveRight", CanMoveRight(code, game.board, game.x, game.y),
                      MayStep(code, game.board, game.x, game.y, 1, 0));
  mayTurn_ = compare("CanRotate", CanRotate(code, game.board, game.x, game.y),
                     MayTurn(code, game.board, game.x, game.y));
  landing_ = gravityStep_ && mayFall_ == 0;
  if (landing_) {
    BoardAfterLanding(game, &rowsToClear_);
    gameOverDue_ = game.y + rowsToClear_ <= 2;
  }
}

std::string PlayChecker::After(bool ended) {
  Report broken;
  const GameState &was = before_;
  figures_.events++;
  if (event_ == PlayEvent::Tick) figures_.ticks++;
  if (event_ == PlayEvent::Key) figures_.keys++;
  if (event_ == PlayEvent::Repaint) figures_.repaints++;
  if (landing_) {
    figures_.landings++;
    figures_.rowsCleared[rowsToClear_]++;
  }

  broken.Add(testsDisagree_);

  if (ended || gameOverDue_) {
    if (!ended) {
      broken.Add("a landing at y = ", was.y, " clearing ", rowsToClear_,
                 " rows did not end the game");
    } else if (!gameOverDue_) {
      broken.Add("the game ended without a landing too near the top");
    }
    figures_.gameOvers++;
    return broken.text();
  }

  // Nearly every tick only counts down. Then nothing but the countdown may change, and since
  // everything else held before, checking the countdown checks every rule.
  if (event_ == PlayEvent::Tick && !gravityStep_ && !repaintAll_) {
    constexpr size_t countdownAt = offsetof(GameState, dropCountdown);
    constexpr size_t restAt = offsetof(GameState, firstTickDone);
    const char *now = reinterpret_cast<const char *>(&game);
    const char *then = reinterpret_cast<const char *>(&was);
    if (std::memcmp(now, then, countdownAt) != 0 ||
        std::memcmp(now + restAt, then + restAt, sizeof(GameState) - restAt) != 0) {
      broken.Add("a tick that only counts down changed more than the countdown\n");
    }
    if (game.dropCountdown != was.dropCountdown - 1 || game.dropCountdown < 0) {
      broken.Add("dropCountdown went from ", was.dropCountdown, " to ", game.dropCountdown, "\n");
    }
    return broken.text();
  }

  // ---- The invariants of the record ----
  for (int i = 0; i < BoardCells; i++) {
    if (game.board[i] != '0' && game.board[i] != '1') {
      broken.Add("board cell ", i, " holds ", static_cast<int>(game.board[i]), "\n");
      break;
    }
  }
  for (int r = 0; r < BoardRows; r++) {
    if (RowIsFull(game.board, r)) broken.Add("row ", r, " is full between landings\n");
  }
  if (game.x < LowestColumn || game.x > HighestColumn || game.y < 0 || game.y > HighestRow) {
    broken.Add("the box stands at (", game.x, ", ", game.y, ")\n");
  }
  for (int i = 0; i < BoxSize; i++) {
    for (int j = 0; j < BoxSize; j++) {
      if (game.current[BoxSize * i + j] != '1') continue;
      const int32_t row = game.y + i;
      const int32_t column = game.x + j;
      if (row < 0 || row >= BoardRows || column < 0 || column >= BoardColumns) {
        broken.Add("a filled cell of the falling piece lies off the board at (", column, ", ", row,
                   ")\n");
      }
    }
  }
  if (game.speed < 0 || game.speed >= SpeedLevels) broken.Add("speed is ", game.speed, "\n");
  if (game.dropInterval != 100 - 10 * game.speed) {
    broken.Add("dropInterval is ", game.dropInterval, " at speed ", game.speed, "\n");
  }
  if (game.dropCountdown < 0 || game.dropCountdown > game.dropInterval) {
    broken.Add("dropCountdown is ", game.dropCountdown, " of ", game.dropInterval, "\n");
  }
  if (game.score < was.score) broken.Add("the score fell from ", was.score, "\n");
  if (ReachableCodes().count(Text(game.current, PieceCodeLength)) == 0) {
    broken.Add("the falling piece is ", Text(game.current, PieceCodeLength), "\n");
  }
  if (!IsCatalogueEntry(game.next) || game.lastPieceIndex < 0 ||
      game.lastPieceIndex >= PieceCount ||
      std::memcmp(game.next, PieceCatalogue[game.lastPieceIndex], PieceCodeLength) != 0) {
    broken.Add("the preview ", Text(game.next, PieceCodeLength),
               " is no catalogue entry or not entry ", game.lastPieceIndex, "\n");
  }

  // ---- What this event must have done ----
  GameState want = was;
  switch (event_) {
    case PlayEvent::Tick:
      want.firstTickDone = 1;
      want.dropCountdown = was.dropCountdown - 1;
      if (gravityStep_) want.dropCountdown = was.dropInterval;
      if (gravityStep_ && !landing_) want.y = was.y + 1;
      break;
    case PlayEvent::Key:
      if (key_ == VK_DOWN) want.dropCountdown = 0;
      if (key_ == VK_LEFT) want.x -= mayLeft_;
      if (key_ == VK_RIGHT) want.x += mayRight_;
      if (key_ == VK_UP && mayTurn_ == 1 && was.current[RotationFlag] == '1') {
        std::memcpy(want.current, TurnedCode(Text(was.current, PieceCodeLength)).data(), BoxCells);
      }
      break;
    case PlayEvent::Repaint:
    case PlayEvent::Other:
      break;
  }
  if (landing_) {
    int cleared = 0;
    const std::string board = BoardAfterLanding(was, &cleared);
    std::memcpy(want.board, board.data(), BoardCells);
    want.score = was.score + PointsForRows[cleared];
    if (want.score / 100 > was.speed) {
      want.speed = (was.speed + 1) % SpeedLevels;
      want.dropInterval = was.dropInterval - 10 <= 0 ? 100 : was.dropInterval - 10;
      figures_.speedUps++;
    }
    want.dropCountdown = want.dropInterval;
    want.x = SpawnColumn;
    want.y = SpawnRow + 1;
    std::memcpy(want.current, was.next, PieceCodeLength);
    std::memcpy(want.next, game.next, PieceCodeLength);  // drawn at random: checked above
    want.lastPieceIndex = game.lastPieceIndex;
    // The count of filled cells follows: the piece's new cells in, ten for each row out.
    int added = 0;
    for (int cell : FilledCells(was.current, was.x, was.y)) added += was.board[cell] == '0';
    if (CountFilled(board.data()) != CountFilled(was.board) + added - 10 * cleared) {
      broken.Add("the landing lost or made cells\n");
    }
  }
  if (std::memcmp(want.board, game.board, BoardCells) != 0)
    broken.Add("the board changed wrongly\n");
  if (Text(want.current, PieceCodeLength) != Text(game.current, PieceCodeLength)) {
    broken.Add("the falling piece is ", Text(game.current, PieceCodeLength), ", not ",
               Text(want.current, PieceCodeLength), "\n");
  }
  if (std::memcmp(want.next, game.next, PieceCodeLength) != 0) broken.Add("the preview changed\n");
  if (want.x != game.x || want.y != game.y) {
    broken.Add("the box is at (", game.x, ", ", game.y, "), not (", want.x, ", ", want.y, ")\n");
  }
  if (want.score != game.score) broken.Add("the score is ", game.score, ", not ", want.score, "\n");
  if (want.speed != game.speed || want.dropInterval != game.dropInterval) {
    broken.Add("speed ", game.speed, " and interval ", game.dropInterval, ", not ", want.speed,
               " and ", want.dropInterval, "\n");
  }
  if (want.dropCountdown != game.dropCountdown) {
    broken.Add("dropCountdown is ", game.dropCountdown, ", not ", want.dropCountdown, "\n");
  }
  if (want.firstTickDone != game.firstTickDone) broken.Add("firstTickDone is wrong\n");
  if (want.lastPieceIndex != game.lastPieceIndex) broken.Add("lastPieceIndex changed\n");

  // ---- The cells the game's own drawing leaves white over filled board cells ----
  if (repaintAll_) holes_.clear();
  const std::vector<int> now = FilledCells(game.current, game.x, game.y);
  auto eraseLeavesHoles = [&](const std::vector<int> &erased) {
    for (int cell : erased) {
      if (game.board[cell] == '1' && !Covers(now, cell) && holes_.insert(cell).second) {
        figures_.whiteHoles++;
      }
    }
  };
  if (landing_) {
    // The landing redraws rows 0 to the bottom of the box from the board.
    const int lastRedrawn = was.y + 2 < BoardRows ? was.y + 2 : BoardRows - 1;
    for (auto h = holes_.begin(); h != holes_.end();) {
      h = *h / BoardColumns <= lastRedrawn ? holes_.erase(h) : std::next(h);
    }
    // The new piece is drawn at row 0 and erased there on its way to row 1.
    eraseLeavesHoles(FilledCells(game.current, SpawnColumn, SpawnRow));
    for (int cell : now) {
      if (game.board[cell] == '1') {
        figures_.overlappingSpawns++;
        break;
      }
    }
  } else if (was.x != game.x || was.y != game.y ||
             std::memcmp(was.current, game.current, BoxCells) != 0) {
    eraseLeavesHoles(FilledCells(was.current, was.x, was.y));
  }
  if (game.score > figures_.bestScore) figures_.bestScore = game.score;
  return broken.text();
}

std::set<int> PlayChecker::WhiteHoles() const {
  std::set<int> white;
  const std::vector<int> piece = FilledCells(game.current, game.x, game.y);
  for (int cell : holes_) {
    if (game.board[cell] == '1' && !Covers(piece, cell)) white.insert(cell);
  }
  return white;
}

void PlayChecker::DrawExpected(HDC dc) const {
  PaintAll(dc);
  for (int cell : WhiteHoles()) DrawCell(dc, cell % BoardColumns, cell / BoardColumns, CellEmpty);
}

void PlayChecker::ExpectedCells(const std::set<int> &white, bool filled[BoardCells]) const {
  for (int cell = 0; cell < BoardCells; cell++) {
    filled[cell] = game.board[cell] == '1' && (white.empty() || white.count(cell) == 0);
  }
  for (int cell : FilledCells(game.current, game.x, game.y)) {
    if (cell >= 0 && cell < BoardCells) filled[cell] = true;
  }
}

std::string TurnedCode(const std::string &code) {
  std::string turned = code;
  for (int i = 0; i < BoxSize; i++) {
    for (int j = 0; j < BoxSize; j++) {
      turned[static_cast<size_t>(BoxSize * j + 2 - i)] = code[static_cast<size_t>(BoxSize * i + j)];
    }
  }
  return turned;
}

namespace {

// Whether n pixels agree, whole words. Read without the address sanitizer's checks, which cost
// more than the reading itself on the short spans compared after each event: the callers keep
// every span within the two pictures' rows, and a difference is then located with them on.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
bool SameSpan(const uint32_t *a, const uint32_t *b, int n) {
  // Eight pixels a step in four independent words, then the rest one by one.
  uint64_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x[4], y[4];
    __builtin_memcpy(x, a + i, sizeof x);
    __builtin_memcpy(y, b + i, sizeof y);
    d0 |= x[0] ^ y[0];
    d1 |= x[1] ^ y[1];
    d2 |= x[2] ^ y[2];
    d3 |= x[3] ^ y[3];
  }
  uint32_t rest = 0;
  for (; i < n; i++) rest |= a[i] ^ b[i];
  return (d0 | d1 | d2 | d3 | rest) == 0;
}

}  // namespace

std::string CompareGameArea(const uint32_t *window, int windowWidth, int windowHeight,
                            int windowStride, const uint32_t *expected, int expectedStride) {
  return CompareGameArea(window, windowWidth, windowHeight, windowStride, expected, expectedStride,
                         {0, 0, GameAreaWidth, GameAreaHeight});
}

std::string CompareGameArea(const uint32_t *window, int windowWidth, int windowHeight,
                            int windowStride, const uint32_t *expected, int expectedStride,
                            const RECT &box) {
  const int left = std::max(0, static_cast<int>(box.left));
  const int top = std::max(0, static_cast<int>(box.top));
  const int right = std::min({windowWidth, GameAreaWidth, static_cast<int>(box.right)});
  const int bottom = std::min({windowHeight, GameAreaHeight, static_cast<int>(box.bottom)});
  if (left >= right) return "";
  for (int y = top; y < bottom; y++) {
    const uint32_t *got = window + static_cast<ptrdiff_t>(y) * windowStride;
    const uint32_t *want = expected + static_cast<ptrdiff_t>(y) * expectedStride;
    if (SameSpan(got + left, want + left, right - left)) continue;
    for (int x = left; x < right; x++) {
      if ((got[x] & 0xffffff) == (want[x] & 0xffffff)) continue;
      std::ostringstream out;
      out << "the screen differs from a fresh repaint at (" << x << ", " << y << ") in cell ("
          << (x - 1) / CellPitch << ", " << (y - 1) / CellPitch << "): " << std::hex
          << (got[x] & 0xffffff) << " where a repaint draws " << (want[x] & 0xffffff);
      return out.str();
    }
  }
  return "";
}

std::string DescribeGame() {
  std::ostringstream out;
  const std::vector<int> piece = FilledCells(game.current, game.x, game.y);
  for (int r = 0; r < BoardRows; r++) {
    for (int c = 0; c < BoardColumns; c++) {
      const int cell = r * BoardColumns + c;
      const bool filled = game.board[cell] == '1';
      out << (Covers(piece, cell) ? (filled ? '%' : '@') : (filled ? '#' : '.'));
    }
    out << "\n";
  }
  out << "piece " << Text(game.current, PieceCodeLength) << " at (" << game.x << ", " << game.y
      << "), next " << Text(game.next, PieceCodeLength) << ", score " << game.score << ", speed "
      << game.speed << ", interval " << game.dropInterval << ", countdown " << game.dropCountdown
      << "\n";
  return out.str();
}
