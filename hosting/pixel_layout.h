// The painted frame read back into the pixel layouts video frameworks use.
// The surface gives RGB24 rows, top first, unpadded; a framework wants its
// own byte order, a fourth byte, and rows padded to its stride.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hosting {

// Byte order in memory, first byte first; x is a byte the consumer ignores
// (written as 0xFF, so that one that reads it as alpha sees it opaque).
enum class PixelLayout { kRgb, kBgr, kRgbx, kBgrx, kXrgb, kXbgr };

// 3 or 4.
int BytesPerPixel(PixelLayout layout);

// width x height RGB24 pixels from rgb into out, row y at out + y * stride;
// stride at least width * BytesPerPixel(layout). The padding past each row
// is not written.
void ConvertRgbFrame(const uint8_t* rgb, int32_t width, int32_t height, PixelLayout layout, uint8_t* out,
                     size_t stride);

}  // namespace hosting
