// The checked-in tables against their formulas, recomputed here in double
// precision (the generator's margins make exact agreement safe on any libm).
#include "dsp/dsp_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace zt {
namespace {

// acos(-1.0) gives pi to double precision.
const double kPi = std::acos(-1.0);

TEST(SineTable, EveryEntryIsTheTruncatedSine) {
  for (int k = 0; k < 1024; ++k) {
    const double exact = 32767.0 * std::sin(2.0 * kPi * k / 1024.0);
    // The cast truncates toward zero, so the negative half mirrors the positive one: entry 513 is
    // about -201.06 and becomes -201, where rounding down would give -202. At k = 512 the tiny
    // nonzero sin(pi) also becomes 0.
    ASSERT_EQ(sineTable[k], static_cast<int32_t>(exact)) << "entry " << k << ", exact " << exact;
  }
}

TEST(SineTable, TellingEntries) {
  static const struct {
    int k;
    int32_t value;
  } cases[] = {{0, 0},       {1, 201},     {7, 1406},  // 1406.96: truncated, not rounded
               {128, 23169}, {256, 32767}, {512, 0},  {513, -201}, {768, -32767}, {1023, -201}};
  for (const auto& c : cases) EXPECT_EQ(sineTable[c.k], c.value) << "entry " << c.k;
}

TEST(AmplitudeTable, EveryEntryIsTheTruncatedAmplitude) {
  for (int k = 0; k < 100; ++k) {
    // Each step is 1 dB down from full scale, so 20 steps divide by ten: entry 20 is 3276.7,
    // stored as 3276.
    const double exact = 32767.0 * std::pow(10.0, -k / 20.0);
    ASSERT_EQ(amplitudeTable[k], static_cast<int32_t>(exact)) << "entry " << k << ", exact " << exact;
  }
}

// The ranges at the end are plateaus: small amplitudes truncate to the same integer, and from
// entry 91 (about 0.92) on to 0.
TEST(AmplitudeTable, TellingEntries) {
  static const struct {
    int first, last;
    int32_t value;
  } cases[] = {{0, 0, 32767},  {1, 1, 29203},  {2, 2, 26027}, {6, 6, 16422}, {10, 10, 10361},
               {20, 20, 3276}, {30, 30, 1036}, {40, 40, 327}, {50, 50, 103}, {60, 60, 32},
               {70, 70, 10},   {80, 80, 3},    {81, 84, 2},   {85, 90, 1},   {91, 99, 0}};
  for (const auto& c : cases)
    for (int k = c.first; k <= c.last; ++k) EXPECT_EQ(amplitudeTable[k], c.value) << "entry " << k;
}

TEST(PowerThresholds, EqualsTheInPlaceBuilding) {
  int32_t built[100];
  built[0] = amplitudeTable[0] * amplitudeTable[0];
  for (int k = 1; k < 100; ++k) {
    const int32_t square = amplitudeTable[k] * amplitudeTable[k];
    built[k] = square;
    // built[k - 1] still holds its own square here, because only this step averages it. For k = 1:
    // (1073676289 + 852815209) / 2 = 963245749.
    built[k - 1] = (square + built[k - 1]) / 2;  // the largest sum, 1926491498, fits in 32 bits
  }
  for (int k = 0; k < 100; ++k) ASSERT_EQ(powerThresholds[k], built[k]) << "entry " << k;
}

TEST(PowerThresholds, MidpointsOfNeighbouringSquaresThatNeverIncrease) {
  for (int k = 0; k < 99; ++k) {
    const int64_t a = amplitudeTable[k], b = amplitudeTable[k + 1];
    EXPECT_EQ(powerThresholds[k], (a * a + b * b) / 2) << "entry " << k;
    // Equal neighbours are allowed, since amplitude plateaus yield them: entries 81 to 83 are all
    // 4.
    EXPECT_GE(powerThresholds[k], powerThresholds[k + 1]) << "entry " << k;
  }
  // The last entry has no successor to average with and stays its own square, 0, so no power lies
  // below it.
  EXPECT_EQ(powerThresholds[99], 0);
}

// The halving drops a remainder: entry 30 is (1036^2 + 923^2) / 2 = 962612.5, stored as 962612.
TEST(PowerThresholds, TellingEntries) {
  static const struct {
    int first, last;
    int32_t value;
  } cases[] = {{0, 0, 963245749}, {1, 1, 765109969}, {5, 5, 304599780}, {6, 6, 241947290}, {10, 10, 96308538},
               {29, 29, 1211770}, {30, 30, 962612},  {50, 50, 9536},    {70, 70, 90},      {80, 80, 6},
               {81, 83, 4},       {84, 84, 2},       {85, 89, 1},       {90, 99, 0}};
  for (const auto& c : cases)
    for (int k = c.first; k <= c.last; ++k) EXPECT_EQ(powerThresholds[k], c.value) << "entry " << k;
}

}  // namespace
}  // namespace zt
