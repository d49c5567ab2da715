/*
 * Generates reproducible input for the signal kernels: interleaved 16-bit tone samples, single
 * 64-element transform blocks, and multi-channel sample sets in mixed styles. One tone formula,
 * two sines plus noise, serves all three builders. Randomness comes from a std::mt19937, seeded
 * inside MakeTones but passed in by the caller elsewhere, so each call there advances the caller's
 * generator. Adding, dropping or reordering a draw therefore changes the data that follows for the
 * same seed.
 */
#include "tests/dsp/test_signals.h"

#include <cmath>
#include <limits>

namespace zt_test {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// With noise within +-1500 the sum stays within 9000 + 5000 + 1500 = 15500, so the narrowing cast
// cannot overflow. The channel number shifts only the 440 Hz sine, by that many radians, which
// makes the channels differ.
int16_t ToneSample(int64_t frame, int channel, double noise) {
  const double pi = std::acos(-1.0);
  const double t = static_cast<double>(frame) / 44100.0;
  const double v = 9000.0 * std::sin(2 * pi * 440.0 * t + channel) + 5000.0 * std::sin(2 * pi * 3100.0 * t) + noise;
  return static_cast<int16_t>(std::lround(v));
}

}  // namespace

std::vector<int16_t> MakeTones(int frames, int channels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1500.0, 1500.0);
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(f) * channels + c] = ToneSample(f, c, noise(rng));
  return samples;
}

void FillBlock(BlockKind kind, std::mt19937& rng, int32_t* re, int32_t* im) {
  std::uniform_int_distribution<int32_t> s16(-32768, 32767), any(kMin, kMax), small(-3, 3);
  std::uniform_real_distribution<double> noise(-1500.0, 1500.0);
  // Both positions are drawn whatever the kind, so every block starts with the same two draws.
  const int impulseAt = static_cast<int>(rng() % 64);
  const int64_t toneStart = rng() % 44100;
  for (int j = 0; j < 64; ++j) {
    switch (kind) {
      case BlockKind::Real16:
        re[j] = s16(rng), im[j] = 0;
        break;
      case BlockKind::Complex16:
        // The comma operator sequences the draws: re first, then im.
        re[j] = s16(rng), im[j] = s16(rng);
        break;
      case BlockKind::AnyInt32:
        re[j] = any(rng), im[j] = any(rng);
        break;
      case BlockKind::Max:
        re[j] = 32767, im[j] = 0;
        break;
      case BlockKind::Min:
        re[j] = -32768, im[j] = -32768;
        break;
      case BlockKind::Alternating:
        // The real sign flips every element and the imaginary sign every second one, so four
        // elements cover all four sign pairs.
        re[j] = j % 2 ? -32768 : 32767, im[j] = j % 4 < 2 ? 32767 : -32768;
        break;
      case BlockKind::Impulse:
        re[j] = j == impulseAt ? (rng() % 2 ? 32767 : -32768) : 0, im[j] = 0;
        break;
      case BlockKind::Silence:
        re[j] = 0, im[j] = 0;
        break;
      case BlockKind::Small:
        re[j] = small(rng), im[j] = small(rng);
        break;
      case BlockKind::Extremes:
        re[j] = rng() % 2 ? kMin : kMax, im[j] = rng() % 3 ? kMin : kMax;
        break;
      case BlockKind::Tones:
        re[j] = ToneSample(toneStart + j, 0, noise(rng)), im[j] = 0;
        break;
      // Leaves re and im as they were.
      case BlockKind::kCount:
        break;
    }
  }
}

Samples MakeSamples(std::mt19937& rng, uint32_t channels, int32_t blocks) {
  Samples s{std::vector<int16_t>(size_t{64} * channels * blocks), channels, blocks};
  std::uniform_int_distribution<int> s16(-32768, 32767);
  std::uniform_real_distribution<double> noise(-1500.0, 1500.0);
  for (int32_t k = 0; k < blocks; ++k) {
    const int blockStyle = static_cast<int>(rng() % 5);  // 0: the whole block silent
    for (uint32_t c = 0; c < channels; ++c) {
      // A silent block skips this draw.
      const int style = blockStyle == 0 ? 0 : static_cast<int>(rng() % 7);  // 0: this channel silent
      const int impulseAt = static_cast<int>(rng() % 64);
      const int64_t toneStart = rng() % 44100;
      for (int j = 0; j < 64; ++j) {
        int16_t v = 0;
        switch (style) {
          case 1:
            v = static_cast<int16_t>(s16(rng));
            break;
          case 2:
            v = 32767;
            break;
          case 3:
            v = -32768;
            break;
          case 4:
            v = j % 2 ? -32768 : 32767;
            break;
          case 5:
            v = j == impulseAt ? -32768 : 0;
            break;
          case 6:
            v = ToneSample(toneStart + j, static_cast<int>(c), noise(rng));
            break;
        }
        // Block 1, j = 2, channel 1 of 2 lands at (64 + 2) * 2 + 1 = 133.
        s.data[(size_t{64} * k + j) * channels + c] = v;
      }
    }
  }
  return s;
}

}  // namespace zt_test
