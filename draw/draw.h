// The drawing operations and the screen layout: every pixel the game puts into its window.
//
// The pixel contract, which holds on every drawing context:
// - Positions are client-area pixels, origin top-left, x to the right and y downwards.
// - Rectangle (l, t, r, b) covers l <= x <= r - 1 and t <= y <= b - 1: a one-pixel ring along that
//   edge in the pen's colour, everything inside it in the brush's colour; r and b are not painted.
// - Colours: black (0, 0, 0), white (255, 255, 255), light grey (192, 192, 192): Black, White and
//   LightGrey below, the stock pens' and brushes' colours.
// - Cell (c, r) of the 25-pixel grid is Rectangle (25c + 1, 25r + 1, 25c + 25, 25r + 25); the lines
//   x = 25c and y = 25r belong to no cell. The preview box is cells 13-15 by 16-18 of that grid.
// - Text is drawn with the context's default font, black on an opaque white cell background, its
//   origin the top-left corner of the first character cell. Fonts differ between GDIs (one may
//   smooth its glyphs with greys), so text pixels are compared only with TextOutA's own.
// - The whole picture is 452 x 502 pixels; nothing is drawn outside it.
#pragma once

#include <cstdint>

#include "draw/handles.h"

// The picture's three colours as a framebuffer holds them, 0x00RRGGBB.
constexpr uint32_t Black = 0x000000;
constexpr uint32_t White = 0xffffff;
constexpr uint32_t LightGrey = 0xc0c0c0;

constexpr int CellPitch = 25;
constexpr int PreviewColumn = 13;
constexpr int PreviewRow = 16;
constexpr int GameAreaWidth = 452;
constexpr int GameAreaHeight = 502;

// How a cell is drawn. Any value other than CellEmpty draws as CellFilled.
typedef int DrawMode;
constexpr DrawMode CellFilled = 0;  // light grey inside a black one-pixel ring
constexpr DrawMode CellEmpty = 1;   // plain white

void DrawCell(HDC dc, int32_t column, int32_t row, DrawMode mode);
// Draws the filled cells of piece with its box's top-left cell at (column, row); empty box
// cells keep what is on the screen.
void DrawPiece(HDC dc, const char *piece, int32_t column, int32_t row, DrawMode mode);
// Paints board row r's band white, from x = 2 to x = 250.
void EraseRow(HDC dc, int32_t row);
// Draws every cell of rows first to last (last capped at the bottom row) from board.
void DrawRows(HDC dc, int32_t first, int32_t last, const char *board);
// Draws both frames, white inside: everything within them is wiped.
void DrawFrame(HDC dc);
void ShowScore(HDC dc, int32_t score, int32_t high);
void ShowSpeed(HDC dc, int32_t speed);
// Draws everything from the game record. Runs on every repaint request and on the first tick.
void PaintAll(HDC dc);
