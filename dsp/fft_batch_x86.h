// The x86 vector types of the batched kernels (see fft_batch_kernel.h for
// what each must provide). Each fft_batch_<path>.cpp is compiled for its own
// instruction set and sees only the types that set enables. Internal to dsp/.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "dsp/fft_batch_kernel.h"

#if !defined(__SSE2__)
#error "compile the x86 batch kernels with at least -msse2"
#endif

namespace zt {
namespace {

// 4 blocks per vector. SSE2 has no 32-bit low multiply; the Q15 product is
// assembled exactly from 16-bit multiplies, which the halved twiddles
// (-16384..16383) allow.
struct Sse2 {
  using R = __m128i;
  static constexpr int kLanes = 4;
  static constexpr bool kSplitLastPass = false;  // its product costs five operations

  static R Load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int32_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static R Zero() { return _mm_setzero_si128(); }
  static R Add(R a, R b) { return _mm_add_epi32(a, b); }
  static R Sub(R a, R b) { return _mm_sub_epi32(a, b); }
  static R Half(R a) { return _mm_srai_epi32(a, 1); }
  // x*16383 = (x << 14) - x and x*-16384 = -(x << 14), both modulo 2^32.
  static R MulBy16383(R x) { return _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(x, 14), x), 15); }
  static R MulByMinus16384(R x) {
    return _mm_srai_epi32(_mm_sub_epi32(_mm_setzero_si128(), _mm_slli_epi32(x, 14)), 15);
  }

  // With x = h*2^16 + l, l taken as a signed 16-bit word and h = the high word
  // of x + 0x8000 (which makes up for l's sign), x*c = h*c*2^16 + l*c: madd
  // forms l*c exactly, mullo the low 16 bits of h*c, which is all that survives
  // the shift by 16 modulo 2^32.
  struct Coef {
    R low;   // words (c, 0)
    R high;  // words (0, c)
  };
  template <int32_t c>
  static Coef Coefficient() {
    return {Load(Splat<(c & 0xFFFF)>::lanes),
            Load(Splat<static_cast<int32_t>(static_cast<uint32_t>(c) << 16)>::lanes)};
  }
  struct Operand {
    R x;
    R rounded;  // x + 0x8000
  };
  static Operand Prepare(R x) { return {x, _mm_add_epi32(x, _mm_set1_epi32(0x8000))}; }
  static R MulQ15(const Operand& x, const Coef& c) {
    return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(x.x, c.low), _mm_mullo_epi16(x.rounded, c.high)), 15);
  }

  // re^2 + im^2 with both clamped to -32767..32767: exact below that, and
  // beyond it the power already exceeds the top threshold either way, so the
  // level is the same; the result stays below 2^31.
  static R Power(R re, R im) {
    R w = _mm_max_epi16(_mm_packs_epi32(re, im), _mm_set1_epi16(-32767));  // re0..3, im0..3
    w = _mm_unpacklo_epi16(w, _mm_srli_si128(w, 8));                       // re0, im0, re1, im1 ...
    return _mm_madd_epi16(w, w);
  }

  static void Transpose4(R* r) {
    const R t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
    const R t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm_unpacklo_epi64(t0, t1);
    r[1] = _mm_unpackhi_epi64(t0, t1);
    r[2] = _mm_unpacklo_epi64(t2, t3);
    r[3] = _mm_unpackhi_epi64(t2, t3);
  }
  static void LoadTile4(const int32_t* src, R* q) {
    #pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) q[l] = Load(src + 64 * l);
    Transpose4(q);
  }
  static void StoreTile4(int32_t* dst, const R* q) {
    R r[4] = {q[0], q[1], q[2], q[3]};
    Transpose4(r);
    #pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) Store(dst + 64 * l, r[l]);
  }

  static R And(R a, R b) { return _mm_and_si128(a, b); }
  static R LaneMask(int used) { return _mm_cmpgt_epi32(_mm_set1_epi32(used), _mm_setr_epi32(0, 1, 2, 3)); }

  // No gather: the branch-free search one lane at a time.
  static R Levels(R power) {
    int32_t p[4];
    Store(p, power);
    for (auto& v : p) v = BranchFreeLevel(static_cast<uint32_t>(v));
    return Load(p);
  }

  static R SignExtendLow(R words) { return _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16); }
  static R SignExtendHigh(R words) { return _mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16); }
  static R Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

  // Samples j0..j0+7 of four channels stored contiguously: a 4 x 8 transpose.
  static void GatherMono8(const int16_t* const* lanes, int j0, R* q) {
    const R r0 = Load8(lanes[0] + j0), r1 = Load8(lanes[1] + j0), r2 = Load8(lanes[2] + j0),
            r3 = Load8(lanes[3] + j0);
    const R a = _mm_unpacklo_epi16(r0, r1), b = _mm_unpacklo_epi16(r2, r3);
    const R c = _mm_unpackhi_epi16(r0, r1), d = _mm_unpackhi_epi16(r2, r3);
    // pairs[k]: samples 2k and 2k + 1 of the four lanes
    const R pairs[4] = {_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b), _mm_unpacklo_epi32(c, d),
                        _mm_unpackhi_epi32(c, d)};
    for (int k = 0; k < 4; ++k) {
      q[2 * k] = SignExtendLow(pairs[k]);
      q[2 * k + 1] = SignExtendHigh(pairs[k]);
    }
  }

  // Frames j0..j0+3 of two stereo blocks (lanes 0, 1: block 0; 2, 3: block 1),
  // each frame's two samples moved as one 32-bit unit.
  static void GatherStereo4(const int16_t* const* lanes, int j0, R* q) {
    const R r0 = Load8(lanes[0] + 2 * j0), r1 = Load8(lanes[2] + 2 * j0);
    const R frames01 = _mm_unpacklo_epi32(r0, r1), frames23 = _mm_unpackhi_epi32(r0, r1);
    q[0] = SignExtendLow(frames01);
    q[1] = SignExtendHigh(frames01);
    q[2] = SignExtendLow(frames23);
    q[3] = SignExtendHigh(frames23);
  }

  static R GatherI16(const int16_t* const* lanes, std::ptrdiff_t offset) {
    return _mm_set_epi32(lanes[3][offset], lanes[2][offset], lanes[1][offset], lanes[0][offset]);
  }

  // 128 bytes in 8 loads, ORed, one comparison.
  static bool AllZero64(const int16_t* p) {
    R any = Load8(p);
    for (int k = 8; k < 64; k += 8) any = _mm_or_si128(any, Load8(p + k));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF;
  }
};

