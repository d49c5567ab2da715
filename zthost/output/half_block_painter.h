// Frames as terminal text: each character cell shows two pixels, the upper
// as the foreground of an upper half block, the lower as its background, in
// 24-bit colour. Only cells that changed since the last frame are written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zthost {

class HalfBlockPainter {
 public:
  // Forget the last frame: the next one is written whole (after a resize,
  // or when the screen was disturbed).
  void Invalidate() { previous.clear(); }

  // Escape sequences that draw the width x height RGB24 frame with its top
  // left corner in the terminal's top left cell; height is rounded up to
  // whole cells. Empty when nothing changed.
  std::string Paint(const std::vector<uint8_t>& rgb, int width, int height);

 private:
  std::vector<uint8_t> previous;
  int previousWidth = 0, previousHeight = 0;
};

}  // namespace zthost
