// The batched 64-point transform and loudness, written once over a vector
// type V and compiled once per instruction set by the fft_batch_*.cpp files.
// Internal to dsp/: include it only from those files.
//
// Layout: blocks are spread across vector lanes ("structure of arrays"): slot j
// of the working arrays holds element j of V::kLanes blocks, so every butterfly
// is one vector operation for all blocks and the twiddles are broadcast
// constants. Blocks are transposed in and out (the first and last pass done
// on the way), samples gathered in; the passes in between go two at a time.
//
// Everything here has internal linkage: each file that includes this header
// gets its own copy compiled for its own instruction set, and the linker can
// never substitute one file's copy for another's.
//
// V provides: R (a vector of kLanes int32), Load/Store (unaligned), Zero, Add,
// Sub, Half (>> 1), MulBy16383 and MulByMinus16384 (the Q15 products with the
// two trivial twiddles), Coef/Coefficient<c>, Operand/Prepare and MulQ15 (the general
// Q15 product: the low 32 bits of the signed product, >> 15), Power (the
// clamped power, see Sse2::Power), Levels (BranchFreeLevel lane by lane), And,
// LaneMask, LoadTile4/StoreTile4 (elements j..j+3 of kLanes blocks 64 apart,
// to and from 4 vectors), GatherMono8, GatherStereo4 and GatherI16 (samples into
// lanes), AllZero64 (whether 64 consecutive samples are all 0), and
// kSplitLastPass (whether the last pass makes its real and imaginary halves
// apart, see Pass32Tiles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "dsp/bin_loudness.h"
#include "dsp/dsp_tables.h"

namespace zt {
namespace {

// The trivial twiddles that the kernel replaces by shifts: angle 0 gives
// (C, S) = (16383, 0) and a quarter turn gives (0, -16384).
static_assert((sineTable[256] >> 1) == 16383 && ((-sineTable[0]) >> 1) == 0, "twiddle at angle 0");
static_assert((sineTable[512] >> 1) == 0 && ((-sineTable[256]) >> 1) == -16384, "twiddle at a quarter turn");

// Element j of a block sits in slot kBitReverse64[j] before the first pass.
struct BitReverse64 {
  uint8_t index[64];
  constexpr BitReverse64() : index() {
    for (int j = 0; j < 64; ++j) {
      int r = 0;
      for (int bit = 0; bit < 6; ++bit) r |= ((j >> bit) & 1) << (5 - bit);
      index[j] = static_cast<uint8_t>(r);
    }
  }
};
constexpr BitReverse64 kBitReverse64;

// Branch-free loudness search. The level depends only on j = the number of
// thresholds above p (the table never increases, so they are a prefix, and the
// reference's coarse start and linear search end at exactly this j). For p of
// bit length L, every threshold >= 2^L lies above p and every one below 2^(L-1)
// does not; at most kOctaveWidth thresholds lie strictly between, and they
// follow directly on the first group. So j is the count of thresholds >= 2^L
// plus kOctaveWidth comparisons, all looked up by L alone.
constexpr int kOctaveWidth = 3;

// Per bit length L: the level if none of the window's thresholds lies above p
// (6 minus the thresholds >= 2^L), and the window itself.
struct OctaveTables {
  int32_t levelAtStart[32];
  int32_t window[kOctaveWidth][32];
  constexpr OctaveTables() : levelAtStart(), window() {
    for (int bits = 0; bits < 32; ++bits) {
      int start = 0;
      for (int k = 0; k < 100; ++k)
        start += static_cast<uint32_t>(powerThresholds[k]) >= (uint64_t{1} << bits);
      levelAtStart[bits] = 6 - start;
      for (int m = 0; m < kOctaveWidth; ++m) window[m][bits] = powerThresholds[start + m];
    }
  }
};
constexpr OctaveTables kOctaves;

constexpr bool OctaveWidthSuffices() {
  for (int bits = 1; bits < 32; ++bits) {
    int between = 0;
    for (int k = 0; k < 100; ++k) {
      const uint64_t t = static_cast<uint32_t>(powerThresholds[k]);
      between += t > (uint64_t{1} << (bits - 1)) && t < (uint64_t{1} << bits);
    }
    if (between > kOctaveWidth) return false;
  }
  return true;
}
static_assert(OctaveWidthSuffices(), "more thresholds in one octave than the search compares");
static_assert(6 - kOctaves.levelAtStart[0] + kOctaveWidth <= 100, "the search stays inside the table");

// The level of a power p < 2^31 (V::Power guarantees the bound).
inline int32_t BranchFreeLevel(uint32_t p) {
  const int bits = 31 - __builtin_clz((p << 1) | 1);  // bit length of p: 0 for p == 0
  int32_t level = kOctaves.levelAtStart[bits];
  for (int m = 0; m < kOctaveWidth; ++m) level -= static_cast<uint32_t>(kOctaves.window[m][bits]) > p;
  return level > 0 ? 0 : level;
}

// A constant in all lanes, in read-only memory: the twiddles then become
// memory operands instead of taking registers or broadcasts.
template <int32_t kValue>
struct Splat {
  alignas(64) static constexpr int32_t lanes[16] = {kValue, kValue, kValue, kValue, kValue, kValue,
                                                    kValue, kValue, kValue, kValue, kValue, kValue,
                                                    kValue, kValue, kValue, kValue};
};

// Splat<kValue>::lanes, hidden from the optimizer. Left to itself, GCC builds
// each splat from an immediate (a move and a broadcast, the broadcast on the
// same two pipes as the shifts) and spills it; an address it cannot see
// through keeps the constant where it is, a load folded into the instruction
// that uses it.
template <int32_t kValue>
inline const int32_t* SplatLanes() {
  const int32_t* p = Splat<kValue>::lanes;
  asm("" : "+r"(p));
  return p;
}

inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

template <class V>
struct BatchKernel {
  using R = typename V::R;
  static constexpr int L = V::kLanes;

