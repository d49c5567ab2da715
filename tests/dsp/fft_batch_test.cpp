// The batched kernels against FixedFFT and BinLoudness, bit for bit, on every
// SIMD path this CPU has.
#include "dsp/fft_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "dsp/bin_loudness.h"
#include "dsp/fft_batch_kernel.h"  // the branch-free search, tested on its own
#include "dsp/fft_batch_paths.h"   // the dispatch's proof and its test hook
#include "dsp/fixed_fft.h"
#include "tests/dsp/test_signals.h"

// Counts allocations, for "the batched kernels allocate nothing". The tests run
// on one thread.
namespace {
long allocations = 0;
// Out of line, so that the compiler does not pair our malloc and free with the
// new and delete expressions it inlines them into.
[[gnu::noinline]] void* Take(std::size_t size) { return std::malloc(size ? size : 1); }
[[gnu::noinline]] void Give(void* p) { std::free(p); }
}  // namespace
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = Take(size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }

namespace zt {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kSentinel = 0x55555555;

const char* PathName(SimdPath path) {
  switch (path) {
    case SimdPath::Portable:
      return "Portable";
    case SimdPath::SSE2:
      return "SSE2";
    case SimdPath::SSE41:
      return "SSE41";
    case SimdPath::AVX2:
      return "AVX2";
    case SimdPath::AVX512:
      return "AVX512";
  }
  return "?";
}

using zt_test::FillBlock;
using zt_test::MakeSamples;
using zt_test::Samples;
using Kind = zt_test::BlockKind;

class BatchTest : public ::testing::TestWithParam<SimdPath> {
 protected:
  void SetUp() override {
    if (!SimdPathSupported(GetParam()))
      GTEST_SKIP() << PathName(GetParam()) << " is not supported by this CPU";
  }
  SimdPath path() const { return GetParam(); }
};

TEST_P(BatchTest, TransformsMatchFixedFFT) {
  std::mt19937 rng(1);
  // Every remainder of a chunk of 4 or 8, and a long run.
  for (const int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 64}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("count " + std::to_string(count) + ", round " + std::to_string(round));
      // One sentinel block past the end.
      std::vector<int32_t> re(64 * (count + 1), kSentinel), im(64 * (count + 1), kSentinel);
      std::vector<Kind> kinds;
      for (int b = 0; b < count; ++b) {
        kinds.push_back(static_cast<Kind>(rng() % static_cast<int>(Kind::kCount)));
        FillBlock(kinds.back(), rng, &re[64 * b], &im[64 * b]);
      }
      auto wantRe = re, wantIm = im;
      for (int b = 0; b < count; ++b) ASSERT_EQ(FixedFFT(&wantRe[64 * b], &wantIm[64 * b], 6, 0), 0);
      FixedFFT64Batch(re.data(), im.data(), count, path());
      for (int b = 0; b <= count; ++b) {
        for (int k = 0; k < 64; ++k) {
          const size_t e = 64 * b + k;
          if (re[e] != wantRe[e] || im[e] != wantIm[e]) {
            FAIL() << "block " << b << " (kind " << (b < count ? static_cast<int>(kinds[b]) : -1) << "), bin "
                   << k << ": " << re[e] << "," << im[e] << ", want " << wantRe[e] << "," << wantIm[e];
          }
        }
      }
    }
  }
}

TEST_P(BatchTest, LevelsMatchBinLoudness) {
  std::mt19937 rng(2);
  std::uniform_int_distribution<int32_t> any(kMin, kMax);
  for (const int count : {0, 1, 2, 3, 5, 8, 9, 40}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("count " + std::to_string(count) + ", round " + std::to_string(round));
      std::vector<int32_t> re(64 * count), im(64 * count);
      for (int b = 0; b < count; ++b) {
        const int style = static_cast<int>(rng() % 3);
        if (style == 0) {  // the analyzer's case: transformed blocks
          FillBlock(static_cast<Kind>(rng() % static_cast<int>(Kind::kCount)), rng, &re[64 * b], &im[64 * b]);
          FixedFFT(&re[64 * b], &im[64 * b], 6, 0);
        } else if (style == 1) {  // any magnitude, spread over every octave
          for (int k = 0; k < 64; ++k)
            re[64 * b + k] = any(rng) >> (rng() % 32), im[64 * b + k] = any(rng) >> (rng() % 32);
        } else {  // next to the thresholds
          for (int k = 0; k < 64; ++k) {
            const int64_t t = powerThresholds[rng() % 100];
            const int32_t r =
                static_cast<int32_t>(std::sqrt(static_cast<double>(t))) + static_cast<int32_t>(rng() % 3) - 1;
            re[64 * b + k] = rng() % 2 ? r : -r, im[64 * b + k] = static_cast<int32_t>(rng() % 3);
          }
        }
      }
      std::vector<int32_t> levels(32 * count + 32, kSentinel), want(32 * count + 32, kSentinel);
      for (int b = 0; b < count; ++b) BinLoudness(&want[32 * b], &re[64 * b], &im[64 * b], 32, 0);
      BinLoudnessBatch(levels.data(), re.data(), im.data(), count, path());
      EXPECT_EQ(levels, want);
    }
  }
}

