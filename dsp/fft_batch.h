// Batched forms of FixedFFT (64 points) and BinLoudness: several independent
// blocks go through one SIMD pass, one block per vector lane, so that every
// butterfly of every pass is the same instruction stream for all lanes. Every
// result is bit-identical to the scalar functions, on every path, for any
// int32 input (products wrap as the scalar's do).
//
// Caller memory needs no particular alignment, and none of these functions
// allocates: working storage is a fixed-size stack chunk of up to 8 blocks.
#pragma once

#include <cstdint>

namespace zt {

// Instruction sets the batched kernels are built for. Portable is plain C++
// and runs everywhere; the others are chosen at run time from what the CPU has.
// AVX512 means AVX512F and AVX512BW, 16 blocks per vector.
enum class SimdPath { Portable, SSE2, SSE41, AVX2, AVX512 };

// The path this CPU runs best (detected once, then cached): the widest it
// supports, except that 32-bit builds stop at AVX2. With 8 vector registers
// there the 16-lane kernels spill a register in nearly every butterfly group,
// and the path has not been measured on a 32-bit AVX-512 machine; it stays
// available by name.
SimdPath BestSimdPath();
// Whether this CPU (and this build) can run the path: Portable always, each
// other path with every path below it.
bool SimdPathSupported(SimdPath path);

// The batched functions take the path to use; a path that this CPU does not
// support (or that this build lacks) runs as BestSimdPath() instead, which
// gives the same results.

// count independent 64-point transforms in place, block b at re + 64*b and
// im + 64*b: each identical to FixedFFT(re + 64*b, im + 64*b, 6, 0). count <= 0
// does nothing.
void FixedFFT64Batch(int32_t* re, int32_t* im, int count, SimdPath path);

// For each of count blocks, the 32 levels of bins 0..31 of the 64-element block
// at re + 64*b / im + 64*b into levels + 32*b: each identical to
// BinLoudness(levels + 32*b, re + 64*b, im + 64*b, 32, 0).
void BinLoudnessBatch(int32_t* levels, const int32_t* re, const int32_t* im, int count, SimdPath path);

// The spectrum accumulator's inner loop. samples holds blockCount blocks of 64
// frames of `channels` interleaved 16-bit samples (block k at
// samples + k*64*channels, sample j of channel c at element j*channels + c of
// its block). For every block and channel the 64 samples are transformed and
// the 32 levels of bins 0..31 are ADDED to levelSums[0..31]: exactly what a
// FixedFFT + BinLoudness per block and channel would add. Sums wrap modulo 2^32
// rather than overflow. channels 1..65535; channels == 0, blockCount <= 0 or a
// null pointer adds nothing.
void AccumulateBlockLevels(const int16_t* samples, uint32_t channels, int32_t blockCount, int32_t* levelSums,
                           SimdPath path);

// The reference: FixedFFT + BinLoudness one block and channel at a time.
void AccumulateBlockLevelsScalar(const int16_t* samples, uint32_t channels, int32_t blockCount,
                                 int32_t* levelSums);

}  // namespace zt
