// Conversions to the 16-bit samples the plug-in takes, shared by zthost's
// readers and the players' adapters, so that every host turns the same
// audio into the same samples (and so the same frames).
#pragma once

#include <cmath>
#include <cstdint>

namespace hosting {

// Full scale is [-1, 1): x * 32768, rounded to nearest, clipped. The inverse
// of the usual 16-bit to float normalisation, so 16-bit audio stored as float
// comes back exact; NaN reads as silence.
inline int16_t FloatToSample(double x) {
  if (!(x == x)) return 0;
  double scaled = std::nearbyint(x * 32768.0);
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  return static_cast<int16_t>(scaled);
}

}  // namespace hosting
