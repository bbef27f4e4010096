// The window class, the main window with its timer, and the window procedure.
#include <algorithm>

#include "draw/draw.h"
#include "game/game.h"
#include "shell/shell.h"

#ifndef _WIN32
#include <winlayer.h>
#endif

namespace {

constexpr int WindowTop = 30;  // ignored, since the platform places the window
constexpr DWORD WindowStyle = WS_OVERLAPPEDWINDOW;

#ifndef _WIN32
// The layer opens the outer size less its frame: what is left must hold the whole picture, no
// more and no less, or the game would be cut or stand in a margin.
static_assert(MainWindowWidth - WinLayerFrameWidth == GameAreaWidth,
              "the layer's frame and the game area must make up the window's width");
static_assert(MainWindowHeight - WinLayerFrameHeight == GameAreaHeight,
              "the layer's frame and the game area must make up the window's height");
#endif

// The outer size that the window asks for: 462 x 538 wherever the system's frame fits in the
// 10 x 36 that it leaves, and otherwise just large enough to hold the whole game area. A thicker
// frame (a taller title bar at a high DPI, today's wide invisible borders) would else cut off the
// right and bottom of the board and panel.
struct OuterSize {
  int width;
  int height;
};
OuterSize WindowOuterSize() {
  RECT outer = {0, 0, GameAreaWidth, GameAreaHeight};
  if (!AdjustWindowRectEx(&outer, WindowStyle, FALSE, 0)) {
    return {MainWindowWidth, MainWindowHeight};
  }
  return {std::max(MainWindowWidth, static_cast<int>(outer.right - outer.left)),
          std::max(MainWindowHeight, static_cast<int>(outer.bottom - outer.top))};
}

}  // namespace

ATOM RegisterMainClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass;
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = MainClassName;
  windowClass.hIconSm = LoadIconA(windowClass.hInstance, nullptr);
  return RegisterClassExA(&windowClass);
}

int CreateMainWindow(HINSTANCE instance, int showCommand) {
  const OuterSize outer = WindowOuterSize();
  HWND window =
      CreateWindowExA(0, MainClassName, MainWindowTitle, WindowStyle, CW_USEDEFAULT, WindowTop,
                      outer.width, outer.height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 0;
  if (SetTimer(window, GameTimerId, GameTimerPeriod, nullptr) == 0) {
    // The game is still shown, but without ticks it stands still. "ddd" and "eee" are the
    // game's own text and caption, kept on purpose.
    MessageBoxA(window, "ddd", "eee", MB_OK);
  }
  NewGame();
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  return 1;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      PaintAll(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_TIMER: {
      // Every timer message is one tick, whatever its id.
      HDC dc = GetDC(window);
      GameTick(window, dc);
      ReleaseDC(window, dc);
      return 0;
    }
    case WM_KEYDOWN:
      HandleKeyDown(window, wParam);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}
