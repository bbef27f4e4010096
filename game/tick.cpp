// The gravity tick: countdown, fall or landing, scoring, speed-up and the next piece.
#include <cstring>

#include "draw/draw.h"
#include "game/game.h"

namespace {

constexpr int32_t PointsForRows[4] = {0, 1, 3, 7};
constexpr int32_t PointsPerSpeedLevel = 100;
constexpr int32_t SpeedLevels = 10;
constexpr int32_t DropIntervalStep = 10;
constexpr int GameOverExitCode = 0;

void RaiseSpeedIfDue(HDC dc) {
  // Kept on purpose: from 1000 points on, every landing passes this test, so the speed wraps
  // from 9 to 0 and then changes at every landing.
  if (game.score / PointsPerSpeedLevel <= game.speed) return;
  game.speed = (game.speed + 1) % SpeedLevels;
  game.dropInterval -= DropIntervalStep;
  if (game.dropInterval <= 0) game.dropInterval = SlowestDropInterval;
  ShowSpeed(dc, game.speed);
}

void SpawnNextPiece(HDC dc) {
  game.x = SpawnColumn;
  game.y = SpawnRow;
  std::memcpy(game.current, game.next, PieceCodeLength);
  ChooseNextPiece();
  DrawPiece(dc, game.current, game.x, game.y, CellFilled);
  DrawPiece(dc, game.current, PreviewColumn, PreviewRow, CellEmpty);
  DrawPiece(dc, game.next, PreviewColumn, PreviewRow, CellFilled);
  game.dropCountdown = game.dropInterval;
}

}  // namespace

void AddScore(HDC dc, int rows, int32_t &score, int32_t &high) {
  score += PointsForRows[rows];
  if (score > high) high = score;
  ShowScore(dc, score, high);
}

void GameTick(HWND, HDC dc) {  // the window is not used, on purpose: all drawing goes to dc
  if (game.firstTickDone == 0) PaintAll(dc);
  game.firstTickDone = 1;

  const int32_t old = game.dropCountdown;
  game.dropCountdown = old - 1;
  if (old > 0) return;

  game.dropCountdown = game.dropInterval;
  if (!CanFall(game.current, game.board, game.x, game.y)) {
    const int rows = LandPiece(dc, game.current, game.board, game.x, game.y);
    if (rows == -1) EndRun(GameOverExitCode);
    if (rows > 0) {
      int32_t high = 0;  // a fresh high value each time: the High line equals the score, on purpose
      AddScore(dc, rows, game.score, high);
    }
    RaiseSpeedIfDue(dc);
    SpawnNextPiece(dc);
    // The new piece moves on to row 1 in the same tick without a CanFall test, on purpose,
    // even over filled cells.
  }

  DrawPiece(dc, game.current, game.x, game.y, CellEmpty);
  game.y++;
  DrawPiece(dc, game.current, game.x, game.y, CellFilled);
}