int64_t ISqrt(int64_t v) {
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// The batched searches take a power's bit length from its float exponent (of
// p >> 8, or of p below 256) and look up a window per bit length: every
// threshold and every power of two is a boundary. Not every integer is a sum
// of two squares, so each target t is straddled by a^2 + b^2 <= t < a^2 + (b+1)^2.
TEST_P(BatchTest, LevelsStraddleEveryThresholdAndPowerOfTwo) {
  std::vector<int64_t> targets;
  for (int k = 0; k < 100; ++k)
    targets.push_back(powerThresholds[k]), targets.push_back(powerThresholds[k] - 1);
  for (int bits = 0; bits <= 31; ++bits)
    targets.push_back((int64_t{1} << bits) - 1), targets.push_back(int64_t{1} << bits);
  std::vector<int32_t> re, im;
  for (const int64_t t : targets) {
    if (t < 0 || t > 2 * int64_t{32767} * 32767) continue;
    const int64_t a = ISqrt(t), b = ISqrt(t - a * a);
    for (const int64_t c : {b, b + 1}) {
      re.push_back(static_cast<int32_t>(re.size() % 2 ? -a : a));
      im.push_back(static_cast<int32_t>(c));
    }
  }
  // Bins 0..31 of 64-element blocks.
  const int count = static_cast<int>((re.size() + 31) / 32);
  std::vector<int32_t> blockRe(64 * count), blockIm(64 * count);
  for (size_t n = 0; n < re.size(); ++n)
    blockRe[64 * (n / 32) + n % 32] = re[n], blockIm[64 * (n / 32) + n % 32] = im[n];
  std::vector<int32_t> levels(32 * count), want(32 * count);
  for (int b = 0; b < count; ++b) BinLoudness(&want[32 * b], &blockRe[64 * b], &blockIm[64 * b], 32, 0);
  BinLoudnessBatch(levels.data(), blockRe.data(), blockIm.data(), count, path());
  for (size_t n = 0; n < levels.size(); ++n) {
    const int64_t p = int64_t{blockRe[64 * (n / 32) + n % 32]} * blockRe[64 * (n / 32) + n % 32] +
                      int64_t{blockIm[64 * (n / 32) + n % 32]} * blockIm[64 * (n / 32) + n % 32];
    EXPECT_EQ(levels[n], want[n]) << "power " << p;
  }
}

TEST_P(BatchTest, AccumulationMatchesTheScalarForm) {
  std::mt19937 rng(3);
  static const struct {
    uint32_t channels;
    int32_t maxBlocks;
  } cases[] = {{1, 12}, {2, 9}, {3, 5}, {6, 4}, {8, 3}, {9, 3}, {65535, 1}};
  for (const auto& c : cases) {
    for (int32_t blocks = 0; blocks <= c.maxBlocks; ++blocks) {
      SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(blocks) + " blocks");
      const Samples s = MakeSamples(rng, c.channels, blocks);
      int32_t sums[33], want[33];
      for (int k = 0; k < 32; ++k)
        want[k] = sums[k] = -static_cast<int32_t>(rng() % 101);  // a stored spectrum
      sums[32] = want[32] = kSentinel;
      AccumulateBlockLevelsScalar(s.data.data(), s.channels, s.blocks, want);
      AccumulateBlockLevels(s.data.data(), s.channels, s.blocks, sums, path());
      for (int k = 0; k < 33; ++k) ASSERT_EQ(sums[k], want[k]) << "bin " << k;
    }
  }
}

