// The signal kernels, scalar and batched, against two float FFT libraries, on
// 64 frames of a realistic signal. Every case reports per_item (see README).
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fft.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/bin_loudness.h"
#include "dsp/fft_batch.h"
#include "dsp/fixed_fft.h"
#include "tests/dsp/test_signals.h"

namespace {

using zt::SimdPath;

// Must stay a multiple of kChannels: the accumulation cases pass kBlocks / kChannels blocks and
// still report kBlocks items. With 16 and 2 that is 8 stereo blocks, or 16 analyses.
constexpr int kBlocks = 16;   // items per iteration of the batched cases
constexpr int kChannels = 2;  // the accumulation cases take stereo, as most hosts play

// The tests' signal: 440 Hz and 3.1 kHz plus noise (zt_test::MakeTones).
std::vector<int16_t> MakeSignal(int frames, int channels) { return zt_test::MakeTones(frames, channels); }

// kBlocks mono blocks of 64 frames as the analyzer feeds the transform.
struct Blocks {
  std::vector<int32_t> re, im;
  // The input is real, so im starts at zero and the loop below only widens the 16-bit samples into
  // re. Block b occupies elements 64 * b to 64 * b + 63 of both arrays.
  Blocks() : re(64 * kBlocks), im(64 * kBlocks, 0) {
    const std::vector<int16_t> s = MakeSignal(64 * kBlocks, 1);
    for (int e = 0; e < 64 * kBlocks; ++e) re[e] = s[e];
  }
};

// itemsPerIteration must equal the transforms or analyses done in one pass of the timed loop, or
// per_item is off by that factor. The counter is multiplied by the iterations, divided by the time
// and inverted: 1000 iterations of 16 items in 1 ms give 1 ms / 16000 = 62.5 ns.
void ReportPerItem(benchmark::State& state, int itemsPerIteration) {
  state.SetItemsProcessed(state.iterations() * itemsPerIteration);
  // An inverted rate: seconds per item (the console shows it as e.g. "52.1ns").
  state.counters["per_item"] = benchmark::Counter(
      itemsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const char* PathName(SimdPath path) {
  switch (path) {
    case SimdPath::Portable:
      return "Portable";
    case SimdPath::SSE2:
      return "SSE2";
    case SimdPath::SSE41:
      return "SSE4.1";
    case SimdPath::AVX2:
      return "AVX2";
    case SimdPath::AVX512:
      return "AVX-512";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new path is not named here.
  return "?";
}

void BM_FixedFFT64(benchmark::State& state) {
  const Blocks input;
  int32_t re[64], im[64];
  for (auto _ : state) {
    // The transform works in place, so each iteration needs fresh input or it would transform its
    // own output. The copies are part of the measured time. sizeof re limits them to the first of
    // the 16 blocks.
    std::memcpy(re, input.re.data(), sizeof re);
    std::memcpy(im, input.im.data(), sizeof im);
    zt::FixedFFT(re, im, 6, 0);
    // Marks the results as used, so that the optimizer cannot drop the transform as dead work.
    benchmark::DoNotOptimize(re);
    benchmark::DoNotOptimize(im);
    benchmark::ClobberMemory();
  }
  ReportPerItem(state, 1);
}
BENCHMARK(BM_FixedFFT64);

void RunFftBatch(benchmark::State& state, SimdPath path) {
  // The return comes before the timed loop, so the kernel is never called with a path this CPU
  // lacks; the case shows up as skipped with an error.
  if (!zt::SimdPathSupported(path)) {
    state.SkipWithError("this CPU lacks the path");
    return;
  }
  state.SetLabel(PathName(path));
  const Blocks input;
  Blocks work;
  for (auto _ : state) {
    // Restores all 16 blocks, since the batch also overwrites its arrays. As in the scalar case
    // the copy is timed, which keeps the two per-item figures comparable.
    std::memcpy(work.re.data(), input.re.data(), input.re.size() * sizeof(int32_t));
    std::memcpy(work.im.data(), input.im.data(), input.im.size() * sizeof(int32_t));
    zt::FixedFFT64Batch(work.re.data(), work.im.data(), kBlocks, path);
    benchmark::DoNotOptimize(work.re.data());
    benchmark::DoNotOptimize(work.im.data());
    benchmark::ClobberMemory();
  }
  ReportPerItem(state, kBlocks);
}

void BM_FixedFFT64_batch(benchmark::State& state) { RunFftBatch(state, zt::BestSimdPath()); }
BENCHMARK(BM_FixedFFT64_batch);
void BM_FixedFFT64_batch_sse2(benchmark::State& state) { RunFftBatch(state, SimdPath::SSE2); }
BENCHMARK(BM_FixedFFT64_batch_sse2);
void BM_FixedFFT64_batch_sse41(benchmark::State& state) { RunFftBatch(state, SimdPath::SSE41); }
BENCHMARK(BM_FixedFFT64_batch_sse41);
void BM_FixedFFT64_batch_avx2(benchmark::State& state) { RunFftBatch(state, SimdPath::AVX2); }
BENCHMARK(BM_FixedFFT64_batch_avx2);
void BM_FixedFFT64_batch_avx512(benchmark::State& state) { RunFftBatch(state, SimdPath::AVX512); }
BENCHMARK(BM_FixedFFT64_batch_avx512);

void BM_KissFFT64_float(benchmark::State& state) {
  const Blocks input;
  kiss_fft_cfg cfg = kiss_fft_alloc(64, 0, nullptr, nullptr);
  kiss_fft_cpx in[64], out[64];
  // Filled once, outside the timing: the transform writes to out and leaves in as it was. Unlike
  // the fixed-point cases, this one therefore has no copy in its time.
  for (int j = 0; j < 64; ++j) in[j].r = static_cast<float>(input.re[j]), in[j].i = 0.0f;
  for (auto _ : state) {
    kiss_fft(cfg, in, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  kiss_fft_free(cfg);
  ReportPerItem(state, 1);
}
BENCHMARK(BM_KissFFT64_float);

void BM_FFTW64_float(benchmark::State& state) {
  const Blocks input;
  fftwf_complex* in = fftwf_alloc_complex(64);
  fftwf_complex* out = fftwf_alloc_complex(64);
  // The plan is bound to these two buffers, so they must outlive its last execution. FFTW_MEASURE
  // times trial transforms in them, a cost that stays outside the loop.
  fftwf_plan plan = fftwf_plan_dft_1d(64, in, out, FFTW_FORWARD, FFTW_MEASURE);
  for (int j = 0; j < 64; ++j)
    in[j][0] = static_cast<float>(input.re[j]), in[j][1] = 0.0f;  // planning overwrote it
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  ReportPerItem(state, 1);
}
BENCHMARK(BM_FFTW64_float);

// The 32 lower bins of kBlocks transformed blocks, one BinLoudness per block;
// the blocks differ, so the search's branches see a realistic mix.
void BM_BinLoudness32(benchmark::State& state) {
  Blocks bins;
  // Transformed in place before timing starts, so the loop measures the loudness step alone. Input
  // blocks lie 64 apart and outputs 32 apart: block 3 is read from element 192 and its levels go
  // to element 96.
  for (int b = 0; b < kBlocks; ++b) zt::FixedFFT(&bins.re[64 * b], &bins.im[64 * b], 6, 0);
  int32_t levels[32 * kBlocks];
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b)
      zt::BinLoudness(&levels[32 * b], &bins.re[64 * b], &bins.im[64 * b], 32, 0);
    benchmark::DoNotOptimize(levels);
    benchmark::ClobberMemory();
  }
  ReportPerItem(state, kBlocks);
}
BENCHMARK(BM_BinLoudness32);

// kBlocks / kChannels blocks of stereo: kBlocks analyses per iteration.
void BM_Block64(benchmark::State& state) {
  // 512 frames of two interleaved channels, 1024 samples in all, the same signal that
  // RunBlockBatch uses, so the scalar and batched times compare directly.
  const std::vector<int16_t> samples = MakeSignal(64 * kBlocks / kChannels, kChannels);
  int32_t sums[32] = {};
  for (auto _ : state) {
    zt::AccumulateBlockLevelsScalar(samples.data(), kChannels, kBlocks / kChannels, sums);
    benchmark::DoNotOptimize(sums);
    benchmark::ClobberMemory();
  }
  ReportPerItem(state, kBlocks);
}
BENCHMARK(BM_Block64);

void RunBlockBatch(benchmark::State& state, SimdPath path) {
  if (!zt::SimdPathSupported(path)) {
    state.SkipWithError("this CPU lacks the path");
    return;
  }
  state.SetLabel(PathName(path));
  const std::vector<int16_t> samples = MakeSignal(64 * kBlocks / kChannels, kChannels);
  int32_t sums[32] = {};
  for (auto _ : state) {
    // The third argument counts blocks, not analyses: 8 blocks of 2 channels make the 16 items
    // reported below.
    zt::AccumulateBlockLevels(samples.data(), kChannels, kBlocks / kChannels, sums, path);
    benchmark::DoNotOptimize(sums);
    benchmark::ClobberMemory();
  }
  ReportPerItem(state, kBlocks);
}

void BM_Block64_batch(benchmark::State& state) { RunBlockBatch(state, zt::BestSimdPath()); }
BENCHMARK(BM_Block64_batch);
void BM_Block64_batch_sse2(benchmark::State& state) { RunBlockBatch(state, SimdPath::SSE2); }
BENCHMARK(BM_Block64_batch_sse2);
void BM_Block64_batch_avx2(benchmark::State& state) { RunBlockBatch(state, SimdPath::AVX2); }
BENCHMARK(BM_Block64_batch_avx2);
void BM_Block64_batch_avx512(benchmark::State& state) { RunBlockBatch(state, SimdPath::AVX512); }
BENCHMARK(BM_Block64_batch_avx512);

}  // namespace
