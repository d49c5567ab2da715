// A recording stand-in for the graphics library, linked instead of qvgu3260
// by the drawing tests: a device context is a FillRecorder, and every
// FillRectangle appends the rectangle and what the brush held at that moment.
// Recording allocates nothing (a fixed array), so Draw's own allocation
// behaviour is not disturbed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/qv_graphics.h"

struct RecordedFill {
  CQVxRect rect;
  const CQVBrush* brush;
  uint8_t red, green, blue;
  long style;
};

// Keeps the first kCapacity fills of a frame and counts all of them.
struct FillRecorder {
  static constexpr size_t kCapacity = 1 << 16;
  RecordedFill fills[kCapacity];
  size_t count = 0;  // kept in fills
  size_t total = 0;  // made
  int dcConstructed = 0;
  int dcDestroyed = 0;

  HDC Dc() { return reinterpret_cast<HDC>(this); }
  void Reset() {
    count = 0;
    total = 0;
    dcConstructed = 0;
    dcDestroyed = 0;
  }
};
