// The AVX-512 vector type on a CPU without AVX-512: the same kernel source,
// each 512-bit intrinsic carried out by SIMDe's portable forms (and, where
// this SIMDe lacks one, by the two 256-bit halves below), held bit for bit to
// the scalar functions. This checks the lane layout, the tile transposes, the
// gathers, the masks and the table lookups of that path; the instructions'
// own behaviour it takes on trust, and where the CPU has AVX-512 the
// dsp_batch_tests run the real path.
#include <immintrin.h>  // first: SIMDe's aliases below must not rename its declarations

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

namespace emulated {
inline __m256i Low(simde__m512i a) { return simde_mm512_extracti64x4_epi64(a, 0); }
inline __m256i High(simde__m512i a) { return simde_mm512_extracti64x4_epi64(a, 1); }
inline simde__m512i Join(__m256i low, __m256i high) {
  return simde_mm512_inserti64x4(simde_mm512_castsi256_si512(low), high, 1);
}
// The wrapping 32-bit arithmetic on the halves: SIMDe's portable forms of
// these multiply and add signed ints, which overflow where the kernel
// relies on the low 32 bits (and the sanitizers say so).
inline simde__m512i Mullo(simde__m512i a, simde__m512i b) {
  return Join(_mm256_mullo_epi32(Low(a), Low(b)), _mm256_mullo_epi32(High(a), High(b)));
}
inline simde__m512i Add(simde__m512i a, simde__m512i b) {
  return Join(_mm256_add_epi32(Low(a), Low(b)), _mm256_add_epi32(High(a), High(b)));
}
inline simde__m512i Sub(simde__m512i a, simde__m512i b) {
  return Join(_mm256_sub_epi32(Low(a), Low(b)), _mm256_sub_epi32(High(a), High(b)));
}
inline simde__m512i Madd(simde__m512i a, simde__m512i b) {
  return Join(_mm256_madd_epi16(Low(a), Low(b)), _mm256_madd_epi16(High(a), High(b)));
}
inline simde__m512i Srai(simde__m512i a, int n) {
  const __m128i count = _mm_cvtsi32_si128(n);
  return Join(_mm256_sra_epi32(Low(a), count), _mm256_sra_epi32(High(a), count));
}
inline simde__m512i Bsrli8(simde__m512i a, int n) {
  if (n != 8) __builtin_trap();  // the kernel shifts by 8 bytes only
  return Join(_mm256_bsrli_epi128(Low(a), 8), _mm256_bsrli_epi128(High(a), 8));
}
inline simde__m512 CvtPs(simde__m512i a) {
  return simde_mm512_castsi512_ps(Join(_mm256_castps_si256(_mm256_cvtepi32_ps(Low(a))),
                                       _mm256_castps_si256(_mm256_cvtepi32_ps(High(a)))));
}
inline simde__m512i Cvt16(__m256i a) {
  return Join(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(a)), _mm256_cvtepi16_epi32(_mm256_extracti128_si256(a, 1)));
}
}  // namespace emulated

#undef _mm512_srai_epi32
#define _mm512_srai_epi32(a, n) emulated::Srai(a, n)
#undef _mm512_bsrli_epi128
#define _mm512_bsrli_epi128(a, n) emulated::Bsrli8(a, n)
#undef _mm512_cvtepi32_ps
#define _mm512_cvtepi32_ps(a) emulated::CvtPs(a)
#undef _mm512_cvtepi16_epi32
#define _mm512_cvtepi16_epi32(a) emulated::Cvt16(a)
#undef _mm512_madd_epi16  // besides, this SIMDe's alias takes four arguments
#define _mm512_madd_epi16(a, b) emulated::Madd(a, b)
#undef _mm512_mullo_epi32
#define _mm512_mullo_epi32(a, b) emulated::Mullo(a, b)
#undef _mm512_add_epi32
#define _mm512_add_epi32(a, b) emulated::Add(a, b)
#undef _mm512_sub_epi32
#define _mm512_sub_epi32(a, b) emulated::Sub(a, b)

// The vector type's own guard.
#define __AVX512F__ 1
#define __AVX512BW__ 1
#include "dsp/fft_batch_kernel.h"
#include "dsp/fft_batch_x86.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/bin_loudness.h"
#include "dsp/fft_batch.h"
#include "dsp/fixed_fft.h"
#include "tests/dsp/test_signals.h"

namespace zt {
namespace {

using Emulated = BatchKernel<Avx512>;

// The emulation itself runs on AVX2.
class EmulatedAvx512 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SimdPathSupported(SimdPath::AVX2)) GTEST_SKIP() << "the emulation needs AVX2, which this CPU lacks";
  }
};

// Every kind of block the batched tests use, mixed within each vector.
TEST_F(EmulatedAvx512, TransformsAndLevelsMatchTheScalarForms) {
  std::mt19937 rng(11);
  for (const int count : {1, 5, 15, 16, 17, 33}) {  // below, at and past one vector of blocks
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::to_string(count) + " blocks, round " + std::to_string(round));
      std::vector<int32_t> re(64 * count), im(64 * count);
      for (int b = 0; b < count; ++b) {
        const auto kind = static_cast<zt_test::BlockKind>((b + round) % static_cast<int>(zt_test::BlockKind::kCount));
        zt_test::FillBlock(kind, rng, &re[64 * b], &im[64 * b]);
      }
      auto wantRe = re, wantIm = im;
      for (int b = 0; b < count; ++b) FixedFFT(&wantRe[64 * b], &wantIm[64 * b], 6, 0);
      Emulated::FixedFFT64Batch(re.data(), im.data(), count);
      EXPECT_EQ(re, wantRe);
      EXPECT_EQ(im, wantIm);
      std::vector<int32_t> levels(32 * count), want(32 * count);
      for (int b = 0; b < count; ++b) BinLoudness(&want[32 * b], &wantRe[64 * b], &wantIm[64 * b], 32, 0);
      Emulated::BinLoudnessBatch(levels.data(), wantRe.data(), wantIm.data(), count);
      EXPECT_EQ(levels, want);
    }
  }
}

TEST_F(EmulatedAvx512, AccumulationMatchesTheScalarForm) {
  std::mt19937 rng(12);
  // Mono and stereo take the tile gathers, the others one sample at a time.
  for (const uint32_t channels : {1u, 2u, 3u, 6u, 16u, 17u}) {
    for (const int32_t blocks : {1, 2, 7, 8, 9, 24}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(blocks) + " blocks");
      const zt_test::Samples s = zt_test::MakeSamples(rng, channels, blocks);
      int32_t sums[32], want[32];
      for (int b = 0; b < 32; ++b) sums[b] = want[b] = -static_cast<int32_t>(rng() % 101);
      AccumulateBlockLevelsScalar(s.data.data(), channels, blocks, want);
      Emulated::AccumulateBlockLevels(s.data.data(), channels, blocks, sums);
      for (int b = 0; b < 32; ++b) ASSERT_EQ(sums[b], want[b]) << "bin " << b;
    }
  }
}

}  // namespace
}  // namespace zt
