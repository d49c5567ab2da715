// The per-instruction-set entry points behind fft_batch.h, one set per
// fft_batch_<path>.cpp. Internal to dsp/.
#pragma once

#include <cstdint>

namespace zt {
namespace batch {

// Declares the same three kernels once per instruction set, the suffix pasted onto each name. The
// portable set exists on every target, the others only in x86 builds.
#define ZT_DSP_DECLARE_BATCH_PATH(suffix)                                                           \
  void FixedFFT64Batch##suffix(int32_t* re, int32_t* im, int count);                                \
  void BinLoudnessBatch##suffix(int32_t* levels, const int32_t* re, const int32_t* im, int count);  \
  void AccumulateBlockLevels##suffix(const int16_t* samples, uint32_t channels, int32_t blockCount, \
                                     int32_t* levelSums);

// Code naming an x86 variant has to sit behind ZT_DSP_HAVE_X86_PATHS, defined below together with
// those declarations.
ZT_DSP_DECLARE_BATCH_PATH(Portable)
#if defined(__i386__) || defined(__x86_64__)
#define ZT_DSP_HAVE_X86_PATHS 1
ZT_DSP_DECLARE_BATCH_PATH(Sse2)
ZT_DSP_DECLARE_BATCH_PATH(Sse41)
ZT_DSP_DECLARE_BATCH_PATH(Avx2)
ZT_DSP_DECLARE_BATCH_PATH(Avx512)
#endif

#undef ZT_DSP_DECLARE_BATCH_PATH

// One path's kernels, as the test hook below takes them. The dispatch keeps
// a constant table per function, so that a binary links only the kernels of
// the functions it calls.
struct PathKernels {
  void (*fft)(int32_t* re, int32_t* im, int count);
  void (*loudness)(int32_t* levels, const int32_t* re, const int32_t* im, int count);
  void (*accumulate)(const int16_t* samples, uint32_t channels, int32_t blockCount, int32_t* levelSums);
};

enum class BatchFunction { FFT, Loudness, Accumulate };

}  // namespace batch

enum class SimdPath;

namespace batch {

// The path that a call asking for `path` runs for `function`: the first time
// a SIMD path is picked for a function, its kernel runs on a few fixed blocks
// beside the portable one; it is used from then on if the results are
// identical, and otherwise the next narrower path is tried the same way. A
// path the CPU lacks resolves as the public functions say.
SimdPath DispatchedPath(BatchFunction function, SimdPath path);

// Tests only: `kernels` in place of the built-in kernels of `path` (null:
// the built-in ones again), every proof forgotten. Not thread-safe.
void ReplacePathKernelsForTesting(SimdPath path, const PathKernels* kernels);

}  // namespace batch
}  // namespace zt
