// The batched kernels for SSE2 (compiled with -msse2).
#include "dsp/fft_batch_kernel.h"
#include "dsp/fft_batch_paths.h"
#include "dsp/fft_batch_x86.h"

ZT_DSP_DEFINE_BATCH_PATH(Sse2, Sse2)
