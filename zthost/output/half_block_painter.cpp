/*
 * Compares both pixels of each cell with the previous frame and builds the text that updates the
 * terminal. Paint tracks the cursor and the two current colours, and sends a move or a colour only
 * where they differ. It then keeps the frame for the next comparison, so each returned string has
 * to reach the terminal, in order.
 */
#include "zthost/output/half_block_painter.h"

#include <cstdio>
#include <cstring>

namespace zthost {
namespace {

constexpr char kUpperHalfBlock[] = "\xE2\x96\x80";  // U+2580, UTF-8

uint32_t PixelAt(const std::vector<uint8_t>& rgb, int width, int height, int x, int y) {
  if (y >= height) return 0;  // below an odd last row: black
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

void AppendColour(std::string& out, const char* layer, uint32_t colour) {
  char code[32];
  std::snprintf(code, sizeof code, "\033[%s;2;%u;%u;%um", layer, colour >> 16, colour >> 8 & 0xFF,
                colour & 0xFF);
  out += code;
}

}  // namespace

std::string HalfBlockPainter::Paint(const std::vector<uint8_t>& rgb, int width, int height) {
  // Invalidate empties previous, so the size test alone forces a full repaint.
  const bool whole = previousWidth != width || previousHeight != height || previous.size() != rgb.size();
  std::string out;
  int64_t foreground = -1, background = -1;  // -1: not known at this point of the output
  int cursorX = -1, cursorY = -1;            // where the terminal's cursor is, if known
  const int rows = (height + 1) / 2;
  for (int row = 0; row < rows; ++row) {
    for (int x = 0; x < width; ++x) {
      const uint32_t top = PixelAt(rgb, width, height, x, 2 * row);
      const uint32_t bottom = PixelAt(rgb, width, height, x, 2 * row + 1);
      if (!whole && top == PixelAt(previous, width, height, x, 2 * row) &&
          bottom == PixelAt(previous, width, height, x, 2 * row + 1))
        continue;
      // True after a skipped cell and at the start of each row, so nothing depends on the terminal
      // wrapping lines. Terminal positions count from 1.
      if (cursorX != x || cursorY != row) {
        char move[32];
        std::snprintf(move, sizeof move, "\033[%d;%dH", row + 1, x + 1);
        out += move;
      }
      if (foreground != top) AppendColour(out, "38", top);
      if (background != bottom) AppendColour(out, "48", bottom);
      foreground = top;
      background = bottom;
      out += kUpperHalfBlock;
      cursorX = x + 1;
      cursorY = row;
    }
  }
  // Resets the colours, which is why each call starts with both unknown.
  if (!out.empty()) out += "\033[0m";
  previous = rgb;
  previousWidth = width;
  previousHeight = height;
  return out;
}

}  // namespace zthost
