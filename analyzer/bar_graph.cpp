// The bar graph: a black background and 16 bars of 1-pixel segments 3 pixels
// apart, each segment in the colour of its zone (its height above the bottom
// edge), drawn under the lock so that a frame shows one state as a whole.
//
// Coordinates are formed in 64 bits and equal the 32-bit formulas wherever
// those do not overflow; beyond that (widths and heights near the 32-bit
// limits) the edges are held at the 32-bit range, which only affects
// rectangles wholly off any device. Sizes below 34 pixels or negative give
// empty or inverted rectangles, which reach the graphics library as computed;
// it paints nothing for them.
#include <cstdint>
#include <limits>

#include "analyzer/graph_analyzer.h"

namespace {

int32_t Saturate(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

HRESULT ZT_COMCALL GraphAnalyzer::Draw(HDC deviceContext, const int16_t* samples, int32_t byteCount) {
  lock->Lock();
  if (samples != nullptr && byteCount != 0 && frozen == 0) AccumulateSpectrum(byteCount / 2, samples);
  if (spectrum != nullptr) {
    for (int32_t i = 0; i < barCount; ++i) barLevels[i] = spectrum[2 * i];
  }

  CQVDC dc(deviceContext);
  dc.FillRectangle(bounds, backgroundBrush);

  // Bars w wide with gaps of 2; an odd pixel of slack goes to the right. For
  // any 32-bit width, w and every x fit in 32 bits (|w| < 2^31 / n).
  const int64_t n = barCount;
  const int64_t width = static_cast<int64_t>(bounds.right) - bounds.left;
  const int64_t barWidth = (width - 2 * n - 2) / n;
  const int64_t x0 = (width - n * barWidth - 2 * n - 2) / 2 + 2;
  for (int32_t i = 0; i < barCount; ++i) {
    DrawBar(dc, i, static_cast<int32_t>(x0 + i * (barWidth + 2)), static_cast<int32_t>(barWidth));
  }

  lock->Unlock();
  return S_OK;  // dc goes after the lock is left
}

void GraphAnalyzer::DrawBar(CQVDC& dc, int32_t barIndex, int32_t x, int32_t width) {
  MutexGuard guard(lock);
  const int64_t bottom = bounds.bottom;
  const int64_t height = bottom - bounds.top;
  // (level + 100) * height overflows 32 bits for tall areas; 64 bits hold it.
  const int64_t barHeight =
      (static_cast<int64_t>(barLevels[barIndex]) - floorLevel) * height / (topLevel - floorLevel);
  const int64_t barTop = bottom - barHeight;

  // Segment k covers the row y - 1 with y = bottom - 1 - 3k. Segments whose
  // row is below any device are skipped; their k still sets the zones above.
  // Rows above 0 are on no device either; levels within -100..0 never reach
  // them, but any level stays a bounded loop in 32-bit coordinates.
  int64_t y = bottom - 1;
  int64_t k = 0;
  if (y - 1 >= kMaxDeviceRows) {
    k = (y - 1 - kMaxDeviceRows) / 3 + 1;
    y -= 3 * k;
  }
  const int32_t right = Saturate(static_cast<int64_t>(x) + width);
  // The zone is 3k / zoneHeight held to 0..2: the distance 3k of a segment
  // crosses the two zone edges once each, so two comparisons stand for the
  // division (a 64-bit one, which costs more than a short fill).
  int64_t middleFrom;  // the least 3k in zone 1 or above
  int64_t topFrom;     // the least 3k in zone 2
  if (zoneHeight > 0) {
    middleFrom = zoneHeight;
    topFrom = 2 * static_cast<int64_t>(zoneHeight);
  } else if (zoneHeight == 0) {
    // A height below 3 pixels leaves zones of no height: as with the
    // smallest real one, the lowest segment is in the bottom zone and every
    // segment above it in the top zone.
    middleFrom = topFrom = 1;
  } else {
    // 3k / zoneHeight is 0 or negative: the bottom zone throughout.
    middleFrom = topFrom = std::numeric_limits<int64_t>::max();
  }
  for (; y > barTop && y > 0; y -= 3, ++k) {
    const int64_t distance = 3 * k;
    const int zone = distance >= topFrom ? 2 : distance >= middleFrom ? 1 : 0;
    const CQVxRect segment = {x, static_cast<int32_t>(y - 1), right, static_cast<int32_t>(y)};
    dc.FillRectangle(segment, zoneBrushes[zone]);
  }
}