#if defined(__SSE4_1__)
// SSE2 plus the 32-bit low multiply.
struct Sse41 : Sse2 {
  static constexpr bool kSplitLastPass = true;
  using Coef = R;
  using Operand = R;
  template <int32_t c>
  static Coef Coefficient() {
    return Load(SplatLanes<c>());
  }
  static Operand Prepare(R x) { return x; }
  static R MulQ15(R x, R c) { return _mm_srai_epi32(_mm_mullo_epi32(x, c), 15); }
  static R GatherI16(const int16_t* const* lanes, std::ptrdiff_t offset) {
    R v = _mm_cvtsi32_si128(lanes[0][offset]);
    v = _mm_insert_epi32(v, lanes[1][offset], 1);
    v = _mm_insert_epi32(v, lanes[2][offset], 2);
    return _mm_insert_epi32(v, lanes[3][offset], 3);
  }
};
#endif

#if defined(__AVX2__)
// 8 blocks per vector.
struct Avx2 {
  using R = __m256i;
  static constexpr int kLanes = 8;
  static constexpr bool kSplitLastPass = true;

  static R Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(int32_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static R Zero() { return _mm256_setzero_si256(); }
  static R Add(R a, R b) { return _mm256_add_epi32(a, b); }
  static R Sub(R a, R b) { return _mm256_sub_epi32(a, b); }
  static R Half(R a) { return _mm256_srai_epi32(a, 1); }
  // The trivial twiddles multiply too: a multiply and a shift use one shift
  // pipe where a shift, a subtraction and a shift use two, and the shift pipes
  // (which also shuffle) are the ones the kernel fills first.
  static R MulBy16383(R x) { return MulQ15(x, Coefficient<16383>()); }
  static R MulByMinus16384(R x) { return MulQ15(x, Coefficient<-16384>()); }

  using Coef = R;
  using Operand = R;
  template <int32_t c>
  static Coef Coefficient() {
    return Load(SplatLanes<c>());
  }
  static Operand Prepare(R x) { return x; }
  static R MulQ15(R x, R c) { return _mm256_srai_epi32(_mm256_mullo_epi32(x, c), 15); }

  // As Sse2::Power; the packs and unpacks work within each 128-bit half, which
  // keeps the lanes in order.
  static R Power(R re, R im) {
    R w = _mm256_max_epi16(_mm256_packs_epi32(re, im), _mm256_set1_epi16(-32767));
    w = _mm256_unpacklo_epi16(w, _mm256_bsrli_epi128(w, 8));
    return _mm256_madd_epi16(w, w);
  }

  // Blocks l and l + 4 share a row, one in each 128-bit half, so the tiles
  // transpose within the halves: no lane-crossing shuffle.
  static void Transpose4(R* r) {
    const R t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpacklo_epi32(r[2], r[3]);
    const R t2 = _mm256_unpackhi_epi32(r[0], r[1]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm256_unpacklo_epi64(t0, t1);
    r[1] = _mm256_unpackhi_epi64(t0, t1);
    r[2] = _mm256_unpacklo_epi64(t2, t3);
    r[3] = _mm256_unpackhi_epi64(t2, t3);
  }
  static void LoadTile4(const int32_t* src, R* q) {
    #pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 64 * l));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 64 * (l + 4)));
      q[l] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    Transpose4(q);
  }
  static void StoreTile4(int32_t* dst, const R* q) {
    R r[4] = {q[0], q[1], q[2], q[3]};
    Transpose4(r);
    #pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 64 * l), _mm256_castsi256_si128(r[l]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 64 * (l + 4)), _mm256_extracti128_si256(r[l], 1));
    }
  }

  static R And(R a, R b) { return _mm256_and_si256(a, b); }
  static R LaneMask(int used) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(used), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }

