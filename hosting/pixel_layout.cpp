#include "hosting/pixel_layout.h"

#include <cstring>

namespace hosting {
namespace {

// One layout's loop, its offsets known to the compiler so that it can keep
// the bytes in registers: R, G and B land at out[R], out[G], out[B] of each
// N-byte pixel, the ignored byte (when N is 4) at out[X].
template <int N, int R, int G, int B, int X>
void ConvertRows(const uint8_t* rgb, int32_t width, int32_t height, uint8_t* out, size_t stride) {
  const size_t inRow = static_cast<size_t>(width) * 3;
  for (int32_t y = 0; y < height; ++y, rgb += inRow, out += stride) {
    const uint8_t* in = rgb;
    uint8_t* pixel = out;
    for (int32_t x = 0; x < width; ++x, in += 3, pixel += N) {
      pixel[R] = in[0];
      pixel[G] = in[1];
      pixel[B] = in[2];
      if (N == 4) pixel[X] = 0xFF;
    }
  }
}

}  // namespace

int BytesPerPixel(PixelLayout layout) {
  return layout == PixelLayout::kRgb || layout == PixelLayout::kBgr ? 3 : 4;
}

void ConvertRgbFrame(const uint8_t* rgb, int32_t width, int32_t height, PixelLayout layout, uint8_t* out,
                     size_t stride) {
  if (width <= 0 || height <= 0) return;
  switch (layout) {
    case PixelLayout::kRgb:
      if (stride == static_cast<size_t>(width) * 3) {
        std::memcpy(out, rgb, stride * static_cast<size_t>(height));
        return;
      }
      return ConvertRows<3, 0, 1, 2, 0>(rgb, width, height, out, stride);
    case PixelLayout::kBgr:
      return ConvertRows<3, 2, 1, 0, 0>(rgb, width, height, out, stride);
    case PixelLayout::kRgbx:
      return ConvertRows<4, 0, 1, 2, 3>(rgb, width, height, out, stride);
    case PixelLayout::kBgrx:
      return ConvertRows<4, 2, 1, 0, 3>(rgb, width, height, out, stride);
    case PixelLayout::kXrgb:
      return ConvertRows<4, 1, 2, 3, 0>(rgb, width, height, out, stride);
    case PixelLayout::kXbgr:
      return ConvertRows<4, 3, 2, 1, 0>(rgb, width, height, out, stride);
  }
}

}  // namespace hosting
