// The batched kernels for SSE4.1 (compiled with -msse4.1).
#include "dsp/fft_batch_kernel.h"
#include "dsp/fft_batch_paths.h"
#include "dsp/fft_batch_x86.h"

ZT_DSP_DEFINE_BATCH_PATH(Sse41, Sse41)
