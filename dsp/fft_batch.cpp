#include "dsp/fft_batch.h"

#include <atomic>
#include <cstdint>

#include "dsp/bin_loudness.h"
#include "dsp/fft_batch_paths.h"
#include "dsp/fixed_fft.h"

#if defined(ZT_DSP_HAVE_X86_PATHS)
#include <cpuid.h>
#endif

namespace zt {
namespace {

#if defined(ZT_DSP_HAVE_X86_PATHS)
// Which registers the system saves across a switch (XCR0), so that a path is
// used only when the system keeps its registers too, as well as the CPU has
// the instructions. xgetbv by its bytes: the intrinsic needs the XSAVE
// target, which the baseline build has not.
uint64_t SavedRegisterState() {
  uint32_t low = 0, high = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}
#endif

// The widest path the CPU has, asked by cpuid, which both compilers build
// (the GCC built-in's model needs a runtime library the other has not).
SimdPath DetectSimdPath() {
#if defined(ZT_DSP_HAVE_X86_PATHS)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return SimdPath::Portable;
  const bool sse2 = (edx & (1u << 26)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  const bool osSavesState = (ecx & (1u << 27)) != 0;  // OSXSAVE: xgetbv may be asked
  const bool avx = (ecx & (1u << 28)) != 0;
  bool avx2 = false, avx512 = false;
  if (osSavesState && avx && __get_cpuid_max(0, nullptr) >= 7) {
    unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
    __cpuid_count(7, 0, eax7, ebx7, ecx7, edx7);
    const uint64_t saved = SavedRegisterState();
    const bool ymmSaved = (saved & 0x6) == 0x6;     // XMM and YMM
    const bool zmmSaved = (saved & 0xE6) == 0xE6;   // and the mask and ZMM registers
    avx2 = ymmSaved && (ebx7 & (1u << 5)) != 0;
    avx512 = zmmSaved && (ebx7 & (1u << 16)) != 0 && (ebx7 & (1u << 30)) != 0;  // F and BW
  }
  if (avx512 && avx2) return SimdPath::AVX512;
  if (avx2 && sse41) return SimdPath::AVX2;
  if (sse41 && sse2) return SimdPath::SSE41;
  if (sse2) return SimdPath::SSE2;
#endif
  return SimdPath::Portable;
}

// -1 until detected. Detection is idempotent, so a race only repeats it.
std::atomic<int> cachedWidest{-1};

SimdPath WidestSimdPath() {
  int widest = cachedWidest.load(std::memory_order_relaxed);
  if (widest < 0) {
    widest = static_cast<int>(DetectSimdPath());
    cachedWidest.store(widest, std::memory_order_relaxed);
  }
  return static_cast<SimdPath>(widest);
}

SimdPath Resolve(SimdPath path) { return SimdPathSupported(path) ? path : BestSimdPath(); }

int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

SimdPath BestSimdPath() {
  const SimdPath widest = WidestSimdPath();
  if (sizeof(void*) < 8 && widest == SimdPath::AVX512) return SimdPath::AVX2;
  return widest;
}

bool SimdPathSupported(SimdPath path) {
  switch (path) {
    case SimdPath::Portable:
      return true;
    case SimdPath::SSE2:
    case SimdPath::SSE41:
    case SimdPath::AVX2:
    case SimdPath::AVX512:
      // The paths form a ladder: each CPU that has one has those below it.
      return static_cast<int>(path) <= static_cast<int>(WidestSimdPath());
  }
  return false;
}

void FixedFFT64Batch(int32_t* re, int32_t* im, int count, SimdPath path) {
  if (re == nullptr || im == nullptr || count <= 0) return;
  switch (Resolve(path)) {
#if defined(ZT_DSP_HAVE_X86_PATHS)
    case SimdPath::AVX512:
      return batch::FixedFFT64BatchAvx512(re, im, count);
    case SimdPath::AVX2:
      return batch::FixedFFT64BatchAvx2(re, im, count);
    case SimdPath::SSE41:
      return batch::FixedFFT64BatchSse41(re, im, count);
    case SimdPath::SSE2:
      return batch::FixedFFT64BatchSse2(re, im, count);
#endif
    default:
      return batch::FixedFFT64BatchPortable(re, im, count);
  }
}

void BinLoudnessBatch(int32_t* levels, const int32_t* re, const int32_t* im, int count, SimdPath path) {
  if (levels == nullptr || re == nullptr || im == nullptr || count <= 0) return;
  switch (Resolve(path)) {
#if defined(ZT_DSP_HAVE_X86_PATHS)
    case SimdPath::AVX512:
      return batch::BinLoudnessBatchAvx512(levels, re, im, count);
    case SimdPath::AVX2:
      return batch::BinLoudnessBatchAvx2(levels, re, im, count);
    case SimdPath::SSE41:
      return batch::BinLoudnessBatchSse41(levels, re, im, count);
    case SimdPath::SSE2:
      return batch::BinLoudnessBatchSse2(levels, re, im, count);
#endif
    default:
      return batch::BinLoudnessBatchPortable(levels, re, im, count);
  }
}

void AccumulateBlockLevels(const int16_t* samples, uint32_t channels, int32_t blockCount, int32_t* levelSums,
                           SimdPath path) {
  if (samples == nullptr || levelSums == nullptr || channels == 0 || blockCount <= 0) return;
  switch (Resolve(path)) {
#if defined(ZT_DSP_HAVE_X86_PATHS)
    case SimdPath::AVX512:
      return batch::AccumulateBlockLevelsAvx512(samples, channels, blockCount, levelSums);
    case SimdPath::AVX2:
      return batch::AccumulateBlockLevelsAvx2(samples, channels, blockCount, levelSums);
    case SimdPath::SSE41:
      return batch::AccumulateBlockLevelsSse41(samples, channels, blockCount, levelSums);
    case SimdPath::SSE2:
      return batch::AccumulateBlockLevelsSse2(samples, channels, blockCount, levelSums);
#endif
    default:
      return batch::AccumulateBlockLevelsPortable(samples, channels, blockCount, levelSums);
  }
}

void AccumulateBlockLevelsScalar(const int16_t* samples, uint32_t channels, int32_t blockCount,
                                 int32_t* levelSums) {
  if (samples == nullptr || levelSums == nullptr || channels == 0 || blockCount <= 0) return;
  const int16_t* block = samples;
  for (int32_t k = 0; k < blockCount; ++k, block += 64 * static_cast<std::ptrdiff_t>(channels)) {
    for (uint32_t c = 0; c < channels; ++c) {
      int32_t re[64], im[64], levels[32];
      for (int j = 0; j < 64; ++j) {
        re[j] = block[j * static_cast<std::ptrdiff_t>(channels) + c];
        im[j] = 0;
      }
      FixedFFT(re, im, 6, 0);
      BinLoudness(levels, re, im, 32, 0);
      for (int b = 0; b < 32; ++b) levelSums[b] = WrapAdd(levelSums[b], levels[b]);
    }
  }
}

}  // namespace zt
