// BinLoudness against the level rule computed from its definition, and its
// batched forms and the accumulator's inner loop against the scalar ones.
//
// The model builds the amplitude steps (32767 * 10^(-k/20), truncated) and
// the power midpoints between neighbours in double and 64-bit arithmetic,
// then searches linearly from step 0: the level is 6 minus the first step
// whose midpoint is not above the power, held at 0. Every level must equal
// it and lie within -84..0; nothing outside levels[0, binCount) is written.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/bin_loudness.h"
#include "dsp/fft_batch.h"
#include "fuzz/fuzz_input.h"

namespace {

using zt_fuzz::FuzzInput;

constexpr int32_t kSentinel = 0x5A5A5A5A;

struct LevelModel {
  int64_t threshold[100];
  LevelModel() {
    int64_t amplitude[100];
    for (int k = 0; k < 100; ++k) amplitude[k] = static_cast<int64_t>(32767.0 * std::pow(10.0, -k / 20.0));
    for (int k = 0; k < 99; ++k)
      threshold[k] = (amplitude[k] * amplitude[k] + amplitude[k + 1] * amplitude[k + 1]) / 2;
    threshold[99] = amplitude[99] * amplitude[99];
    // Entries the definition's own examples give; a model that disagreed
    // would judge nothing.
    const struct {
      int k;
      int64_t value;
    } known[] = {{0, 963245749}, {1, 765109969}, {5, 304599780}, {6, 241947290}, {10, 96308538}, {30, 962612},
                 {50, 9536},     {70, 90},       {80, 6},        {84, 2},        {85, 1},        {90, 0}};
    for (const auto& e : known)
      ZT_FUZZ_CHECK(threshold[e.k] == e.value,
                    "model threshold " + std::to_string(e.k) + " is " + std::to_string(threshold[e.k]));
  }
  int32_t Level(int64_t re, int64_t im) const {
    const uint64_t power = static_cast<uint64_t>(re * re) + static_cast<uint64_t>(im * im);
    int j = 0;
    while (j < 99 && static_cast<uint64_t>(threshold[j]) > power) ++j;
    return std::min(0, 6 - j);
  }
};

const zt::SimdPath kPaths[] = {zt::SimdPath::Portable, zt::SimdPath::SSE2, zt::SimdPath::SSE41,
                               zt::SimdPath::AVX2};

int32_t Component(FuzzInput& in, int kind) {
  switch (kind) {
    case 0:
      return static_cast<int16_t>(in.U16());  // what a transform of 16-bit samples gives
    case 1:
      return static_cast<int32_t>(in.Below(2048)) - 1024;  // quiet bins, where the steps are dense
    default:
      return in.I32();  // any value: the power is formed in 64 bits
  }
}

void CheckScalar(FuzzInput& in, const LevelModel& model) {
  const int kind = in.Below(3);
  int32_t binCount = static_cast<int32_t>(in.Below(80));
  if (in.Below(8) == 0)
    binCount = in.Flag() ? INT32_MIN + static_cast<int32_t>(in.Below(5)) : -static_cast<int32_t>(in.Below(5));
  const size_t n = binCount > 0 ? static_cast<size_t>(binCount) : 0;
  std::vector<int32_t> re(n), im(n);
  for (size_t i = 0; i < n; ++i) re[i] = Component(in, kind), im[i] = Component(in, kind);
  // Sentinels on both sides of the levels the call may write.
  std::vector<int32_t> levels(n + 8, kSentinel);
  const std::vector<int32_t> reBefore = re, imBefore = im;
  zt::BinLoudness(levels.data() + 4, n > 0 ? re.data() : nullptr, n > 0 ? im.data() : nullptr, binCount,
                  in.I32());
  for (size_t i = 0; i < 4; ++i) {
    ZT_FUZZ_CHECK(levels[i] == kSentinel && levels[n + 4 + i] == kSentinel,
                  "BinLoudness wrote outside its bins");
  }
  ZT_FUZZ_CHECK(re == reBefore && im == imBefore, "BinLoudness changed its input");
  for (size_t i = 0; i < n; ++i) {
    const int32_t have = levels[i + 4];
    const int32_t want = model.Level(re[i], im[i]);
    ZT_FUZZ_CHECK(have == want && have >= zt::kSilenceLevel && have <= zt::kLoudestLevel,
                  "bin (" + std::to_string(re[i]) + ", " + std::to_string(im[i]) +
                      "): " + std::to_string(have) + " dB, want " + std::to_string(want));
  }
}

void CheckBatch(FuzzInput& in) {
  const int count = static_cast<int>(in.Below(10));
  const int kind = in.Below(3);
  std::vector<int32_t> re(64 * static_cast<size_t>(count)), im(re.size());
  for (size_t i = 0; i < re.size(); ++i) re[i] = Component(in, kind), im[i] = Component(in, kind);
  std::vector<int32_t> want(32 * static_cast<size_t>(count) + 1, kSentinel);
  for (int b = 0; b < count; ++b)
    zt::BinLoudness(want.data() + 32 * b, re.data() + 64 * b, im.data() + 64 * b, 32, 0);
  for (zt::SimdPath path : kPaths) {
    std::vector<int32_t> have(want.size(), kSentinel);
    zt::BinLoudnessBatch(have.data(), re.data(), im.data(), count, path);
    ZT_FUZZ_CHECK(have == want, "BinLoudnessBatch differs from BinLoudness on path " +
                                    std::to_string(static_cast<int>(path)));
  }
}

void CheckAccumulation(FuzzInput& in) {
  uint32_t channels = 1 + in.Below(8);
  if (in.Below(8) == 0) channels = in.Below(3) == 0 ? 0 : 1 + in.Below(64);
  int32_t blocks = static_cast<int32_t>(in.Below(4));
  if (in.Below(8) == 0) blocks = -static_cast<int32_t>(in.Below(3));
  const size_t count = blocks > 0 ? static_cast<size_t>(blocks) * 64 * channels : 0;
  std::vector<int16_t> samples(count);
  for (auto& s : samples) s = static_cast<int16_t>(in.U16());
  std::vector<int32_t> start(32);
  for (auto& s : start) s = in.Flag() ? in.I32() : -100;  // sums wrap rather than overflow
  std::vector<int32_t> want = start;
  zt::AccumulateBlockLevelsScalar(count > 0 ? samples.data() : nullptr, channels, blocks, want.data());
  for (zt::SimdPath path : kPaths) {
    std::vector<int32_t> have = start;
    zt::AccumulateBlockLevels(count > 0 ? samples.data() : nullptr, channels, blocks, have.data(), path);
    ZT_FUZZ_CHECK(have == want, "AccumulateBlockLevels differs from the scalar reference on path " +
                                    std::to_string(static_cast<int>(path)) + " with " +
                                    std::to_string(channels) + " channels, " + std::to_string(blocks) +
                                    " blocks");
  }
  if (channels == 0 || blocks <= 0)
    ZT_FUZZ_CHECK(want == start, "an accumulation without samples added levels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const LevelModel model;
  FuzzInput in(data, size);
  switch (in.Below(3)) {
    case 0:
      CheckScalar(in, model);
      break;
    case 1:
      CheckBatch(in);
      break;
    default:
      CheckAccumulation(in);
      break;
  }
  return 0;
}