  static R Ld(const int32_t* base, int slot) { return V::Load(base + slot * L); }
  static void St(int32_t* base, int slot, R v) { V::Store(base + slot * L, v); }

  // One element of L blocks. In the real-input kernels an element that is
  // known to be real carries no imaginary part at all (see Group).
  struct Cx {
    R re, im;
  };

  // ---- Butterflies on elements in registers, the twiddle angle t (in 1024ths
  // of a turn) known at compile time: a' = a/2 + W b, b' = a/2 - W b.

  template <int kT>
  static void Butterfly(Cx& a, Cx& b) {
    const R ar = V::Half(a.re), ai = V::Half(a.im);
    if constexpr (kT == 0) {  // (C, S) = (16383, 0): tr = (re*16383)>>15, ti = (im*16383)>>15
      const R tr = V::MulBy16383(b.re), ti = V::MulBy16383(b.im);
      a.re = V::Add(ar, tr), b.re = V::Sub(ar, tr);
      a.im = V::Add(ai, ti), b.im = V::Sub(ai, ti);
    } else if constexpr (kT == 256) {  // (0, -16384): tr = -((im*-16384)>>15), ti = (re*-16384)>>15
      const R mtr = V::MulByMinus16384(b.im), ti = V::MulByMinus16384(b.re);
      a.re = V::Sub(ar, mtr), b.re = V::Add(ar, mtr);
      a.im = V::Add(ai, ti), b.im = V::Sub(ai, ti);
    } else {
      R tr, ti;
      Twiddle<kT>(b, tr, ti);
      a.re = V::Add(ar, tr), b.re = V::Sub(ar, tr);
      a.im = V::Add(ai, ti), b.im = V::Sub(ai, ti);
    }
  }