  // table[index] for 8 indices 0..31: the 32 entries as four vectors of 8,
  // picked by the index's low 3 bits, then bits 3 and 4. Four permutes and
  // three blends: far cheaper than a gather, which some CPUs microcode slowly.
  static R Lookup32(const int32_t* table, R index) {
    const R e0 = _mm256_permutevar8x32_epi32(Load(table), index);
    const R e1 = _mm256_permutevar8x32_epi32(Load(table + 8), index);
    const R e2 = _mm256_permutevar8x32_epi32(Load(table + 16), index);
    const R e3 = _mm256_permutevar8x32_epi32(Load(table + 24), index);
    const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));  // into the sign bit
    const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 27));
    const __m256 low = _mm256_blendv_ps(_mm256_castsi256_ps(e0), _mm256_castsi256_ps(e1), bit3);
    const __m256 high = _mm256_blendv_ps(_mm256_castsi256_ps(e2), _mm256_castsi256_ps(e3), bit3);
    return _mm256_castps_si256(_mm256_blendv_ps(low, high, bit4));
  }

  // BranchFreeLevel on 8 lanes. The bit length comes from the float exponent:
  // of p >> 8 (below 2^23, so converted exactly) when that is not 0, else of p
  // itself (then below 256). Exact conversions do not depend on the rounding
  // mode or the denormal flags, which the host may have set as it likes.
  static R Levels(R p) {
    const R zero = _mm256_setzero_si256();
    const R high = _mm256_srli_epi32(p, 8);
    const R exponentHigh = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(high)), 23);
    const R exponentLow = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(p)), 23);
    const R bitsHigh = _mm256_sub_epi32(exponentHigh, _mm256_set1_epi32(127 - 1 - 8));
    const R bitsLow = _mm256_max_epi32(_mm256_sub_epi32(exponentLow, _mm256_set1_epi32(127 - 1)), zero);
    const R bits = _mm256_blendv_epi8(bitsLow, bitsHigh, _mm256_cmpgt_epi32(high, zero));
    R level = Lookup32(kOctaves.levelAtStart, bits);
    for (int m = 0; m < kOctaveWidth; ++m)
      level = _mm256_add_epi32(level, _mm256_cmpgt_epi32(Lookup32(kOctaves.window[m], bits), p));
    return _mm256_min_epi32(level, zero);
  }

  static __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

  // Samples j0..j0+7 of eight channels stored contiguously: an 8 x 8 transpose
  // of 16-bit words; words[k] holds sample j0 + k of the eight lanes.
  static void MonoWords8(const int16_t* const* lanes, int j0, __m128i* words) {
    __m128i a[8], b[8];
#pragma GCC unroll 4
    for (int l = 0; l < 8; l += 2) {
      const __m128i r0 = Load8(lanes[l] + j0), r1 = Load8(lanes[l + 1] + j0);
      a[l] = _mm_unpacklo_epi16(r0, r1), a[l + 1] = _mm_unpackhi_epi16(r0, r1);
    }
#pragma GCC unroll 2
    for (int h = 0; h < 8; h += 4) {  // lanes h .. h + 3
      b[h] = _mm_unpacklo_epi32(a[h], a[h + 2]), b[h + 1] = _mm_unpackhi_epi32(a[h], a[h + 2]);
      b[h + 2] = _mm_unpacklo_epi32(a[h + 1], a[h + 3]), b[h + 3] = _mm_unpackhi_epi32(a[h + 1], a[h + 3]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {  // b[k]: samples 2k, 2k + 1 of lanes 0..3; b[k + 4]: of lanes 4..7
      words[2 * k] = _mm_unpacklo_epi64(b[k], b[k + 4]);
      words[2 * k + 1] = _mm_unpackhi_epi64(b[k], b[k + 4]);
    }
  }
  static void GatherMono8(const int16_t* const* lanes, int j0, R* q) {
    __m128i words[8];
    MonoWords8(lanes, j0, words);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) q[k] = _mm256_cvtepi16_epi32(words[k]);
  }

  // Frames j0..j0+3 of four stereo blocks (lanes 2m, 2m + 1: block m), each
  // frame's two samples moved as one 32-bit unit: a 4 x 4 transpose; words[k]
  // holds frame j0 + k of the eight lanes.
  static void StereoWords4(const int16_t* const* lanes, int j0, __m128i* words) {
    const __m128i r0 = Load8(lanes[0] + 2 * j0), r1 = Load8(lanes[2] + 2 * j0);
    const __m128i r2 = Load8(lanes[4] + 2 * j0), r3 = Load8(lanes[6] + 2 * j0);
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    words[0] = _mm_unpacklo_epi64(t0, t1);
    words[1] = _mm_unpackhi_epi64(t0, t1);
    words[2] = _mm_unpacklo_epi64(t2, t3);
    words[3] = _mm_unpackhi_epi64(t2, t3);
  }
  static void GatherStereo4(const int16_t* const* lanes, int j0, R* q) {
    __m128i words[4];
    StereoWords4(lanes, j0, words);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) q[k] = _mm256_cvtepi16_epi32(words[k]);
  }

  // 128 bytes in 4 loads, ORed, one test.
  static bool AllZero64(const int16_t* p) {
    const auto at = [p](int k) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)); };
    const R any = _mm256_or_si256(_mm256_or_si256(at(0), at(16)), _mm256_or_si256(at(32), at(48)));
    return _mm256_testz_si256(any, any) != 0;
  }

  static R GatherI16(const int16_t* const* lanes, std::ptrdiff_t offset) {
    return _mm256_setr_epi32(lanes[0][offset], lanes[1][offset], lanes[2][offset], lanes[3][offset],
                             lanes[4][offset], lanes[5][offset], lanes[6][offset], lanes[7][offset]);
  }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512BW__)
