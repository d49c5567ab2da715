// The batched kernels for AVX2 (compiled with -mavx2).
#include "dsp/fft_batch_kernel.h"
#include "dsp/fft_batch_paths.h"
#include "dsp/fft_batch_x86.h"

ZT_DSP_DEFINE_BATCH_PATH(Avx2, Avx2)