  template <int kT>
  static void Twiddle(const Cx& b, R& tr, R& ti) {
    const auto c = V::template Coefficient<(sineTable[kT + 256] >> 1)>();
    const auto s = V::template Coefficient<((-sineTable[kT]) >> 1)>();
    const auto rb = V::Prepare(b.re), ib = V::Prepare(b.im);
    tr = V::Sub(V::MulQ15(rb, c), V::MulQ15(ib, s));
    ti = V::Add(V::MulQ15(ib, c), V::MulQ15(rb, s));
  }

  // Both inputs real (imaginary parts 0, not stored): only the two trivial
  // angles combine such elements. Angle 0 leaves them real.
  template <int kT>
  static void ButterflyReal(Cx& a, Cx& b) {
    static_assert(kT == 0 || kT == 256, "only the trivial twiddles combine real elements");
    const R ar = V::Half(a.re);
    if constexpr (kT == 0) {
      const R tr = V::MulBy16383(b.re);
      a.re = V::Add(ar, tr), b.re = V::Sub(ar, tr);
    } else {  // tr = 0, ti = (re*-16384)>>15, a/2 has no imaginary part
      const R ti = V::MulByMinus16384(b.re);
      a.re = ar, b.re = ar;
      a.im = ti, b.im = V::Sub(V::Zero(), ti);
    }
  }

  // a' alone, for the last pass when only bins 0..31 are wanted.
  template <int kT>
  static Cx ButterflyTop(const Cx& a, const Cx& b) {
    const R ar = V::Half(a.re), ai = V::Half(a.im);
    if constexpr (kT == 0) return {V::Add(ar, V::MulBy16383(b.re)), V::Add(ai, V::MulBy16383(b.im))};
    if constexpr (kT == 256)
      return {V::Sub(ar, V::MulByMinus16384(b.im)), V::Add(ai, V::MulByMinus16384(b.re))};
    if constexpr (kT != 0 && kT != 256) {
      R tr, ti;
      Twiddle<kT>(b, tr, ti);
      return {V::Add(ar, tr), V::Add(ai, ti)};
    }
  }

  // ---- The passes, two at a time. Stage h does the passes half = h and
  // half = 2h. Its groups are the slots a0 = g + i, a1 = a0 + h, a2 = a0 + 2h,
  // a3 = a0 + 3h (g a multiple of 4h, 0 <= i < h): pass h combines (a0, a1) and
  // (a2, a3) at angle i << s, pass 2h (a0, a2) at angle i << (s - 1) and
  // (a1, a3) at angle (i + h) << (s - 1), s = 9 - log2(h). The four slots
  // depend on nothing else in either pass, so doing them group by group gives
  // exactly the pass-by-pass results, with half the loads and stores.
  //
  // Real input (kReal): the elements every pass leaves real are bin 0 and the
  // middle bin of each partial transform: after pass h the slots whose index
  // mod 2h is 0 or h. A group's inputs are all real when i is 0 or h/2, and
  // only then do they meet the trivial angles (i = 0: 0 and 0, then 0 and a
  // quarter turn; i = h/2: a quarter turn).

  template <int h>
  static constexpr int StageShift() {
    int s = 9;
    for (int k = h; k > 1; k /= 2) --s;
    return s;
  }

