#include "dsp/fixed_fft.h"

namespace zt {
namespace {

// (x * c) >> 15 as a 32-bit machine forms it: the low 32 bits of the signed
// product, then an arithmetic shift. The multiplication goes through unsigned
// arithmetic so that a wrapping product (only possible for inputs beyond 2^17)
// is defined rather than an overflow.
inline int32_t MulQ15(int32_t x, int32_t c) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(c)) >> 15;
}

// The bit-reversal permutation: a counter j runs through the indices in
// bit-reversed order, and element i changes places with element j whenever
// j > i. The walk depends on n alone, so it runs here, at compile time, and the
// transform only makes its swaps, in its order: without the walk's
// data-dependent inner loop and branches, which cost as much as a third of a
// 64-point transform.
template <int32_t n>
struct BitReversalSwaps {
  int32_t count = 0;
  int16_t i[n / 2 + 1] = {}, j[n / 2 + 1] = {};
  constexpr BitReversalSwaps() {
    for (int32_t index = 1, counter = 0; index < n; ++index) {
      int32_t k = n;
      do k /= 2;
      while (k + counter > n - 1);
      counter = (counter & (k - 1)) + k;
      if (counter > index) {
        i[count] = static_cast<int16_t>(index);
        j[count] = static_cast<int16_t>(counter);
        ++count;
      }
    }
  }
};

// One butterfly: element b turned by the twiddle (c, sn) = (cos, -sin), halved,
// added to and taken from element a, halved. Each product is shifted on its
// own, before the sum or difference.
inline void Butterfly(int32_t* re, int32_t* im, int32_t a, int32_t b, int32_t c, int32_t sn) {
  const int32_t tr = MulQ15(re[b], c) - MulQ15(im[b], sn);
  const int32_t ti = MulQ15(im[b], c) + MulQ15(re[b], sn);
  const int32_t ar = re[a] >> 1;
  const int32_t ai = im[a] >> 1;
  re[a] = ar + tr;
  re[b] = ar - tr;
  im[a] = ai + ti;
  im[b] = ai - ti;
}

// The halved twiddles keep every product below 2^31 for inputs below 2^17,
// and the halving of every result keeps values from growing.
inline int32_t HalfCosine(int32_t t) { return sineTable[t + 256] >> 1; }
inline int32_t HalfMinusSine(int32_t t) { return (-sineTable[t]) >> 1; }  // negate, then shift

// The butterfly passes: half = 1, 2, 4 .. n/2, the table step s = 9 - log2(half)
// making t = i << s the angle pi*i/half in 1024ths of a turn. The twiddle pair
// is looked up once per i and serves every butterfly of that i.
template <int32_t kLog2Size>
void ButterflyPasses(int32_t* re, int32_t* im) {
  constexpr int32_t n = int32_t{1} << kLog2Size;
  for (int32_t pass = 0; pass < kLog2Size; ++pass) {
    const int32_t half = int32_t{1} << pass, s = 9 - pass;
    for (int32_t i = 0; i < half; ++i) {
      const int32_t t = i << s;
      const int32_t c = HalfCosine(t), sn = HalfMinusSine(t);
      for (int32_t a = i; a < n; a += 2 * half) Butterfly(re, im, a, a + half, c, sn);
    }
  }
}

// The same passes, unrolled completely for the sizes up to 64 points (the
// analyzer's size), so that every twiddle becomes a constant: the compiler
// then drops the products by 0 and turns those by 16383 and -16384 into shifts.
// That is nearly half the butterflies, and a third of the 64-point time.
template <int32_t kLog2Size>
void ButterflyPassesUnrolled(int32_t* re, int32_t* im) {
  static_assert(kLog2Size <= 6, "the unrolled code grows with n log n");
  constexpr int32_t n = int32_t{1} << kLog2Size;
#pragma GCC unroll 8
  for (int32_t pass = 0; pass < kLog2Size; ++pass) {
    const int32_t half = int32_t{1} << pass, s = 9 - pass;
#pragma GCC unroll 32
    for (int32_t i = 0; i < half; ++i) {
      const int32_t t = i << s;
      const int32_t c = HalfCosine(t), sn = HalfMinusSine(t);
#pragma GCC unroll 32
      for (int32_t a = i; a < n; a += 2 * half) Butterfly(re, im, a, a + half, c, sn);
    }
  }
}

// The algorithm for one size; a template so that every bound is a constant.
template <int32_t kLog2Size>
void Transform(int32_t* re, int32_t* im) {
  constexpr int32_t n = int32_t{1} << kLog2Size;

  // Bit-reversal permutation, as the swaps that the counter walk makes.
  static constexpr BitReversalSwaps<n> swaps;
#pragma GCC unroll 32
  for (int32_t k = 0; k < swaps.count; ++k) {
    const int32_t i = swaps.i[k], j = swaps.j[k];
    const int32_t r = re[i], m = im[i];
    re[i] = re[j], im[i] = im[j];
    re[j] = r, im[j] = m;
  }

  if constexpr (kLog2Size <= 6)
    ButterflyPassesUnrolled<kLog2Size>(re, im);
  else
    ButterflyPasses<kLog2Size>(re, im);
}

}  // namespace

int32_t FixedFFT(int32_t* re, int32_t* im, int32_t log2Size, int32_t /*direction*/) {
  switch (log2Size) {
    case 0:
      Transform<0>(re, im);
      return 0;
    case 1:
      Transform<1>(re, im);
      return 0;
    case 2:
      Transform<2>(re, im);
      return 0;
    case 3:
      Transform<3>(re, im);
      return 0;
    case 4:
      Transform<4>(re, im);
      return 0;
    case 5:
      Transform<5>(re, im);
      return 0;
    case 6:
      Transform<6>(re, im);
      return 0;
    case 7:
      Transform<7>(re, im);
      return 0;
    case 8:
      Transform<8>(re, im);
      return 0;
    case 9:
      Transform<9>(re, im);
      return 0;
    case 10:
      Transform<10>(re, im);
      return 0;
    default:
      return -1;  // more than 1024 points (or a negative size): untouched
  }
}

}  // namespace zt
