// The running spectrum: every 64-frame block but the last of each call is
// transformed per channel and its 32 lower bins, in dB, are averaged into
// spectrum, which itself weighs as one analysis.
//
// The accumulation is one analysis at a time, in the order blocks and
// channels arrive; AnalyseChannel is the unit a batched kernel may take over,
// since the sum of the levels does not depend on the order they are made in.
#include <cstdint>

#include "analyzer/graph_analyzer.h"
#include "dsp/bin_loudness.h"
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

  // The sums cannot overflow: at most (2^30 - 1) / 64 analyses of -84 dB
  // each (a byte count halved gives under 2^30 samples) plus -100 stay above
  // -2^31.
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
