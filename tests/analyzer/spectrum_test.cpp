// The running spectrum. Expected spectra come from the averaging rule applied
// to analyses made here with the signal kernels themselves: the new value of
// a bin is (old + the sum of the new levels) / (1 + the number of analyses),
// over every 64-frame block but the last of the call and every channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/bin_loudness.h"
#include "dsp/fixed_fft.h"
#include "tests/analyzer/analyzer_fixture.h"

namespace {

constexpr int32_t kBins = GraphAnalyzer::kSpectrumSize;
constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Noise(size_t count, uint32_t seed) {
  std::vector<int16_t> samples(count);
  for (int16_t& s : samples) {
    seed = seed * 1664525u + 1013904223u;
    // Varying loudness, so that each block yields other levels.
    s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768) >> ((seed >> 8) % 12);
  }
  return samples;
}

// Samples 0..63 of channel `channel` of the block at `block` through the
// kernels.
void Analyse(const int16_t* block, int channels, int channel, int32_t* levels) {
  int32_t re[64], im[64];
  for (int j = 0; j < 64; ++j) {
    re[j] = block[j * channels + channel];
    im[j] = 0;
  }
  zt::FixedFFT(re, im, 6, 0);
  zt::BinLoudness(levels, re, im, kBins, 0);
}

// The averaging rule over `blocks` blocks.
void Expected(int32_t* spectrum, const int16_t* samples, int channels, int blocks) {
  int32_t sums[kBins] = {};
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < channels; ++c) {
      int32_t levels[kBins];
      Analyse(samples + b * 64 * channels, channels, c, levels);
      for (int k = 0; k < kBins; ++k) sums[k] += levels[k];
    }
  }
  for (int k = 0; k < kBins; ++k) spectrum[k] = (spectrum[k] + sums[k]) / (1 + blocks * channels);
}

class SpectrumTest : public AnalyzerTest {
 protected:
  std::vector<int32_t> Spectrum() const { return {analyzer->spectrum, analyzer->spectrum + kBins}; }
};