TEST_P(BatchTest, SilenceAddsTheSilenceLevelToEveryBin) {
  const std::vector<int16_t> zeros(64 * 2 * 3, 0);
  int32_t sums[32];
  for (auto& s : sums) s = -100;
  AccumulateBlockLevels(zeros.data(), 2, 3, sums, path());
  for (int k = 0; k < 32; ++k) EXPECT_EQ(sums[k], -100 + 6 * kSilenceLevel) << "bin " << k;  // 6 analyses
}

// Silence is tested with wide loads: a single nonzero sample anywhere in a
// block, at every position, must still have the block transformed.
TEST_P(BatchTest, OneNonzeroSampleAnywhereIsNotSilence) {
  static const struct {
    uint32_t channels;
    int32_t blocks;
  } cases[] = {{1, 2}, {2, 3}, {3, 2}, {8, 1}};
  for (const auto& c : cases) {
    const size_t samples = size_t{64} * c.channels * c.blocks;
    for (size_t at = 0; at < samples; ++at) {
      SCOPED_TRACE(std::to_string(c.channels) + " channels, sample " + std::to_string(at));
      std::vector<int16_t> data(samples, 0);
      data[at] = at % 2 ? 32767 : -32768;  // a lone small sample halves away to silence
      int32_t sums[32] = {}, want[32] = {};
      AccumulateBlockLevelsScalar(data.data(), c.channels, c.blocks, want);
      AccumulateBlockLevels(data.data(), c.channels, c.blocks, sums, path());
      ASSERT_EQ(std::memcmp(sums, want, sizeof sums), 0);
      ASSERT_NE(want[0], static_cast<int32_t>(c.channels * c.blocks) * kSilenceLevel);  // the case can fail
    }
  }
}

TEST_P(BatchTest, SumsWrapInsteadOfOverflowing) {
  std::mt19937 rng(4);
  const Samples s = MakeSamples(rng, 2, 4);
  int32_t sums[32], want[32];
  for (int k = 0; k < 32; ++k) sums[k] = want[k] = kMin + k;
  AccumulateBlockLevelsScalar(s.data.data(), 2, 4, want);
  AccumulateBlockLevels(s.data.data(), 2, 4, sums, path());
  for (int k = 0; k < 32; ++k) EXPECT_EQ(sums[k], want[k]) << "bin " << k;
}

TEST_P(BatchTest, NothingToDoTouchesNothing) {
  int32_t re[64], im[64], levels[32];
  for (auto* a : {re, im}) std::fill(a, a + 64, kSentinel);
  std::fill(levels, levels + 32, kSentinel);
  const int16_t samples[64 * 2] = {1, 2, 3};
  FixedFFT64Batch(re, im, 0, path());
  FixedFFT64Batch(re, im, -5, path());
  BinLoudnessBatch(levels, re, im, 0, path());
  BinLoudnessBatch(levels, re, im, -1, path());
  AccumulateBlockLevels(samples, 2, 0, levels, path());
  AccumulateBlockLevels(samples, 2, -3, levels, path());
  AccumulateBlockLevels(samples, 0, 1, levels, path());
  AccumulateBlockLevels(nullptr, 2, 1, levels, path());
  for (int k = 0; k < 64; ++k) EXPECT_TRUE(re[k] == kSentinel && im[k] == kSentinel) << k;
  for (int k = 0; k < 32; ++k) EXPECT_EQ(levels[k], kSentinel) << k;
}

TEST_P(BatchTest, AllocatesNothing) {
  std::mt19937 rng(5);
  const Samples s = MakeSamples(rng, 3, 7);
  std::vector<int32_t> re(64 * 11), im(64 * 11), levels(32 * 11);
  for (int b = 0; b < 11; ++b) FillBlock(Kind::Complex16, rng, &re[64 * b], &im[64 * b]);
  int32_t sums[32] = {};
  const long before = allocations;
  FixedFFT64Batch(re.data(), im.data(), 11, path());
  BinLoudnessBatch(levels.data(), re.data(), im.data(), 11, path());
  AccumulateBlockLevels(s.data.data(), s.channels, s.blocks, sums, path());
  EXPECT_EQ(allocations, before);
}

// Natively (x86-64) the ABI guarantees callers a 16-byte aligned stack.
#if defined(__i386__) && defined(_WIN32)
// Calls fn(arg) with the stack pointer `offset` bytes below a 16-byte boundary
// at the call, as a 32-bit Windows host may: SIMD code that assumed an aligned
// stack would fault on its first aligned spill.
extern "C" void ztCallWithStackOffset(void (*fn)(void*), void* arg, int offset);
asm(".text\n"
    ".globl _ztCallWithStackOffset\n"
    "_ztCallWithStackOffset:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  movl 8(%ebp), %eax\n"
    "  movl 12(%ebp), %ecx\n"
    "  movl 16(%ebp), %edx\n"
    "  andl $-16, %esp\n"
    "  subl %edx, %esp\n"
    "  subl $12, %esp\n"
    "  pushl %ecx\n"
    "  call *%eax\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");

