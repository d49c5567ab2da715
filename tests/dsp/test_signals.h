// Test signals for the signal kernels, shared by their tests and their
// benchmarks, so that what is timed is also a kind of input the tests hold
// bit for bit to the scalar forms.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace zt_test {

// 440 Hz and 3.1 kHz at 44.1 kHz plus white noise (+-1500), peaks near
// 15500: well inside 16 bits, like music below full scale. frames x channels
// interleaved; the same seed gives the same samples.
std::vector<int16_t> MakeTones(int frames, int channels, uint32_t seed = 12345);

// The kinds of 64-element transform inputs: the analyzer's (16-bit, real),
// full scale and extremes, and any int32 at all, where the products wrap.
enum class BlockKind {
  Real16,
  Complex16,
  AnyInt32,
  Max,
  Min,
  Alternating,
  Impulse,
  Silence,
  Small,
  Extremes,
  Tones,  // 64 frames of MakeTones' signal from a random start, real
  kCount
};

// Fills re[0..63] and im[0..63] with one block of the kind.
void FillBlock(BlockKind kind, std::mt19937& rng, int32_t* re, int32_t* im);

// Interleaved 16-bit samples of `blocks` blocks of 64 frames, each block and
// channel in a style of its own: silent (also whole blocks), random, full
// scale either way, alternating, an impulse, or tones.
struct Samples {
  std::vector<int16_t> data;
  uint32_t channels;
  int32_t blocks;
};
Samples MakeSamples(std::mt19937& rng, uint32_t channels, int32_t blocks);

}  // namespace zt_test
