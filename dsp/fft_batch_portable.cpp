// The batched kernels in plain C++, 4 blocks per "vector": the fallback where
// no SIMD path is available, built for every target.
#include <cstring>

#include "dsp/fft_batch_kernel.h"
#include "dsp/fft_batch_paths.h"

namespace zt {
namespace {

// Supplies the batched kernels with a four-lane vector made of a plain array, each operation a
// loop over the lanes. Lane l belongs to block l, or to one channel of a stereo pair. Arithmetic
// wraps modulo 2^32 and shifts round down, matching the SIMD types, and the macro at the end
// receives the struct.
struct Portable {
  static constexpr int kLanes = 4;
  static constexpr bool kSplitLastPass = false;
  struct R {
    int32_t v[kLanes];
  };

  static R Load(const int32_t* p) {
    R r;
    std::memcpy(r.v, p, sizeof r.v);
    return r;
  }
  static void Store(int32_t* p, const R& x) { std::memcpy(p, x.v, sizeof x.v); }
  static R Zero() { return R{}; }
  static R Add(const R& a, const R& b) {
    R r;
    for (int l = 0; l < kLanes; ++l) r.v[l] = WrapAdd(a.v[l], b.v[l]);
    return r;
  }
  static R Sub(const R& a, const R& b) {
    R r;
    // Subtracts as unsigned because signed overflow is undefined, while the SIMD lanes wrap.
    for (int l = 0; l < kLanes; ++l)
      r.v[l] = static_cast<int32_t>(static_cast<uint32_t>(a.v[l]) - static_cast<uint32_t>(b.v[l]));
    return r;
  }
  static R Half(const R& a) {
    R r;
    for (int l = 0; l < kLanes; ++l) r.v[l] = a.v[l] >> 1;
    return r;
  }

  using Coef = int32_t;
  using Operand = R;
  template <int32_t c>
  static Coef Coefficient() {
    return c;
  }
  static Operand Prepare(const R& x) { return x; }
  static R MulQ15(const R& x, int32_t c) {
    R r;
    // Keeps the low 32 bits of the product, then shifts with sign: x = 3, c = -16384 gives -49152
    // >> 15 = -2, rounded down from -1.5.
    for (int l = 0; l < kLanes; ++l)
      r.v[l] = static_cast<int32_t>(static_cast<uint32_t>(x.v[l]) * static_cast<uint32_t>(c)) >> 15;
    return r;
  }
  static R MulBy16383(const R& x) { return MulQ15(x, 16383); }
  static R MulByMinus16384(const R& x) { return MulQ15(x, -16384); }

  // Components clamped to -32767..32767, as the SIMD paths do (see Sse2::Power).
  static R Power(const R& re, const R& im) {
    // The bound keeps the sum in int32_t: 2 * 32767^2 = 2147352578, whereas two components of
    // -32768 would reach 2^31.
    const auto clamp = [](int32_t x) { return x > 32767 ? 32767 : x < -32767 ? -32767 : x; };
    R r;
    for (int l = 0; l < kLanes; ++l) {
      const int32_t a = clamp(re.v[l]), b = clamp(im.v[l]);
      r.v[l] = a * a + b * b;
    }
    return r;
  }

  // Transposes while loading: blocks lie 64 values apart, so q[k] collects element k of four
  // blocks.
  static void LoadTile4(const int32_t* src, R* q) {
    for (int k = 0; k < 4; ++k)
      for (int l = 0; l < kLanes; ++l) q[k].v[l] = src[64 * l + k];
  }
  static void StoreTile4(int32_t* dst, const R* q) {
    for (int k = 0; k < 4; ++k)
      for (int l = 0; l < kLanes; ++l) dst[64 * l + k] = q[k].v[l];
  }

  static R And(const R& a, const R& b) {
    R r;
    for (int l = 0; l < kLanes; ++l) r.v[l] = a.v[l] & b.v[l];
    return r;
  }
  static R LaneMask(int used) {
    R r;
    // All bits set lets And keep a lane, 0 clears it: used = 3 gives -1, -1, -1, 0.
    for (int l = 0; l < kLanes; ++l) r.v[l] = l < used ? -1 : 0;
    return r;
  }
  static R Levels(const R& power) {
    R r;
    for (int l = 0; l < kLanes; ++l) r.v[l] = BranchFreeLevel(static_cast<uint32_t>(power.v[l]));
    return r;
  }
  static void GatherMono8(const int16_t* const* lanes, int j0, R* q) {
    for (int k = 0; k < 8; ++k) q[k] = GatherI16(lanes, j0 + k);
  }
  static void GatherStereo4(const int16_t* const* lanes, int j0, R* q) {
    // Only the even pointers are read, as each serves both channels: l = 3, k = 1, j0 = 0 reads
    // lanes[2][3].
    for (int k = 0; k < 4; ++k)
      for (int l = 0; l < kLanes; ++l) q[k].v[l] = lanes[l & ~1][2 * (j0 + k) + (l & 1)];
  }

  static R GatherI16(const int16_t* const* lanes, std::ptrdiff_t offset) {
    R r;
    for (int l = 0; l < kLanes; ++l) r.v[l] = lanes[l][offset];
    return r;
  }

  // 128 bytes as 16 words of 64 bits, ORed.
  static bool AllZero64(const int16_t* p) {
    uint64_t words[16];
    // Copying avoids any alignment or aliasing demand on p.
    std::memcpy(words, p, sizeof words);
    uint64_t any = 0;
    for (const uint64_t w : words) any |= w;
    return any == 0;
  }
};

}  // namespace
}  // namespace zt

ZT_DSP_DEFINE_BATCH_PATH(Portable, Portable)
