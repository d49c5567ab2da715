// One rendered frame as every output takes it: the loop makes them, the
// sinks and views write them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zthost {

// width * height RGB24 pixels, top row first, at rgb.
struct Frame {
  int64_t index;
  int32_t width, height;
  const uint8_t* rgb;
  size_t Size() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 3; }
};

}  // namespace zthost
