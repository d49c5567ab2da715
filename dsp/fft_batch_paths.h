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

}  // namespace batch
}  // namespace zt
