// What the layer offers beyond Win32: the stock colours, the frame that the layer's windows allow
// for, and drawing contexts over plain framebuffers for the layer's USER core and for tests that
// read pixels back.
#pragma once

#include <windows.h>

// The stock objects' colours (GetStockObject) as a framebuffer holds them, Windows' own:
constexpr uint32_t WinLayerStockBlack = 0x000000;      // BLACK_PEN
constexpr uint32_t WinLayerStockWhite = 0xffffff;      // WHITE_PEN, WHITE_BRUSH
constexpr uint32_t WinLayerStockLightGrey = 0xc0c0c0;  // LTGRAY_BRUSH

// What Windows' frame and title bar take of a window's outer size at 96 DPI, and so what
// CreateWindowExA takes off the outer size it is given to open the client area: a program that
// asks for its client area plus these gets the client area it drew for.
constexpr int WinLayerFrameWidth = 10;
constexpr int WinLayerFrameHeight = 36;

// 32-bit pixels 0x00RRGGBB, row by row; stride is the distance between rows, in pixels.
struct WinLayerFramebuffer {
  uint32_t *pixels;
  int width;
  int height;
  int stride;
};

// A drawing context over pixels that the caller owns and keeps alive. It starts as a new
// Windows context does: BLACK_PEN and WHITE_BRUSH selected, no clipping but the framebuffer's.
HDC WinLayerCreateDC(const WinLayerFramebuffer &framebuffer);
// Not for the game: the USER half keeps its contexts for reuse; tests, the fuzzer and the
// benchmarks delete theirs.
void WinLayerDeleteDC(HDC dc);
// Points the context at other pixels (after a resize), keeping its selections.
void WinLayerRetargetDC(HDC dc, const WinLayerFramebuffer &framebuffer);
// Limits all drawing to clip (right and bottom excluded) within the framebuffer.
void WinLayerSetClip(HDC dc, const RECT &clip);
void WinLayerClearClip(HDC dc);
// Not for the game: the USER half hears of each TextOutA on the window's contexts through
// listener (null: none), with TextOutA's own arguments, before it draws.
void WinLayerListenText(HDC dc, void (*listener)(int x, int y, const char *text, int length));
// The bounding box of every pixel written since the last call (empty: left >= right), then
// forgets it. The USER half presents exactly that.
RECT WinLayerTakeDamage(HDC dc);
