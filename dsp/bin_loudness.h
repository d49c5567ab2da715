// Loudness of complex bins in whole decibels, without logarithms, square roots
// or floating point: a bin's power re^2 + im^2 is compared against the squared
// amplitudes of 1 dB steps below full scale (powerThresholds, midway between two
// steps), and the level is 6 dB above the nearest step, held at 0. A bin of half
// full scale (what the transform makes of a full-scale sine at a bin centre)
// reads 0 dB; silence reads -84 dB.
#pragma once

#include <cstdint>

#include "dsp/dsp_tables.h"

namespace zt {

constexpr int32_t kSilenceLevel = -84;  // dB: the level of a bin of power 0
constexpr int32_t kLoudestLevel = 0;    // dB: louder bins are held here

// Writes levels[i] for i from 0 to binCount - 1 and nothing else (nothing at
// all for binCount <= 0); re and im are only read. `reserved` is accepted for
// the host-facing signature and never read.
//
// Any int32 components are accepted: the power is formed exactly, in 64 bits,
// so components beyond the +-32768 a 16-bit transform yields read 0 dB instead
// of wrapping.
void BinLoudness(int32_t* levels, const int32_t* re, const int32_t* im, int32_t binCount, int32_t reserved);

// The level of one bin of the given power (re^2 + im^2): what BinLoudness
// reports for it.
int32_t PowerLevel(uint64_t power);

}  // namespace zt
