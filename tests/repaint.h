// What a full repaint of the game record draws, for tests that hold a window against it.
#pragma once

#include <winlayer.h>

#include <cstdint>
#include <vector>

#include "draw/draw.h"

// The game area's pixels (0x00RRGGBB, row by row, GameAreaWidth to a row) as PaintAll draws
// them from the record now.
inline std::vector<uint32_t> RepaintedGameArea() {
  std::vector<uint32_t> pixels(static_cast<size_t>(GameAreaWidth) * GameAreaHeight, 0);
  HDC canvas = WinLayerCreateDC({pixels.data(), GameAreaWidth, GameAreaHeight, GameAreaWidth});
  PaintAll(canvas);
  WinLayerDeleteDC(canvas);
  return pixels;
}