  template <int h, int i, bool kReal>
  static void Group(int32_t* re, int32_t* im, int g) {
    constexpr int s = StageShift<h>();
    constexpr int t1 = i << s, t2 = i << (s - 1), t3 = (i + h) << (s - 1);
    const int a0 = g + i, a1 = a0 + h, a2 = a0 + 2 * h, a3 = a0 + 3 * h;
    Cx x0, x1, x2, x3;
    x0.re = Ld(re, a0), x1.re = Ld(re, a1), x2.re = Ld(re, a2), x3.re = Ld(re, a3);
    if constexpr (kReal && i == 0) {
      ButterflyReal<0>(x0, x1);
      ButterflyReal<0>(x2, x3);
      ButterflyReal<0>(x0, x2);
      ButterflyReal<256>(x1, x3);
      St(re, a0, x0.re), St(re, a1, x1.re), St(re, a2, x2.re), St(re, a3, x3.re);
      St(im, a1, x1.im), St(im, a3, x3.im);
      return;
    }
    if constexpr (kReal && 2 * i == h) {
      ButterflyReal<256>(x0, x1);
      ButterflyReal<256>(x2, x3);
    } else {
      x0.im = Ld(im, a0), x1.im = Ld(im, a1), x2.im = Ld(im, a2), x3.im = Ld(im, a3);
      Butterfly<t1>(x0, x1);
      Butterfly<t1>(x2, x3);
    }
    Butterfly<t2>(x0, x2);
    Butterfly<t3>(x1, x3);
    St(re, a0, x0.re), St(re, a1, x1.re), St(re, a2, x2.re), St(re, a3, x3.re);
    St(im, a0, x0.im), St(im, a1, x1.im), St(im, a2, x2.im), St(im, a3, x3.im);
  }

  template <int h, bool kReal, int... I>
  static void Groups(int32_t* re, int32_t* im, int g, std::integer_sequence<int, I...>) {
    (Group<h, I, kReal>(re, im, g), ...);
  }

  template <int h, bool kReal>
  static void Stage(int32_t* re, int32_t* im) {
    for (int g = 0; g < 64; g += 4 * h) Groups<h, kReal>(re, im, g, std::make_integer_sequence<int, h>());
  }

  // The last stage (h = 16) for bins 0..31 only, straight into their powers:
  // pass 32 keeps a' of (a0, a2), bin i, and of (a1, a3), bin i + 16.
  template <int i, bool kReal>
  static void GroupPowers(const int32_t* re, const int32_t* im, int32_t* power) {
    constexpr int t1 = i << 5, t2 = i << 4, t3 = (i + 16) << 4;
    Cx x0, x1, x2, x3;
    x0.re = Ld(re, i), x1.re = Ld(re, i + 16), x2.re = Ld(re, i + 32), x3.re = Ld(re, i + 48);
    Cx bin0, bin16;
    if constexpr (kReal && i == 0) {
      ButterflyReal<0>(x0, x1);
      ButterflyReal<0>(x2, x3);
      // Pass 32 at angles 0 and a quarter turn on real elements: a' alone.
      bin0 = {V::Add(V::Half(x0.re), V::MulBy16383(x2.re)), V::Zero()};
      bin16 = {V::Half(x1.re), V::MulByMinus16384(x3.re)};
    } else {
      if constexpr (kReal && i == 8) {
        ButterflyReal<256>(x0, x1);
        ButterflyReal<256>(x2, x3);
      } else {
        x0.im = Ld(im, i), x1.im = Ld(im, i + 16), x2.im = Ld(im, i + 32), x3.im = Ld(im, i + 48);
        Butterfly<t1>(x0, x1);
        Butterfly<t1>(x2, x3);
      }
      bin0 = ButterflyTop<t2>(x0, x2);
      bin16 = ButterflyTop<t3>(x1, x3);
    }
    St(power, i, V::Power(bin0.re, bin0.im));
    St(power, i + 16, V::Power(bin16.re, bin16.im));
  }

  template <bool kReal, int... I>
  static void LastStagePowers(const int32_t* re, const int32_t* im, int32_t* power,
                              std::integer_sequence<int, I...>) {
    (GroupPowers<I, kReal>(re, im, power), ...);
  }

  // ---- FixedFFT64Batch: pass 1 as the blocks come in, stages (2, 4) and
  // (8, 16) in the slots, pass 32 as they go out.

