// The soak: ten million ticks of seeded play on the real window, every rule checked after every
// message and the screen held against a fresh repaint on a sample, with the figures printed.
//
// Two kinds of player share the keys, both driven by one seeded generator so that every run
// plays the same games: one that aims each piece at a good place (long games, full rows, the
// speed levels and the wrap past 1000 points), and one that aims at random and mixes in stray
// keys (short games, the top of the board, game over).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "game/game.h"
#include "game_fixture.h"
#include "pixel_canvas.h"
#include "play_player.h"
#include "play_window.h"

namespace {

constexpr int64_t SoakTicks = 10'000'000;
// ZELTORIN_SOAK_TICKS asks for another length, for a longer soak by hand.
int64_t TicksWanted() {
  const char *wanted = std::getenv("ZELTORIN_SOAK_TICKS");
  return wanted != nullptr ? std::atoll(wanted) : SoakTicks;
}
constexpr uint64_t SoakSeed = 0x5eed2026;
// The screen is read back after one message in this many, and after the rare ones named in
// Step.
constexpr int64_t ScreenSampleEvery = 4999;
// A repaint request, as from an exposure, comes about once in this many messages.
constexpr uint64_t RepaintOneIn = 20000;
// Stop at the first broken rule, but never print more than this many problems.
constexpr int MaxReported = 5;

// xorshift64*: the same numbers on every platform and standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed | 1) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  bool OneIn(uint64_t n) { return Next() % n == 0; }

 private:
  uint64_t state_;
};

int RandomBelow(void *random, int n) { return static_cast<Random *>(random)->Below(n); }

Plan AimedPlan(Random &random) {
  Plan best = ::BestPlan(RandomBelow, &random);
  best.hurry = !random.OneIn(4);
  return best;
}

Plan RandomPlan(Random &random) {
  return {random.Below(4), random.Below(11) - 5, !random.OneIn(3)};
}

// Keys that are no arrows: the game must ignore them.
constexpr WPARAM OtherKeys[] = {VK_SPACE,       VK_ESCAPE, VK_RETURN, 'A',        'Z',
                                VK_NUMPAD0 + 4, VK_F1,     VK_SHIFT,  VK_CONTROL, 0};

class Soak {
 public:
  explicit Soak(PlayWindow &play) : play_(play), random_(SoakSeed) {}

  void Run(int64_t ticks) {
    StartGame();
    while (play_.checker().figures().ticks < ticks && problems_.empty()) Step();
  }

  const std::vector<std::string> &problems() const { return problems_; }
  int64_t games() const { return games_; }
  int64_t smartGames() const { return smartGames_; }

 private:
  void StartGame() {
    play_.NewRun(static_cast<uint32_t>(random_.Next()));
    games_++;
    smart_ = !random_.OneIn(3);
    smartGames_ += smart_ ? 1 : 0;
    NewPiece();
    Expect(play_.CheckScreen(), "after the new game's first paint");
  }

  void NewPiece() {
    plan_ = smart_ ? AimedPlan(random_) : RandomPlan(random_);
    turnsLeft_ = plan_.turns;
    shiftLeft_ = plan_.shift;
  }

  void Expect(const std::string &broken, const char *when) {
    if (broken.empty() || static_cast<int>(problems_.size()) >= MaxReported) return;
    problems_.push_back(std::string(when) + ": " + broken + "\n" + DescribeGame());
  }

  // One message to the window, then the checks.
  void Step() {
    const PlayFigures before = play_.checker().figures();
    const char *what = "after a tick";
    std::string broken;
    if (random_.OneIn(RepaintOneIn)) {
      what = "after a repaint";
      broken = play_.Repaint();
    } else if (!smart_ && random_.OneIn(40)) {
      what = "after a stray key";
      broken = random_.OneIn(2)
                   ? play_.KeyDown(OtherKeys[random_.Below(sizeof OtherKeys / sizeof *OtherKeys)])
                   : play_.KeyDown(static_cast<WPARAM>(VK_LEFT + random_.Below(4)));
    } else if ((turnsLeft_ > 0 || shiftLeft_ != 0) && random_.OneIn(3)) {
      what = "after an arrow";
      if (turnsLeft_ > 0) {
        turnsLeft_--;
        broken = play_.KeyDown(VK_UP);
      } else if (shiftLeft_ > 0) {
        shiftLeft_--;
        broken = play_.KeyDown(VK_RIGHT);
      } else {
        shiftLeft_++;
        broken = play_.KeyDown(VK_LEFT);
      }
    } else if (turnsLeft_ == 0 && shiftLeft_ == 0 && plan_.hurry && game.dropCountdown > 0 &&
               random_.OneIn(2)) {
      what = "after Down";
      broken = play_.KeyDown(VK_DOWN);
    } else {
      broken = play_.Tick(random_.OneIn(1000) ? static_cast<WPARAM>(random_.Next()) : 1);
    }
    Expect(broken, what);
    if (play_.gameOver()) {
      StartGame();
      return;
    }
    const PlayFigures &figures = play_.checker().figures();
    if (figures.landings != before.landings) NewPiece();
    // Besides the sample, every message that put a new piece onto filled cells or left such
    // cells white: the rare moments where the screen and a fresh repaint part ways.
    if (figures.events % ScreenSampleEvery == 0 ||
        figures.overlappingSpawns != before.overlappingSpawns ||
        figures.whiteHoles != before.whiteHoles) {
      Expect(play_.CheckScreen(), what);
    }
  }

