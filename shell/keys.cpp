// The keyboard controls: the arrows shift, turn and hurry the falling piece.
#include "draw/draw.h"
#include "game/game.h"
#include "shell/shell.h"

namespace {

void Shift(HDC dc, int32_t columns) {
  DrawPiece(dc, game.current, game.x, game.y, CellEmpty);
  game.x += columns;
  DrawPiece(dc, game.current, game.x, game.y, CellFilled);
}

}  // namespace

void HandleKeyDown(HWND window, WPARAM virtualKey) {
  // The context is taken and given back for every key, also for keys that do nothing.
  HDC dc = GetDC(window);
  switch (virtualKey) {
    case VK_LEFT:
      if (CanMoveLeft(game.current, game.board, game.x, game.y) == 1) Shift(dc, -1);
      break;
    case VK_UP:
      if (CanRotate(game.current, game.board, game.x, game.y) == 1)
        RotatePiece(dc, game.current, game.x, game.y);
      break;
    case VK_RIGHT:
      if (CanMoveRight(game.current, game.board, game.x, game.y) == 1) Shift(dc, +1);
      break;
    case VK_DOWN:
      // Shows at the next tick, which then makes a gravity step.
      game.dropCountdown = 0;
      break;
    default:
      break;
  }
  ReleaseDC(window, dc);
}