  // Pass 1 combines slots 2m and 2m + 1, which hold elements e = rev(2m) < 32
  // and e + 32: the tiles at e0 and e0 + 32 give four such pairs.
  static void LoadWithPass1(const int32_t* re, const int32_t* im, int32_t* sre, int32_t* sim) {
    for (int e0 = 0; e0 < 32; e0 += 4) {
      R lowRe[4], highRe[4], lowIm[4], highIm[4];
      V::LoadTile4(re + e0, lowRe);
      V::LoadTile4(re + e0 + 32, highRe);
      V::LoadTile4(im + e0, lowIm);
      V::LoadTile4(im + e0 + 32, highIm);
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        Cx a{lowRe[k], lowIm[k]}, b{highRe[k], highIm[k]};
        Butterfly<0>(a, b);
        const int slot = kBitReverse64.index[e0 + k];
        St(sre, slot, a.re), St(sim, slot, a.im);
        St(sre, slot + 1, b.re), St(sim, slot + 1, b.im);
      }
    }
  }

  // Pass 32 combines slots i and i + 32 at angle i << 4 into elements i and
  // i + 32: four of each make the tiles at i0 and i0 + 32. The real parts are
  // made and stored first, then the imaginary ones, each half reloading its
  // inputs: a whole butterfly's four tiles (16 vectors) would not fit the
  // registers beside their temporaries, and reloads cost less than spills.
  template <int kT>
  static void RealHalf(const int32_t* sre, const int32_t* sim, int i, R& top, R& bottom) {
    const R ar = V::Half(Ld(sre, i));
    R tr;
    if constexpr (kT == 0) {
      tr = V::MulBy16383(Ld(sre, i + 32));
    } else if constexpr (kT == 256) {
      const R mtr = V::MulByMinus16384(Ld(sim, i + 32));
      top = V::Sub(ar, mtr), bottom = V::Add(ar, mtr);
      return;
    } else {
      const auto c = V::template Coefficient<(sineTable[kT + 256] >> 1)>();
      const auto s = V::template Coefficient<((-sineTable[kT]) >> 1)>();
      tr = V::Sub(V::MulQ15(V::Prepare(Ld(sre, i + 32)), c), V::MulQ15(V::Prepare(Ld(sim, i + 32)), s));
    }
    top = V::Add(ar, tr), bottom = V::Sub(ar, tr);
  }
  template <int kT>
  static void ImaginaryHalf(const int32_t* sre, const int32_t* sim, int i, R& top, R& bottom) {
    const R ai = V::Half(Ld(sim, i));
    R ti;
    if constexpr (kT == 0) {
      ti = V::MulBy16383(Ld(sim, i + 32));
    } else if constexpr (kT == 256) {
      ti = V::MulByMinus16384(Ld(sre, i + 32));
    } else {
      const auto c = V::template Coefficient<(sineTable[kT + 256] >> 1)>();
      const auto s = V::template Coefficient<((-sineTable[kT]) >> 1)>();
      ti = V::Add(V::MulQ15(V::Prepare(Ld(sim, i + 32)), c), V::MulQ15(V::Prepare(Ld(sre, i + 32)), s));
    }
    top = V::Add(ai, ti), bottom = V::Sub(ai, ti);
  }

  template <int i0, int... K>
  [[gnu::always_inline]] static void Pass32Tiles(const int32_t* sre, const int32_t* sim, int32_t* re, int32_t* im,
                                                 std::integer_sequence<int, K...>) {
    if constexpr (!V::kSplitLastPass) {  // where the product is dear, one butterfly for both halves
      Cx a[4] = {{Ld(sre, i0 + K), Ld(sim, i0 + K)}...};
      Cx b[4] = {{Ld(sre, i0 + K + 32), Ld(sim, i0 + K + 32)}...};
      (Butterfly<(i0 + K) << 4>(a[K], b[K]), ...);
      const R aRe[4] = {a[K].re...}, aIm[4] = {a[K].im...}, bRe[4] = {b[K].re...}, bIm[4] = {b[K].im...};
      V::StoreTile4(re + i0, aRe);
      V::StoreTile4(im + i0, aIm);
      V::StoreTile4(re + i0 + 32, bRe);
      V::StoreTile4(im + i0 + 32, bIm);
      return;
    }
    {
      R top[4], bottom[4];
      (RealHalf<(i0 + K) << 4>(sre, sim, i0 + K, top[K], bottom[K]), ...);
      V::StoreTile4(re + i0, top);
      V::StoreTile4(re + i0 + 32, bottom);
    }
    R top[4], bottom[4];
    (ImaginaryHalf<(i0 + K) << 4>(sre, sim, i0 + K, top[K], bottom[K]), ...);
    V::StoreTile4(im + i0, top);
    V::StoreTile4(im + i0 + 32, bottom);
  }

