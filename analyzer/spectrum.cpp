// The running spectrum: every 64-frame block but the last of each call is
// transformed per channel and its 32 lower bins, in dB, are averaged into
// spectrum, which itself weighs as one analysis.
//
// Only the sum of a call's levels and the number of its analyses enter the
// average, and integer sums do not depend on their order. So Draw's form hands
// all the call's blocks to the batched kernels at once, several blocks and
// every channel of a block in one vector pass, and an all-zero block costs no
// transform (-84 dB in every bin). The one-analysis-at-a-time form stays as
// the reference the batched one is held to.
#include <cstdint>

#include "analyzer/graph_analyzer.h"
#include "dsp/bin_loudness.h"
#include "dsp/fft_batch.h"
#include "dsp/fixed_fft.h"

void GraphAnalyzer::AnalyseChannel(const int16_t* block, int32_t channels, int32_t channel, int32_t* levels) {
  int32_t re[kBlockFrames];
  int32_t im[kBlockFrames];
  for (int32_t j = 0; j < kBlockFrames; ++j) {
    re[j] = block[j * channels + channel];
    im[j] = 0;
  }
  zt::FixedFFT(re, im, kBlockLog2, 0);  // cannot fail for 64 points
  zt::BinLoudness(levels, re, im, kSpectrumSize, 0);
}

void GraphAnalyzer::AccumulateSpectrum(int32_t sampleCount, const int16_t* samples) {
  if (samples == nullptr || spectrum == nullptr || sampleCount <= 0) return;
  // Before SetAudioFormat there are no channels: a block holds no samples and
  // there is nothing to analyse. The spectrum is left as it is.
  const int32_t channels = audioFormat.channels;
  if (channels == 0) return;
  // At most 64 * 65535 samples: no overflow.
  const int32_t blockSamples = kBlockFrames * channels;
  // The last complete block of a call is never analysed.
  const int32_t blocks = (sampleCount - 1) / blockSamples;

  // blocks * channels < 2^30 / 64 (a byte count halved gives under 2^30
  // samples), so neither the count nor the sums (levels -84..0, the old value
  // -100..0) come near the 32-bit limits.
  int32_t sums[kSpectrumSize] = {};
  // The kernels ask the CPU once per process and cache the answer.
  zt::AccumulateBlockLevels(samples, static_cast<uint32_t>(channels), blocks, sums, zt::BestSimdPath());
  const int32_t analyses = 1 + blocks * channels;
  for (int32_t k = 0; k < kSpectrumSize; ++k) spectrum[k] = (spectrum[k] + sums[k]) / analyses;
}

void GraphAnalyzer::AccumulateSpectrumScalar(int32_t sampleCount, const int16_t* samples) {
  if (samples == nullptr || spectrum == nullptr || sampleCount <= 0) return;
  const int32_t channels = audioFormat.channels;
  if (channels == 0) return;
  const int32_t blockSamples = kBlockFrames * channels;

  int32_t analyses = 1;
  int32_t levels[kSpectrumSize];
  const int16_t* block = samples;
  // Strictly more than one block left: the last complete block of a call is
  // never analysed.
  for (int32_t remaining = sampleCount; remaining > blockSamples; remaining -= blockSamples) {
    for (int32_t c = 0; c < channels; ++c) {
      AnalyseChannel(block, channels, c, levels);
      for (int32_t k = 0; k < spectrumSize; ++k) spectrum[k] += levels[k];
      ++analyses;
    }
    block += blockSamples;
  }
  for (int32_t k = 0; k < spectrumSize; ++k) spectrum[k] /= analyses;
}
