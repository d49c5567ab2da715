// The spectrum analyzer's frequency transform: an in-place radix-2
// decimation-in-time FFT on 32-bit integers, twiddles from the Q15 sine table,
// every pass halving its results so that values never grow. The output is the
// forward DFT divided by the number of points. No floating point, no
// allocation, no state: any number of threads may run it at once.
#pragma once

#include <cstdint>

#include "dsp/dsp_tables.h"

namespace zt {

// Largest transform: the sine table's resolution.
constexpr int32_t kMaxFftLog2Size = 10;  // 1024 points

// Transforms n = 2^log2Size points of re/im in place and returns 0, or returns
// -1 without touching the arrays when n exceeds 1024 (also for a negative
// log2Size). `direction` is accepted for the host-facing signature and never
// read: the transform is always the forward one.
//
// Products are signed 32-bit with wraparound, each shifted right by 15
// (arithmetic) on its own; for inputs whose complex magnitude stays below 2^17
// (16-bit samples) no product wraps.
int32_t FixedFFT(int32_t* re, int32_t* im, int32_t log2Size, int32_t direction);

}  // namespace zt
