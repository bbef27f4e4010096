// The layer's built-in text font: one fixed-width bitmap glyph for every character.
#pragma once

#include <cstdint>

constexpr int FontCellWidth = 7;
constexpr int FontCellHeight = 14;
constexpr int FontFirstCharacter = 32;
constexpr int FontCharacterCount = 95;  // 32 to 126

// The rows of character's glyph, top row first, FontCellHeight of them; bit 7 of each row is the
// leftmost pixel. Characters without a glyph of their own get the font's default glyph.
const uint8_t *FontGlyph(unsigned char character);