// 16 blocks per vector. The 128-bit parts of a vector hold blocks 0..3,
// 4..7, 8..11 and 12..15, so the tile transposes, the power's packs and the
// sample gathers all work within those parts, as on AVX2.
struct Avx512 {
  using R = __m512i;
  static constexpr int kLanes = 16;
  static constexpr bool kSplitLastPass = true;

  static R Load(const int32_t* p) { return _mm512_loadu_si512(p); }
  static void Store(int32_t* p, R v) { _mm512_storeu_si512(p, v); }
  static R Zero() { return _mm512_setzero_si512(); }
  static R Add(R a, R b) { return _mm512_add_epi32(a, b); }
  static R Sub(R a, R b) { return _mm512_sub_epi32(a, b); }
  static R Half(R a) { return _mm512_srai_epi32(a, 1); }

  using Coef = R;
  using Operand = R;
  template <int32_t c>
  static Coef Coefficient() {
    return Load(SplatLanes<c>());
  }
  static Operand Prepare(R x) { return x; }
  static R MulQ15(R x, R c) { return _mm512_srai_epi32(_mm512_mullo_epi32(x, c), 15); }
  static R MulBy16383(R x) { return MulQ15(x, Coefficient<16383>()); }
  static R MulByMinus16384(R x) { return MulQ15(x, Coefficient<-16384>()); }

  static R Power(R re, R im) {
    R w = _mm512_max_epi16(_mm512_packs_epi32(re, im), _mm512_set1_epi16(-32767));
    w = _mm512_unpacklo_epi16(w, _mm512_bsrli_epi128(w, 8));
    return _mm512_madd_epi16(w, w);
  }

