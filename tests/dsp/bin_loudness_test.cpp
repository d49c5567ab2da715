#include "dsp/bin_loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace zt {
namespace {

int32_t LevelOf(int32_t re, int32_t im) {
  int32_t level = 0x55555555;
  BinLoudness(&level, &re, &im, 1, 0);
  return level;
}

// An independent model of the search: the thresholds never increase, so the
// search ends at the number of thresholds above p.
int32_t ModelLevel(int64_t p) {
  int32_t above = 0;
  for (int k = 0; k < 100; ++k) above += powerThresholds[k] > p;
  return std::min(0, 6 - above);
}

// Components with re^2 + im^2 == p, if there are any.
bool SplitIntoSquares(int64_t p, int32_t& re, int32_t& im) {
  for (int64_t a = 0; 2 * a * a <= p; ++a) {
    const int64_t rest = p - a * a;
    int64_t b = static_cast<int64_t>(std::sqrt(static_cast<double>(rest)));
    while (b * b > rest) --b;
    while ((b + 1) * (b + 1) <= rest) ++b;
    if (b * b == rest) {
      re = static_cast<int32_t>(b), im = static_cast<int32_t>(a);
      return true;
    }
  }
  return false;
}

TEST(BinLoudness, Levels) {
  static const struct {
    const char* name;
    int32_t re, im, level;
  } cases[] = {
      {"silence", 0, 0, -84},
      {"power 1", 1, 0, -79},
      {"power 2", 1, 1, -78},
      {"power 4", 2, 0, -75},
      {"power 5", 2, 1, -75},
      {"power 9", 3, 0, -73},
      {"re 10", 10, 0, -64},
      {"re 100", 100, 0, -44},
      {"re 1000: between entries 30 and 29", 1000, 0, -24},
      {"re = im = 5000", 5000, 5000, -7},
      {"a full-scale sine's bin", 16383, 2, 0},
      {"amplitude 6 dB down", 16422, 0, 0},
      {"+2 dB held at 0", 20000, 0, 0},
      {"+5 dB held at 0", 29203, 0, 0},
      {"+6 dB held at 0", 32767, 0, 0},
      {"negative components", -1000, -3, -24},
      {"imaginary only", 0, -100, -44},
      // Beyond what a 16-bit transform yields: a 32-bit power would wrap
      // negative and the search would run off the table; the power is exact.
      {"components of 46341", 46341, 46341, 0},
      {"most negative components", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
       0},
      {"largest components", std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LevelOf(c.re, c.im), c.level);
  }
}

TEST(PowerLevel, APowerOnAThresholdTakesTheLouderStep) {
  EXPECT_EQ(PowerLevel(962612), -24);  // entry 30
  EXPECT_EQ(PowerLevel(962611), -25);
  EXPECT_EQ(PowerLevel(1000000), -24);
  EXPECT_EQ(PowerLevel(0), -84);
}

TEST(PowerLevel, AtAroundAndBelowEveryThreshold) {
  for (int k = 0; k < 100; ++k) {
    SCOPED_TRACE("threshold " + std::to_string(k) + " = " + std::to_string(powerThresholds[k]));
    for (int64_t p = powerThresholds[k] - 1; p <= powerThresholds[k] + 1; ++p)
      if (p >= 0) {
        EXPECT_EQ(PowerLevel(static_cast<uint64_t>(p)), ModelLevel(p)) << "power " << p;
      }
    // On the threshold the search stops at step k at the latest; one below, after it.
    if (k < 90) {
      EXPECT_GE(PowerLevel(powerThresholds[k]), std::min(0, 6 - k));
      EXPECT_LE(PowerLevel(powerThresholds[k] - 1), std::min(0, 5 - k));
    }
  }
  EXPECT_EQ(PowerLevel(std::numeric_limits<uint64_t>::max()), 0);
}

// Through the components: the nearest powers on or above each threshold, and
// below it, that two components can form (not every integer is a sum of two
// squares), so the threshold itself and the power one below are hit wherever
// they can be.
TEST(BinLoudness, NextToEveryThreshold) {
  for (int k = 0; k < 90; ++k) {
    SCOPED_TRACE("threshold " + std::to_string(k) + " = " + std::to_string(powerThresholds[k]));
    int32_t re = 0, im = 0;
    int64_t p = powerThresholds[k];
    while (!SplitIntoSquares(p, re, im)) ++p;
    EXPECT_EQ(LevelOf(re, im), ModelLevel(p)) << "power " << p;
    EXPECT_EQ(LevelOf(-re, im), ModelLevel(p)) << "power " << p;
    p = powerThresholds[k] - 1;
    while (!SplitIntoSquares(p, re, im)) --p;  // 0 = 0^2 + 0^2 ends it
    EXPECT_EQ(LevelOf(re, -im), ModelLevel(p)) << "power " << p;
  }
}

TEST(BinLoudness, EveryPowerUpTo100000MatchesTheModel) {
  for (int32_t re = 0; re * re <= 100000; ++re)
    for (int32_t im = 0; re * re + im * im <= 100000; ++im)
      ASSERT_EQ(LevelOf(re, im), ModelLevel(int64_t{re} * re + int64_t{im} * im)) << re << "," << im;
}

TEST(BinLoudness, WritesExactlyBinCountLevels) {
  const int32_t re[4] = {0, 100, 1000, 16383}, im[4] = {0, 0, 0, 2};
  static const struct {
    int32_t binCount;
    int written;
  } cases[] = {{0, 0}, {-1, 0}, {std::numeric_limits<int32_t>::min(), 0}, {1, 1}, {3, 3}, {4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binCount);
    int32_t levels[5];
    for (auto& l : levels) l = 0x55555555;
    BinLoudness(levels, re, im, c.binCount, 0x7777);  // the last argument is never read
    const int32_t want[4] = {-84, -44, -24, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(levels[i], i < c.written ? want[i] : 0x55555555) << "level " << i;
  }
}

}  // namespace
}  // namespace zt
