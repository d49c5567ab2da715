// The batched kernels for AVX-512 (compiled with -mavx512f -mavx512bw).
//
// GCC 12's AVX-512 intrinsics start many results from a deliberately
// undefined vector (a variable initialised with itself), which its own
// uninitialised-use warnings then report wherever they are inlined (GCC bug
// 105593, fixed in GCC 13): silenced for this file only. Clang has neither
// the fault nor the second warning's name.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "dsp/fft_batch_kernel.h"
#include "dsp/fft_batch_paths.h"
#include "dsp/fft_batch_x86.h"

ZT_DSP_DEFINE_BATCH_PATH(Avx512, Avx512)