  static void Transpose4(R* r) {
    const R t0 = _mm512_unpacklo_epi32(r[0], r[1]), t1 = _mm512_unpacklo_epi32(r[2], r[3]);
    const R t2 = _mm512_unpackhi_epi32(r[0], r[1]), t3 = _mm512_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm512_unpacklo_epi64(t0, t1);
    r[1] = _mm512_unpackhi_epi64(t0, t1);
    r[2] = _mm512_unpacklo_epi64(t2, t3);
    r[3] = _mm512_unpackhi_epi64(t2, t3);
  }
  static __m128i Load4(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  // Row l: elements j..j+3 of blocks l, l + 4, l + 8 and l + 12.
  static void LoadTile4(const int32_t* src, R* q) {
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      R row = _mm512_castsi128_si512(Load4(src + 64 * l));
      row = _mm512_inserti32x4(row, Load4(src + 64 * (l + 4)), 1);
      row = _mm512_inserti32x4(row, Load4(src + 64 * (l + 8)), 2);
      q[l] = _mm512_inserti32x4(row, Load4(src + 64 * (l + 12)), 3);
    }
    Transpose4(q);
  }
  static void StoreTile4(int32_t* dst, const R* q) {
    R r[4] = {q[0], q[1], q[2], q[3]};
    Transpose4(r);
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 64 * l), _mm512_castsi512_si128(r[l]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 64 * (l + 4)), _mm512_extracti32x4_epi32(r[l], 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 64 * (l + 8)), _mm512_extracti32x4_epi32(r[l], 2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 64 * (l + 12)), _mm512_extracti32x4_epi32(r[l], 3));
    }
  }

  static R And(R a, R b) { return _mm512_and_si512(a, b); }
  static R LaneMask(int used) {
    const __mmask16 keep = static_cast<__mmask16>((1u << used) - 1u);  // used <= 16
    return _mm512_maskz_mov_epi32(keep, _mm512_set1_epi32(-1));
  }

  // table[index] for 16 indices 0..31: one two-register permute.
  static R Lookup32(const int32_t* table, R index) {
    return _mm512_permutex2var_epi32(Load(table), index, Load(table + 16));
  }

  // As Avx2::Levels, the comparisons giving masks.
  static R Levels(R p) {
    const R zero = _mm512_setzero_si512();
    const R high = _mm512_srli_epi32(p, 8);
    const R exponentHigh = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(high)), 23);
    const R exponentLow = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(p)), 23);
    const R bitsHigh = _mm512_sub_epi32(exponentHigh, _mm512_set1_epi32(127 - 1 - 8));
    const R bitsLow = _mm512_max_epi32(_mm512_sub_epi32(exponentLow, _mm512_set1_epi32(127 - 1)), zero);
    const R bits = _mm512_mask_blend_epi32(_mm512_cmpgt_epi32_mask(high, zero), bitsLow, bitsHigh);
    R level = Lookup32(kOctaves.levelAtStart, bits);
    const R one = _mm512_set1_epi32(1);
    for (int m = 0; m < kOctaveWidth; ++m)
      level = _mm512_mask_sub_epi32(level, _mm512_cmpgt_epi32_mask(Lookup32(kOctaves.window[m], bits), p), level,
                                    one);
    return _mm512_min_epi32(level, zero);
  }

  // Lanes 0..7 and 8..15 each as on AVX2, the two halves' words joined.
  static R Widen(__m128i low, __m128i high) {
    return _mm512_cvtepi16_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
  }
  static void GatherMono8(const int16_t* const* lanes, int j0, R* q) {
    __m128i low[8], high[8];
    Avx2::MonoWords8(lanes, j0, low);
    Avx2::MonoWords8(lanes + 8, j0, high);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) q[k] = Widen(low[k], high[k]);
  }
  static void GatherStereo4(const int16_t* const* lanes, int j0, R* q) {
    __m128i low[4], high[4];
    Avx2::StereoWords4(lanes, j0, low);
    Avx2::StereoWords4(lanes + 8, j0, high);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) q[k] = Widen(low[k], high[k]);
  }

  static R GatherI16(const int16_t* const* lanes, std::ptrdiff_t offset) {
    return _mm512_setr_epi32(lanes[0][offset], lanes[1][offset], lanes[2][offset], lanes[3][offset],
                             lanes[4][offset], lanes[5][offset], lanes[6][offset], lanes[7][offset],
                             lanes[8][offset], lanes[9][offset], lanes[10][offset], lanes[11][offset],
                             lanes[12][offset], lanes[13][offset], lanes[14][offset], lanes[15][offset]);
  }

  // 128 bytes in 2 loads, ORed, one test.
  static bool AllZero64(const int16_t* p) {
    const R any = _mm512_or_si512(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 32));
    return _mm512_test_epi32_mask(any, any) == 0;
  }
};
#endif

}  // namespace
}  // namespace zt
