#include "dsp/bin_loudness.h"

namespace zt {

// powerThresholds is a constant (computed ahead of time, see dsp_tables.h), so
// there is no first-use construction to guard between threads.
static_assert(powerThresholds[90] == 0, "the search stops at entry 90 at the latest");

int32_t PowerLevel(uint64_t p) {
  const auto entry = [](int32_t k) { return static_cast<uint64_t>(powerThresholds[k]); };

  // Coarse start: every entry before it exceeds p, as the table never increases.
  int32_t j = 0;
  if (p < entry(10)) j = 10;
  if (p < entry(30)) j = 30;
  if (p < entry(50)) j = 50;
  if (p < entry(70)) j = 70;
  if (p < entry(90)) j = 90;
  // At most 20 steps; entry 90 is 0, so the search ends there at the latest.
  while (entry(j) > p) ++j;

  const int32_t level = 6 - j;
  return level > kLoudestLevel ? kLoudestLevel : level;
}

void BinLoudness(int32_t* levels, const int32_t* re, const int32_t* im, int32_t binCount,
                 int32_t /*reserved*/) {
  for (int32_t i = 0; i < binCount; ++i) {
    // In 64 bits: a 32-bit sum would wrap negative for components beyond
    // +-46340 and run the search past the end of the table.
    const uint64_t p =
        static_cast<uint64_t>(int64_t{re[i]} * re[i]) + static_cast<uint64_t>(int64_t{im[i]} * im[i]);
    levels[i] = PowerLevel(p);
  }
}

}  // namespace zt
