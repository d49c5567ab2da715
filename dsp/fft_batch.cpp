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
  // Relaxed order is enough: the integer is the whole message, and no other data is published with
  // it.
  int widest = cachedWidest.load(std::memory_order_relaxed);
  if (widest < 0) {
    widest = static_cast<int>(DetectSimdPath());
    cachedWidest.store(widest, std::memory_order_relaxed);
  }
  return static_cast<SimdPath>(widest);
}

// Keeps a supported request even when it is not the best path; anything else becomes
// BestSimdPath(), so no kernel runs on a CPU lacking its instructions.
SimdPath Resolve(SimdPath path) { return SimdPathSupported(path) ? path : BestSimdPath(); }

// Adds as unsigned because signed overflow is undefined: INT32_MAX plus 1 gives INT32_MIN, as in
// the kernels.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

SimdPath BestSimdPath() {
  const SimdPath widest = WidestSimdPath();
  // Caps the default choice only. SimdPathSupported compares with the uncapped path, so Resolve
  // still lets an explicit AVX512 through on a 32-bit build.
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
  // Reached only by a value outside the enumerators, which Resolve then replaces.
  return false;
}

namespace {

constexpr int kPathCount = 5;

typedef void (*FftKernel)(int32_t* re, int32_t* im, int count);
typedef void (*LoudnessKernel)(int32_t* levels, const int32_t* re, const int32_t* im, int count);
typedef void (*AccumulateKernel)(const int16_t* samples, uint32_t channels, int32_t blockCount, int32_t* levelSums);

// One table per function, so that a DLL which only accumulates (the plug-in)
// links only the accumulation kernels. Indexed by SimdPath; a path this build
// lacks has the portable kernel.
#if defined(ZT_DSP_HAVE_X86_PATHS)
#define ZT_DSP_PATH_TABLE(prefix)                                                       \
  { batch::prefix##Portable, batch::prefix##Sse2, batch::prefix##Sse41, batch::prefix##Avx2, \
    batch::prefix##Avx512 }
#else
#define ZT_DSP_PATH_TABLE(prefix)                                                               \
  { batch::prefix##Portable, batch::prefix##Portable, batch::prefix##Portable, batch::prefix##Portable, \
    batch::prefix##Portable }
#endif
constexpr FftKernel kFftKernels[kPathCount] = ZT_DSP_PATH_TABLE(FixedFFT64Batch);
constexpr LoudnessKernel kLoudnessKernels[kPathCount] = ZT_DSP_PATH_TABLE(BinLoudnessBatch);
constexpr AccumulateKernel kAccumulateKernels[kPathCount] = ZT_DSP_PATH_TABLE(AccumulateBlockLevels);
#undef ZT_DSP_PATH_TABLE

// The kernels in use: the tables' own, unless a test put others in place.
FftKernel activeFft[kPathCount] = {kFftKernels[0], kFftKernels[1], kFftKernels[2], kFftKernels[3], kFftKernels[4]};
LoudnessKernel activeLoudness[kPathCount] = {kLoudnessKernels[0], kLoudnessKernels[1], kLoudnessKernels[2],
                                             kLoudnessKernels[3], kLoudnessKernels[4]};
AccumulateKernel activeAccumulate[kPathCount] = {kAccumulateKernels[0], kAccumulateKernels[1],
                                                 kAccumulateKernels[2], kAccumulateKernels[3],
                                                 kAccumulateKernels[4]};

// Per function and path: not yet tried, proven or refused. A race only
// repeats a proof, which gives the same answer.
enum : int { kUntried = 0, kProven = 1, kRefused = 2 };
std::atomic<int> fftProofs[kPathCount];
std::atomic<int> loudnessProofs[kPathCount];
std::atomic<int> accumulateProofs[kPathCount];

// Enough blocks for a whole chunk of 8 and a remainder; the values are
// fixed, from a linear congruential sequence, with the extremes and silence
// among them.
constexpr int kProofBlocks = 9;
constexpr int kProofChannels = 2;

uint32_t NextProofValue(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

void FillProofBlocks(int32_t* re, int32_t* im) {
  uint32_t state = 0x5A17u;
  for (int b = 0; b < kProofBlocks; ++b) {
    for (int j = 0; j < 64; ++j) {
      const uint32_t r = NextProofValue(state), i = NextProofValue(state);
      int32_t* outRe = re + 64 * b + j;
      int32_t* outIm = im + 64 * b + j;
      switch (b % 3) {
        case 0:  // audio: 16-bit samples, no imaginary part
          *outRe = static_cast<int16_t>(r >> 16);
          *outIm = 0;
          break;
        case 1:  // anything a 32-bit value holds, wrapping products included
          *outRe = static_cast<int32_t>(r);
          *outIm = static_cast<int32_t>(i);
          break;
        default:  // the extremes, then silence in the last block
          *outRe = b == kProofBlocks - 1 ? 0 : ((r & 1) ? INT32_MAX : INT32_MIN);
          *outIm = b == kProofBlocks - 1 ? 0 : ((i & 1) ? 32767 : -32768);
          break;
      }
    }
  }
}

bool SameWords(const int32_t* a, const int32_t* b, int count) {
  for (int k = 0; k < count; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

bool MatchesPortable(FftKernel candidate) {
  int32_t wantRe[64 * kProofBlocks], wantIm[64 * kProofBlocks];
  int32_t haveRe[64 * kProofBlocks], haveIm[64 * kProofBlocks];
  FillProofBlocks(wantRe, wantIm);
  FillProofBlocks(haveRe, haveIm);
  kFftKernels[0](wantRe, wantIm, kProofBlocks);
  candidate(haveRe, haveIm, kProofBlocks);
  return SameWords(wantRe, haveRe, 64 * kProofBlocks) && SameWords(wantIm, haveIm, 64 * kProofBlocks);
}

bool MatchesPortable(LoudnessKernel candidate) {
  int32_t re[64 * kProofBlocks], im[64 * kProofBlocks];
  FillProofBlocks(re, im);
  int32_t want[32 * kProofBlocks], have[32 * kProofBlocks];
  kLoudnessKernels[0](want, re, im, kProofBlocks);
  candidate(have, re, im, kProofBlocks);
  return SameWords(want, have, 32 * kProofBlocks);
}

bool MatchesPortable(AccumulateKernel candidate) {
  int32_t re[64 * kProofBlocks], im[64 * kProofBlocks];
  FillProofBlocks(re, im);
  int16_t samples[64 * kProofBlocks];
  for (int k = 0; k < 64 * kProofBlocks; ++k) samples[k] = static_cast<int16_t>(re[k] ^ im[k]);
  const int32_t blocks = kProofBlocks / kProofChannels;
  int32_t want[32], have[32];
  for (int k = 0; k < 32; ++k) want[k] = have[k] = INT32_MIN + k;  // levels are <= 0: the sums must wrap alike
  kAccumulateKernels[0](samples, kProofChannels, blocks, want);
  candidate(samples, kProofChannels, blocks, have);
  return SameWords(want, have, 32);
}

// The widest path at or below the one asked for whose kernel is proven.
template <typename Kernel>
int ProvenPath(const Kernel* active, std::atomic<int>* proofs, SimdPath path) {
  for (int p = static_cast<int>(Resolve(path)); p > 0; --p) {
    int proof = proofs[p].load(std::memory_order_acquire);
    if (proof == kUntried) {
      proof = MatchesPortable(active[p]) ? kProven : kRefused;
      proofs[p].store(proof, std::memory_order_release);
    }
    if (proof == kProven) return p;
  }
  return 0;
}

}  // namespace

namespace batch {

SimdPath DispatchedPath(BatchFunction function, SimdPath path) {
  switch (function) {
    case BatchFunction::FFT:
      return static_cast<SimdPath>(ProvenPath(activeFft, fftProofs, path));
    case BatchFunction::Loudness:
      return static_cast<SimdPath>(ProvenPath(activeLoudness, loudnessProofs, path));
    case BatchFunction::Accumulate:
      return static_cast<SimdPath>(ProvenPath(activeAccumulate, accumulateProofs, path));
  }
  return SimdPath::Portable;
}

void ReplacePathKernelsForTesting(SimdPath path, const PathKernels* kernels) {
  const int p = static_cast<int>(path);
  if (p < 0 || p >= kPathCount) return;
  activeFft[p] = kernels != nullptr ? kernels->fft : kFftKernels[p];
  activeLoudness[p] = kernels != nullptr ? kernels->loudness : kLoudnessKernels[p];
  activeAccumulate[p] = kernels != nullptr ? kernels->accumulate : kAccumulateKernels[p];
  for (int k = 0; k < kPathCount; ++k) {
    fftProofs[k].store(kUntried, std::memory_order_relaxed);
    loudnessProofs[k].store(kUntried, std::memory_order_relaxed);
    accumulateProofs[k].store(kUntried, std::memory_order_relaxed);
  }
}

}  // namespace batch

void FixedFFT64Batch(int32_t* re, int32_t* im, int count, SimdPath path) {
  if (re == nullptr || im == nullptr || count <= 0) return;
  activeFft[ProvenPath(activeFft, fftProofs, path)](re, im, count);
}

void BinLoudnessBatch(int32_t* levels, const int32_t* re, const int32_t* im, int count, SimdPath path) {
  if (levels == nullptr || re == nullptr || im == nullptr || count <= 0) return;
  activeLoudness[ProvenPath(activeLoudness, loudnessProofs, path)](levels, re, im, count);
}

void AccumulateBlockLevels(const int16_t* samples, uint32_t channels, int32_t blockCount, int32_t* levelSums,
                           SimdPath path) {
  if (samples == nullptr || levelSums == nullptr || channels == 0 || blockCount <= 0) return;
  activeAccumulate[ProvenPath(activeAccumulate, accumulateProofs, path)](samples, channels, blockCount, levelSums);
}

// Transforms silent blocks too, where BatchKernel skips them and adds kSilenceLevel per channel
// instead.
void AccumulateBlockLevelsScalar(const int16_t* samples, uint32_t channels, int32_t blockCount,
                                 int32_t* levelSums) {
  if (samples == nullptr || levelSums == nullptr || channels == 0 || blockCount <= 0) return;
  const int16_t* block = samples;
  for (int32_t k = 0; k < blockCount; ++k, block += 64 * static_cast<std::ptrdiff_t>(channels)) {
    for (uint32_t c = 0; c < channels; ++c) {
      int32_t re[64], im[64], levels[32];
      for (int j = 0; j < 64; ++j) {
        // Frames are interleaved: in stereo, sample 3 of channel 1 is element 7, and the next
        // block starts 128 elements on.
        re[j] = block[j * static_cast<std::ptrdiff_t>(channels) + c];
        im[j] = 0;
      }
      // Works in place on 2^6 points, so both arrays are refilled for each channel.
      FixedFFT(re, im, 6, 0);
      BinLoudness(levels, re, im, 32, 0);
      // Adds to what the caller left in levelSums. Levels run from -84 to 0, so two silent stereo
      // blocks lower each bin by 336.
      for (int b = 0; b < 32; ++b) levelSums[b] = WrapAdd(levelSums[b], levels[b]);
    }
  }
}

}  // namespace zt