  PlayWindow &play_;
  Random random_;
  bool smart_ = true;
  Plan plan_;
  int turnsLeft_ = 0;
  int shiftLeft_ = 0;
  int64_t games_ = 0;
  int64_t smartGames_ = 0;
  std::vector<std::string> problems_;
};

// The one place where the game's own drawing leaves the screen differing from a fresh repaint:
// a new piece is moved from row 0 to row 1 without a test, onto a filled cell of row 3 here, and
// when it moves on, erasing it paints that cell white though the board still holds it.
TEST(ScreenAgainstRepaint, NewPieceSteppedOntoAFilledCellLeavesItWhiteWhenItMovesOn) {
  PlayWindow *play = PlayWindow::Open();
  ASSERT_NE(play, nullptr) << "no window on SDL's offscreen driver";
  play->NewRun(1);
  // A cell jutting out over an empty one at row 3, column 6; the square about to land at the
  // floor; the foot piece (010/010/011) next, whose foot will stand on that cell at row 1.
  WriteBoard(game.board, 3, {"......#..."});
  SetCode(game.current, Square);
  game.x = 0;
  game.y = 18;
  SetCode(game.next, FootRight);
  game.lastPieceIndex = 2;
  game.dropCountdown = 0;
  game.firstTickDone = 1;
  ASSERT_EQ(play->Repaint(), "");
  ASSERT_EQ(play->CheckScreen(), "");

  constexpr int Jutting = 3 * BoardColumns + 6;
  ASSERT_EQ(play->Tick(), "");  // the square lands; the foot piece enters and steps onto row 1
  ASSERT_EQ(game.y, 1);
  EXPECT_EQ(play->checker().figures().overlappingSpawns, 1);
  EXPECT_EQ(play->CheckScreen(), "") << "while the piece covers it, the cell shows filled";

  ASSERT_EQ(play->KeyDown(VK_DOWN), "");
  ASSERT_EQ(play->Tick(), "");  // the piece may fall, since nothing lies below its cells
  ASSERT_EQ(game.y, 2);
  EXPECT_EQ(game.board[Jutting], '1');
  EXPECT_EQ(play->checker().WhiteHoles(), std::set<int>{Jutting});
  const WinLayerTestPixels shown = WinLayerTestReadPixels(play->handle());
  const int centreX = 6 * CellPitch + CellPitch / 2;
  const int centreY = 3 * CellPitch + CellPitch / 2;
  EXPECT_EQ(shown.At(centreX, centreY), White) << "a fresh repaint would draw it light grey";
  EXPECT_EQ(play->CheckScreen(), "") << "the checker expects exactly that white cell";

  // A repaint draws the board as it stands, and the cell is filled again.
  ASSERT_EQ(play->Repaint(), "");
  EXPECT_TRUE(play->checker().WhiteHoles().empty());
  EXPECT_EQ(WinLayerTestReadPixels(play->handle()).At(centreX, centreY), LightGrey);
  EXPECT_EQ(play->CheckScreen(), "");
}