struct MisalignedRun {
  SimdPath path;
  int32_t re[64 * 9], im[64 * 9], levels[32 * 9], sums[32];
  int16_t samples[64 * 2 * 5];
};

void RunAll(void* arg) {
  auto* r = static_cast<MisalignedRun*>(arg);
  FixedFFT64Batch(r->re, r->im, 9, r->path);
  BinLoudnessBatch(r->levels, r->re, r->im, 9, r->path);
  AccumulateBlockLevels(r->samples, 2, 5, r->sums, r->path);
}

TEST_P(BatchTest, RunsOnAStackAlignedTo4BytesOnly) {
  std::mt19937 rng(6);
  for (const int offset : {0, 4, 8, 12}) {
    SCOPED_TRACE(offset);
    MisalignedRun run{}, want{};
    run.path = path();
    for (int b = 0; b < 9; ++b) FillBlock(Kind::Complex16, rng, &run.re[64 * b], &run.im[64 * b]);
    for (auto& s : run.samples) s = static_cast<int16_t>(rng());
    want = run;
    ztCallWithStackOffset(RunAll, &run, offset);
    for (int b = 0; b < 9; ++b) FixedFFT(&want.re[64 * b], &want.im[64 * b], 6, 0);
    for (int b = 0; b < 9; ++b) BinLoudness(&want.levels[32 * b], &want.re[64 * b], &want.im[64 * b], 32, 0);
    AccumulateBlockLevelsScalar(want.samples, 2, 5, want.sums);
    EXPECT_EQ(std::memcmp(&run, &want, sizeof run), 0);
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Paths, BatchTest,
                         ::testing::Values(SimdPath::Portable, SimdPath::SSE2, SimdPath::SSE41,
                                           SimdPath::AVX2, SimdPath::AVX512),
                         [](const ::testing::TestParamInfo<SimdPath>& info) { return PathName(info.param); });

TEST(SimdPath, QueriesAgree) {
  const SimdPath best = BestSimdPath();
  EXPECT_EQ(BestSimdPath(), best);
  EXPECT_TRUE(SimdPathSupported(SimdPath::Portable));
  EXPECT_TRUE(SimdPathSupported(best));
  // The supported paths are a ladder from Portable up; the best is its top,
  // except that 32-bit builds stop at AVX2.
  const SimdPath all[] = {SimdPath::SSE2, SimdPath::SSE41, SimdPath::AVX2, SimdPath::AVX512};
  bool below = true;
  SimdPath widest = SimdPath::Portable;
  for (const SimdPath p : all) {
    if (SimdPathSupported(p)) {
      EXPECT_TRUE(below) << PathName(p) << " is supported above a gap";
      widest = p;
    } else {
      below = false;
    }
  }
  const bool capped = sizeof(void*) < 8 && widest == SimdPath::AVX512;
  EXPECT_EQ(best, capped ? SimdPath::AVX2 : widest);
  EXPECT_FALSE(SimdPathSupported(static_cast<SimdPath>(99)));
}

// Each built-in kernel proves itself: a path this CPU has runs as itself for
// every function, so the tests above test its kernels, not a fallback.
TEST_P(BatchTest, BuiltInKernelsProveThemselves) {
  const batch::BatchFunction functions[] = {batch::BatchFunction::FFT, batch::BatchFunction::Loudness,
                                            batch::BatchFunction::Accumulate};
  for (const batch::BatchFunction f : functions) {
    SCOPED_TRACE(static_cast<int>(f));
    EXPECT_EQ(batch::DispatchedPath(f, path()), path());
  }
}

// Kernels put in place of a SIMD path's through the test hook: the
// portable ones with a fault of the kind a wrong vector kernel makes, or
// without one. Each counts its calls.
namespace faulty {
int calls = 0;
void FftLastBlockBit(int32_t* re, int32_t* im, int count) {
  ++calls;
  batch::FixedFFT64BatchPortable(re, im, count);
  if (count > 8) re[64 * (count - 1) + 5] ^= 1;  // only a remainder block past a chunk of 8
}
void FftRight(int32_t* re, int32_t* im, int count) {
  ++calls;
  batch::FixedFFT64BatchPortable(re, im, count);
}
void LoudnessOffByOneInOneLane(int32_t* levels, const int32_t* re, const int32_t* im, int count) {
  ++calls;
  batch::BinLoudnessBatchPortable(levels, re, im, count);
  if (count > 3) levels[32 * 3 + 31] += 1;
}
void LoudnessRight(int32_t* levels, const int32_t* re, const int32_t* im, int count) {
  ++calls;
  batch::BinLoudnessBatchPortable(levels, re, im, count);
}
void AccumulateSaturating(const int16_t* samples, uint32_t channels, int32_t blockCount, int32_t* sums) {
  ++calls;
  int32_t before[32];
  std::memcpy(before, sums, sizeof before);
  batch::AccumulateBlockLevelsPortable(samples, channels, blockCount, sums);
  // Levels are at most 0: a sum that went from negative to positive wrapped,
  // and this kernel clamps it instead.
  for (int k = 0; k < 32; ++k) {
    if (before[k] < 0 && sums[k] > 0) sums[k] = kMin;
  }
}
void AccumulateRight(const int16_t* samples, uint32_t channels, int32_t blockCount, int32_t* sums) {
  ++calls;
  batch::AccumulateBlockLevelsPortable(samples, channels, blockCount, sums);
}
}  // namespace faulty

// The widest path this CPU has besides Portable, or Portable.
SimdPath WidestSimdPathHere() {
  SimdPath widest = SimdPath::Portable;
  for (const SimdPath p : {SimdPath::SSE2, SimdPath::SSE41, SimdPath::AVX2, SimdPath::AVX512}) {
    if (SimdPathSupported(p)) widest = p;
  }
  return widest;
}

TEST(SimdPathProof, AWrongKernelIsRefusedAndTheNextNarrowerPathRuns) {
  const SimdPath path = WidestSimdPathHere();
  if (path == SimdPath::Portable) GTEST_SKIP() << "this CPU has no SIMD path to replace";
  const SimdPath narrower = static_cast<SimdPath>(static_cast<int>(path) - 1);
  static const struct {
    const char* name;
    batch::PathKernels kernels;
    batch::BatchFunction wrong;  // the function whose kernel is faulty
  } cases[] = {
      {"FFT: one bit of a remainder block",
       {faulty::FftLastBlockBit, faulty::LoudnessRight, faulty::AccumulateRight},
       batch::BatchFunction::FFT},
      {"loudness: one level of one lane",
       {faulty::FftRight, faulty::LoudnessOffByOneInOneLane, faulty::AccumulateRight},
       batch::BatchFunction::Loudness},
      {"accumulation: saturates instead of wrapping",
       {faulty::FftRight, faulty::LoudnessRight, faulty::AccumulateSaturating},
       batch::BatchFunction::Accumulate},
  };
  const batch::BatchFunction functions[] = {batch::BatchFunction::FFT, batch::BatchFunction::Loudness,
                                            batch::BatchFunction::Accumulate};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    batch::ReplacePathKernelsForTesting(path, &c.kernels);
    for (const batch::BatchFunction f : functions) {
      SCOPED_TRACE(static_cast<int>(f));
      // Per function: only the faulty one falls back, to a path that proves itself.
      EXPECT_EQ(batch::DispatchedPath(f, path), f == c.wrong ? narrower : path);
    }

    // The public functions then give the reference's results, and never
    // call the refused kernel again.
    std::mt19937 rng(21);
    int32_t re[64 * 9], im[64 * 9], wantRe[64 * 9], wantIm[64 * 9];
    for (int b = 0; b < 9; ++b) FillBlock(Kind::AnyInt32, rng, &re[64 * b], &im[64 * b]);
    std::memcpy(wantRe, re, sizeof re);
    std::memcpy(wantIm, im, sizeof im);
    faulty::calls = 0;
    FixedFFT64Batch(re, im, 9, path);
    for (int b = 0; b < 9; ++b) FixedFFT(&wantRe[64 * b], &wantIm[64 * b], 6, 0);
    EXPECT_EQ(std::memcmp(re, wantRe, sizeof re), 0);
    EXPECT_EQ(std::memcmp(im, wantIm, sizeof im), 0);
    int32_t levels[32 * 9], wantLevels[32 * 9];
    BinLoudnessBatch(levels, re, im, 9, path);
    for (int b = 0; b < 9; ++b) BinLoudness(&wantLevels[32 * b], &re[64 * b], &im[64 * b], 32, 0);
    EXPECT_EQ(std::memcmp(levels, wantLevels, sizeof levels), 0);
    int16_t samples[64 * 2 * 3];
    for (int k = 0; k < 64 * 2 * 3; ++k) samples[k] = static_cast<int16_t>(re[k]);
    int32_t sums[32], wantSums[32];
    for (int k = 0; k < 32; ++k) sums[k] = wantSums[k] = kMin + k;  // wraps on the first negative level
    AccumulateBlockLevels(samples, 2, 3, sums, path);
    AccumulateBlockLevelsScalar(samples, 2, 3, wantSums);
    EXPECT_EQ(std::memcmp(sums, wantSums, sizeof sums), 0);
    // The two right functions still run the replacement.
    EXPECT_EQ(faulty::calls, 2);
  }
  batch::ReplacePathKernelsForTesting(path, nullptr);
  for (const batch::BatchFunction f : functions) EXPECT_EQ(batch::DispatchedPath(f, path), path);
}