  template <int... I0>
  static void StoreWithPass32(const int32_t* sre, const int32_t* sim, int32_t* re, int32_t* im,
                              std::integer_sequence<int, I0...>) {
    (Pass32Tiles<4 * I0>(sre, sim, re, im, std::make_integer_sequence<int, 4>()), ...);
  }

  // L complete blocks in place.
  static void TransformChunk(int32_t* re, int32_t* im) {
    int32_t sre[64 * L], sim[64 * L];
    LoadWithPass1(re, im, sre, sim);
    Stage<2, false>(sre, sim);
    Stage<8, false>(sre, sim);
    StoreWithPass32(sre, sim, re, im, std::make_integer_sequence<int, 8>());
  }

  static void FixedFFT64Batch(int32_t* re, int32_t* im, int count) {
    int b = 0;
    for (; b + L <= count; b += L) TransformChunk(re + 64 * b, im + 64 * b);
    const int rest = count - b;
    if (rest > 0) {  // padded with zero blocks, whose results are dropped
      int32_t pre[64 * L] = {}, pim[64 * L] = {};
      for (int e = 0; e < 64 * rest; ++e) pre[e] = re[64 * b + e], pim[e] = im[64 * b + e];
      TransformChunk(pre, pim);
      for (int e = 0; e < 64 * rest; ++e) re[64 * b + e] = pre[e], im[64 * b + e] = pim[e];
    }
  }

  // ---- BinLoudnessBatch: the power is lane-wise, so blocks need no transposing.

  static void BinLoudnessBatch(int32_t* levels, const int32_t* re, const int32_t* im, int count) {
    static_assert(32 % L == 0, "bins come in whole vectors");
    for (int b = 0; b < count; ++b) {
      for (int k0 = 0; k0 < 32; k0 += L)
        V::Store(levels + 32 * b + k0,
                 V::Levels(V::Power(V::Load(re + 64 * b + k0), V::Load(im + 64 * b + k0))));
    }
  }

  // ---- AccumulateBlockLevels

  // Samples into bit-reversed slots. lanes[l] points at sample 0 of one
  // channel of one block, the samples `stride` apart. Mono and stereo, nearly
  // every stream, come in whole tiles; other layouts one sample at a time.
  static void GatherSlots(const int16_t* const* lanes, std::ptrdiff_t stride, int32_t* sre) {
    bool paired = stride == 2 && L % 2 == 0;  // lanes 2m, 2m + 1: the two channels of one block
    for (int m = 0; paired && m < L / 2; ++m) paired = lanes[2 * m + 1] == lanes[2 * m] + 1;
    if (stride == 1) {
      for (int j0 = 0; j0 < 64; j0 += 8) {
        R q[8];
        V::GatherMono8(lanes, j0, q);
        for (int k = 0; k < 8; ++k) St(sre, kBitReverse64.index[j0 + k], q[k]);
      }
    } else if (paired) {
      for (int j0 = 0; j0 < 64; j0 += 4) {
        R q[4];
        V::GatherStereo4(lanes, j0, q);
        for (int k = 0; k < 4; ++k) St(sre, kBitReverse64.index[j0 + k], q[k]);
      }
    } else {
      for (int j = 0; j < 64; ++j) St(sre, kBitReverse64.index[j], V::GatherI16(lanes, j * stride));
    }
  }