TEST_F(SpectrumTest, AnalysesEveryBlockButTheLast) {
  static const struct {
    const char* name;
    int channels;
    int32_t sampleCount;
    int blocks;
  } cases[] = {
      {"mono, exactly one block: nothing", 1, 64, 0}, {"mono, 65 samples: one block", 1, 65, 1},
      {"mono, 128 samples: one block", 1, 128, 1},    {"mono, 129 samples: two blocks", 1, 129, 2},
      {"stereo, 129 samples: one block", 2, 129, 1},  {"stereo, 2048 samples: 15 blocks", 2, 2048, 15},
      {"three channels, 1000 samples", 3, 1000, 5},  // (1000 - 1) / 192
      {"eight channels, 513 samples", 8, 513, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetChannels(static_cast<uint16_t>(c.channels));
    plugin->ResetLevels();
    // A loud last block shows when it is wrongly taken in.
    std::vector<int16_t> samples = Noise(static_cast<size_t>(c.sampleCount), 99);
    for (int32_t i = c.blocks * 64 * c.channels; i < c.sampleCount; ++i)
      samples[i] = (i & 1) ? 32767 : -32768;
    int32_t expected[kBins];
    for (int32_t& e : expected) e = -100;
    Expected(expected, samples.data(), c.channels, c.blocks);
    analyzer->AccumulateSpectrum(c.sampleCount, samples.data());
    EXPECT_EQ(Spectrum(), std::vector<int32_t>(expected, expected + kBins));
  }
}

// Channel c of a block is samples c, c + channels, c + 2 * channels ...
TEST_F(SpectrumTest, TakesEachChannelFromItsInterleavedSamples) {
  SetChannels(2);
  std::vector<int16_t> samples(129, 0);
  for (int j = 0; j < 64; ++j) samples[2 * j] = static_cast<int16_t>(32767 * std::sin(2 * kPi * 4 * j / 64));
  analyzer->AccumulateSpectrum(129, samples.data());
  // Channel 0 reads 0 dB at bin 4, channel 1 is silent: (-100 + 0 - 84) / 3.
  EXPECT_EQ(analyzer->spectrum[4], -61);
  // Elsewhere both are near silence.
  EXPECT_LE(analyzer->spectrum[10], -80);
}

TEST_F(SpectrumTest, SilenceFromTheFloor) {
  SetChannels(1);
  std::vector<int16_t> silence(129, 0);
  analyzer->AccumulateSpectrum(129, silence.data());
  for (int k = 0; k < kBins; ++k) EXPECT_EQ(analyzer->spectrum[k], -89) << k;  // (-100 - 84 - 84) / 3
}

// One block per call: each call moves a bin halfway, truncating toward 0.
TEST_F(SpectrumTest, FollowsTheSignalHalfwayPerCall) {
  std::vector<int16_t> sine(65, 0);
  for (int j = 0; j < 65; ++j) sine[j] = static_cast<int16_t>(32767 * std::sin(2 * kPi * 4 * j / 64));
  const std::vector<int16_t> silence(65, 0);
  static const struct {
    const char* name;
    bool useSine;
    int32_t start;
    int bin;
    int32_t sequence[9];
  } cases[] = {
      {"full-scale sine at bin 4, from the floor", true, -100, 4, {-50, -25, -12, -6, -3, -1, 0, 0, 0}},
      {"silence from 0", false, 0, 7, {-42, -63, -73, -78, -81, -82, -83, -83, -83}},
      {"silence from the floor", false, -100, 7, {-92, -88, -86, -85, -84, -84, -84, -84, -84}},
  };
  SetChannels(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillSpectrum(c.start);
    for (int call = 0; call < 9; ++call) {
      analyzer->AccumulateSpectrum(65, c.useSine ? sine.data() : silence.data());
      EXPECT_EQ(analyzer->spectrum[c.bin], c.sequence[call]) << "call " << call;
    }
  }
}

TEST_F(SpectrumTest, IgnoresWhatItCannotAnalyse) {
  const std::vector<int16_t> loud(1024, 32767);
  static const struct {
    const char* name;
    int channels;
    int32_t sampleCount;
    bool nullSamples;
  } cases[] = {
      {"null samples", 1, 1024, true},
      {"negative count", 1, -1024, false},
      {"zero count", 1, 0, false},
      // Before SetAudioFormat: no channels, nothing to analyse.
      {"no channels", 0, 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetChannels(static_cast<uint16_t>(c.channels));
    FillSpectrum(-37);
    analyzer->AccumulateSpectrum(c.sampleCount, c.nullSamples ? nullptr : loud.data());
    EXPECT_EQ(Spectrum(), std::vector<int32_t>(kBins, -37));
  }
}

TEST_F(SpectrumTest, ChannelCountZeroByDefault) {
  const std::vector<int16_t> loud(1024, 32767);
  plugin->Draw(nullptr, loud.data(), 2048);
  EXPECT_EQ(Spectrum(), std::vector<int32_t>(kBins, -100));
}

// Draw hands half its byte count, an odd last byte ignored; frozen, none.
TEST_F(SpectrumTest, DrawFeedsHalfItsByteCount) {
  static const struct {
    const char* name;
    int32_t byteCount;
    bool frozen;
    bool nullSamples;
    int blocks;
  } cases[] = {
      {"129 bytes: 64 samples", 129, false, false, 0},
      {"130 bytes: 65 samples", 130, false, false, 1},
      {"131 bytes: 65 samples", 131, false, false, 1},
      {"negative byte count", -400, false, false, 0},
      {"null samples", 400, false, true, 0},
      {"frozen", 400, true, false, 0},
      {"400 bytes: 200 samples", 400, false, false, 3},
  };
  const std::vector<int16_t> samples = Noise(200, 7);
  SetChannels(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin->Unfreeze();
    plugin->ResetLevels();
    if (c.frozen) plugin->Freeze21();
    int32_t expected[kBins];
    for (int32_t& e : expected) e = -100;
    Expected(expected, samples.data(), 1, c.blocks);
    plugin->Draw(nullptr, c.nullSamples ? nullptr : samples.data(), c.byteCount);
    EXPECT_EQ(Spectrum(), std::vector<int32_t>(expected, expected + kBins));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(analyzer->barLevels[i], expected[2 * i]) << "bar " << i;
  }
}

// The widest format: 65535 channels, one block analysed per channel.
TEST_F(SpectrumTest, HandlesTheLargestChannelCount) {
  SetChannels(65535);
  const int32_t count = 64 * 65535 + 1;
  std::vector<int16_t> silence(static_cast<size_t>(count), 0);
  analyzer->AccumulateSpectrum(count, silence.data());
  // (-100 - 84 * 65535) / 65536 = -84.0009..., truncated toward 0.
  EXPECT_EQ(Spectrum(), std::vector<int32_t>(kBins, -84));
}

}  // namespace