TEST(SimdPathProof, AKernelIsProvenOnceOnly) {
  const SimdPath path = WidestSimdPathHere();
  if (path == SimdPath::Portable) GTEST_SKIP() << "this CPU has no SIMD path to replace";
  static const batch::PathKernels right = {faulty::FftRight, faulty::LoudnessRight, faulty::AccumulateRight};
  batch::ReplacePathKernelsForTesting(path, &right);
  int32_t re[64 * 2] = {}, im[64 * 2] = {};
  faulty::calls = 0;
  FixedFFT64Batch(re, im, 2, path);
  EXPECT_EQ(faulty::calls, 2) << "the proof, then the call";
  FixedFFT64Batch(re, im, 2, path);
  FixedFFT64Batch(re, im, 2, path);
  EXPECT_EQ(faulty::calls, 4) << "no further proof";
  batch::ReplacePathKernelsForTesting(path, nullptr);
}

TEST(SimdPath, AnUnknownPathRunsAsTheBest) {
  std::mt19937 rng(8);
  int32_t re[64 * 3], im[64 * 3];
  for (int b = 0; b < 3; ++b) FillBlock(Kind::Real16, rng, &re[64 * b], &im[64 * b]);
  int32_t wantRe[64 * 3], wantIm[64 * 3];
  std::memcpy(wantRe, re, sizeof re);
  std::memcpy(wantIm, im, sizeof im);
  FixedFFT64Batch(re, im, 3, static_cast<SimdPath>(99));
  for (int b = 0; b < 3; ++b) FixedFFT(&wantRe[64 * b], &wantIm[64 * b], 6, 0);
  EXPECT_EQ(std::memcmp(re, wantRe, sizeof re), 0);
  EXPECT_EQ(std::memcmp(im, wantIm, sizeof im), 0);
}

