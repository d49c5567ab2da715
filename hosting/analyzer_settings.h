// What a host chooses for an analyzer beyond its audio format. Free of
// platform types, so that a player adapter can fill it in beside its
// framework's headers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace hosting {

struct UpdateRate {
  uint32_t position, minimum, maximum;  // as SetUpdateRate takes them
};

struct AnalyzerSettings {
  int32_t width = 320;
  int32_t height = 120;
  std::optional<UpdateRate> rate;  // absent: the analyzer's own rate
  // colors[0] the top zone, [1] the middle, [2] the bottom, as SetColors
  // takes them (red in bits 0-7). Absent: the analyzer's own colours.
  std::optional<std::array<uint32_t, 3>> colors;
};

}  // namespace hosting