  // One chunk of L analyses (lanes past `used` repeat valid ones and are
  // masked off); the levels add up lane by lane in acc, 32 vectors.
  static void AccumulateChunk(const int16_t* const* lanes, int used, std::ptrdiff_t stride, int32_t* acc) {
    int32_t sre[64 * L], sim[64 * L], power[32 * L];
    GatherSlots(lanes, stride, sre);
    Stage<1, true>(sre, sim);
    Stage<4, true>(sre, sim);
    LastStagePowers<true>(sre, sim, power, std::make_integer_sequence<int, 16>());
    const R mask = V::LaneMask(used);
    for (int k = 0; k < 32; ++k) St(acc, k, V::Add(Ld(acc, k), V::And(V::Levels(Ld(power, k)), mask)));
  }

  // A block is 64 frames, so 64 * channels samples: whole runs of 64, each
  // tested with the widest loads the path has (V::AllZero64).
  static bool IsSilent(const int16_t* block, uint32_t channels) {
    for (uint32_t c = 0; c < channels; ++c)
      if (!V::AllZero64(block + 64 * static_cast<std::ptrdiff_t>(c))) return false;
    return true;
  }

  static void AccumulateBlockLevels(const int16_t* samples, uint32_t channels, int32_t blockCount,
                                    int32_t* levelSums) {
    const std::ptrdiff_t stride = channels;
    int32_t acc[32 * L] = {};  // per bin and lane; sums wrap modulo 2^32 like the scalar form's
    const int16_t* lanes[L];
    int used = 0;
    uint32_t silent = 0;  // analyses of all-zero blocks: -84 dB in every bin, no transform needed
    const int16_t* block = samples;
    for (int32_t k = 0; k < blockCount; ++k, block += 64 * stride) {
      if (IsSilent(block, channels)) {
        silent += channels;
        continue;
      }
      for (uint32_t c = 0; c < channels; ++c) {
        lanes[used++] = block + c;
        if (used == L) {
          AccumulateChunk(lanes, used, stride, acc);
          used = 0;
        }
      }
    }
    if (used > 0) {
      for (int l = used; l < L; ++l) lanes[l] = lanes[l % used];  // keeps stereo pairs together
      AccumulateChunk(lanes, used, stride, acc);
    }
    const int32_t silentSum = static_cast<int32_t>(silent * static_cast<uint32_t>(kSilenceLevel));
    for (int k = 0; k < 32; ++k) {
      int32_t sum = WrapAdd(levelSums[k], silentSum);
      for (int l = 0; l < L; ++l) sum = WrapAdd(sum, acc[k * L + l]);
      levelSums[k] = sum;
    }
  }
};

}  // namespace
}  // namespace zt

// Defines the entry points of fft_batch_paths.h for one vector type.
#define ZT_DSP_DEFINE_BATCH_PATH(suffix, V)                                                         \
  namespace zt {                                                                                    \
  namespace batch {                                                                                 \
  void FixedFFT64Batch##suffix(int32_t* re, int32_t* im, int count) {                               \
    BatchKernel<V>::FixedFFT64Batch(re, im, count);                                                 \
  }                                                                                                 \
  void BinLoudnessBatch##suffix(int32_t* levels, const int32_t* re, const int32_t* im, int count) { \
    BatchKernel<V>::BinLoudnessBatch(levels, re, im, count);                                        \
  }                                                                                                 \
  void AccumulateBlockLevels##suffix(const int16_t* samples, uint32_t channels, int32_t blockCount, \
                                     int32_t* levelSums) {                                          \
    BatchKernel<V>::AccumulateBlockLevels(samples, channels, blockCount, levelSums);                \
  }                                                                                                 \
  }                                                                                                 \
  }