// The batched forms' loudness search, against the reference search, on every
// power that can matter: all small ones, each threshold and its neighbours,
// each power of two and its neighbours, and random ones up to the largest that
// the clamped power can be (2 * 32767^2).
TEST(BranchFreeLevel, AgreesWithTheReferenceSearch) {
  for (uint32_t p = 0; p < (1u << 20); ++p) ASSERT_EQ(BranchFreeLevel(p), PowerLevel(p)) << "power " << p;
  for (int k = 0; k < 100; ++k)
    for (int64_t p = powerThresholds[k] - 1; p <= powerThresholds[k] + 1; ++p)
      if (p >= 0) {
        EXPECT_EQ(BranchFreeLevel(static_cast<uint32_t>(p)), PowerLevel(static_cast<uint64_t>(p))) << p;
      }
  for (int bits = 0; bits < 31; ++bits)
    for (int64_t p = (int64_t{1} << bits) - 1; p <= (int64_t{1} << bits) + 1; ++p)
      EXPECT_EQ(BranchFreeLevel(static_cast<uint32_t>(p)), PowerLevel(static_cast<uint64_t>(p))) << p;
  std::mt19937 rng(9);
  for (int n = 0; n < 1000000; ++n) {
    const uint32_t p = static_cast<uint32_t>(rng() % 2147352579u) >> (rng() % 31);
    ASSERT_EQ(BranchFreeLevel(p), PowerLevel(p)) << "power " << p;
  }
}

}  // namespace
}  // namespace zt