// The screen check keeps its picture from one check to the next and compares only where the
// window's contexts presented or the picture changed: every way in which the screen can part
// from the record must still show, wherever on the screen it lies.
TEST(ScreenAgainstRepaint, FindsTheScreenPartingFromTheRecordAnywhere) {
  struct Case {
    const char *what;
    void (*part)(PlayWindow &play);
    int checksAllowed;  // checks until it must have been found
  };
  const Case cases[] = {
      {"a board cell far from the piece filled in the record, not on screen",
       [](PlayWindow &) { game.board[BoardCells - 1] = '1'; }, 1},
      {"another preview in the record, not on screen",
       [](PlayWindow &) {
         for (const char *entry : PieceCatalogue) {
           if (std::memcmp(entry, game.next, BoxCells) != 0) {
             std::memcpy(game.next, entry, PieceCodeLength);
             return;
           }
         }
       },
       1},
      {"a higher score in the record, not on screen", [](PlayWindow &) { game.score += 7; }, 1},
      {"a cell drawn filled and presented, empty in the record",
       [](PlayWindow &play) {
         HDC dc = GetDC(play.handle());
         DrawCell(dc, BoardColumns - 1, BoardRows - 1, CellFilled);
         ReleaseDC(play.handle(), dc);
       },
       1},
      // Drawn by no context, so presented by none: the next look at every pixel finds it.
      {"a pixel of the right-hand frame changed in the framebuffer alone",
       [](PlayWindow &play) {
         const WinLayerFramebuffer shown = WinLayerTestViewPixels(play.handle());
         shown.pixels[static_cast<ptrdiff_t>(GameAreaHeight - 2) * shown.stride + GameAreaWidth -
                      2] ^= White;
       },
       PlayWindow::FullLookEvery},
  };
  PlayWindow *play = PlayWindow::Open();
  ASSERT_NE(play, nullptr) << "no window on SDL's offscreen driver";
  for (const Case &c : cases) {
    play->NewRun(7);
    ASSERT_EQ(play->Tick(), "");
    ASSERT_EQ(play->CheckScreen(), "") << c.what;
    ASSERT_EQ(play->CheckScreen(), "") << c.what;
    c.part(*play);
    std::string found;
    int checks = 0;
    while (found.empty() && checks < c.checksAllowed) {
      found = play->CheckScreen();
      checks++;
    }
    EXPECT_NE(found.find("differs"), std::string::npos) << c.what << ": " << found;
  }
  play->NewRun(7);
  EXPECT_EQ(play->CheckScreen(), "") << "a new run starts from a picture drawn afresh";
}

TEST(Soak, TenMillionTicksOfPlayKeepEveryRuleAndTheScreen) {
  PlayWindow *play = PlayWindow::Open();
  ASSERT_NE(play, nullptr) << "no window on SDL's offscreen driver";
  play->checker().figures() = PlayFigures();
  Soak soak(*play);
  const int64_t ticks = TicksWanted();
  soak.Run(ticks);
  for (const std::string &problem : soak.problems()) ADD_FAILURE() << problem;

  const PlayFigures &f = play->checker().figures();
  std::printf(
      "soak: %lld ticks, %lld keys, %lld repaints in %lld messages; %lld games (%lld aimed), "
      "%lld game overs\n"
      "soak: %lld landings: %lld cleared no row, %lld one, %lld two, %lld three; %lld speed-ups, "
      "best score %d\n"
      "soak: %lld new pieces stepped onto filled cells, leaving %lld cells white; %lld screen "
      "checks\n",
      static_cast<long long>(f.ticks), static_cast<long long>(f.keys),
      static_cast<long long>(f.repaints), static_cast<long long>(f.events),
      static_cast<long long>(soak.games()), static_cast<long long>(soak.smartGames()),
      static_cast<long long>(f.gameOvers), static_cast<long long>(f.landings),
      static_cast<long long>(f.rowsCleared[0]), static_cast<long long>(f.rowsCleared[1]),
      static_cast<long long>(f.rowsCleared[2]), static_cast<long long>(f.rowsCleared[3]),
      static_cast<long long>(f.speedUps), f.bestScore, static_cast<long long>(f.overlappingSpawns),
      static_cast<long long>(f.whiteHoles), static_cast<long long>(f.screenChecks));
  EXPECT_GE(f.ticks, ticks);
  // The soak is only worth its time if play reached every kind of landing and both ends.
  for (int rows = 0; rows <= 3; rows++) EXPECT_GT(f.rowsCleared[rows], 0) << rows << " rows";
  EXPECT_GT(f.gameOvers, 0);
  EXPECT_GE(f.bestScore, 1000) << "no game wrapped the speed past 1000 points";
  EXPECT_GT(f.whiteHoles, 0) << "no new piece stepped onto filled cells and moved on";
}

}  // namespace
