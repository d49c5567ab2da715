// The analyzer's frame path as a host drives it: the accumulation of one
// update of 44.1 kHz stereo at 20 updates per second (8820 bytes), whole Draw
// calls on the native pixel surfaces, and whole frames with the batched and
// the one-analysis-at-a-time accumulation side by side. Time is per update
// (one iteration = one frame). Draw cases also report allocs_per_frame, the
// global operator new calls per frame, which must stay 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analyzer/graph_analyzer.h"
#include "qvgu3260/frame_surface.h"
#include "tests/support/alloc_hooks.h"

namespace {

constexpr int32_t kSampleRate = 44100;  // Hz
constexpr int32_t kChannels = 2;
constexpr int32_t kBytesPerUpdate = 2 * kSampleRate * kChannels / 20;  // 8820 at 20 updates/s
constexpr int32_t kSamplesPerUpdate = kBytesPerUpdate / 2;
constexpr int kUpdates = 200;  // ten seconds of input, played round and round

// Music-like stereo: a bass line and a chord of decaying notes with
// harmonics that change every quarter second, a little noise, peaks near
// full scale. Fixed seed.
std::vector<int16_t> MusicLike(int updates) {
  const double pi = std::acos(-1.0);
  const size_t frames = static_cast<size_t>(updates) * kSamplesPerUpdate / kChannels;
  std::vector<int16_t> samples(frames * kChannels);
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::uniform_int_distribution<int> note(0, 24);
  double root = 110.0, third = 138.6, fifth = 164.8;
  for (size_t f = 0; f < frames; ++f) {
    const size_t beat = static_cast<size_t>(kSampleRate) / 4;
    if (f % beat == 0) {
      const double semitone = std::pow(2.0, 1.0 / 12.0);
      root = 55.0 * std::pow(semitone, note(rng));
      third = root * std::pow(semitone, 4 + note(rng) % 2) * 2;
      fifth = root * std::pow(semitone, 7) * 4;
    }
    const double t = static_cast<double>(f) / kSampleRate;
    const double decay = std::exp(-3.0 * static_cast<double>(f % beat) / kSampleRate);
    double v = 0.0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2 * pi * root * h * t) / h;
    v = 0.35 * v + decay * (0.3 * std::sin(2 * pi * third * t) + 0.2 * std::sin(2 * pi * fifth * t));
    for (int c = 0; c < kChannels; ++c) {
      const double s = (v + 0.05 * noise(rng)) * (c == 0 ? 20000.0 : 18000.0);
      samples[f * kChannels + c] =
          static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, s))));
    }
  }
  return samples;
}

// Loud broadband input: full-scale noise. Every bar stands near its full
// height, so a frame paints nearly every segment there is.
std::vector<int16_t> Loud(int updates) {
  std::vector<int16_t> samples(static_cast<size_t>(updates) * kSamplesPerUpdate);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> full(-32768, 32767);
  for (int16_t& s : samples) s = static_cast<int16_t>(full(rng));
  return samples;
}

const std::vector<int16_t>& MusicInput() {
  static const std::vector<int16_t> samples = MusicLike(kUpdates);
  return samples;
}

const std::vector<int16_t>& LoudInput() {
  static const std::vector<int16_t> samples = Loud(kUpdates);
  return samples;
}

// An analyzer configured as a host would: 44.1 kHz stereo, the given size.
class Host {
 public:
  Host(int32_t width, int32_t height) {
    if (ZTCreateInstance(&plugin) != S_OK) return;
    analyzer = static_cast<GraphAnalyzer*>(plugin);
    AudioFormat format = {kChannels, 16, kSampleRate, 0};
    plugin->SetAudioFormat(&format);
    plugin->SetSize(width, height);
    surface.Create(width, height);
  }
  ~Host() {
    if (plugin != nullptr) plugin->Release();
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool Ready() const { return plugin != nullptr && surface.Dc() != nullptr; }

  IVisualPlugin* plugin = nullptr;
  GraphAnalyzer* analyzer = nullptr;
  FrameSurface surface;
};

const int16_t* Update(const std::vector<int16_t>& input, int64_t index) {
  return input.data() + (index % kUpdates) * kSamplesPerUpdate;
}

void ReportAllocations(benchmark::State& state) {
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(zt_test::AllocationCount()), benchmark::Counter::kAvgIterations);
}

// ---- The accumulation alone: what one update's samples cost.

template <bool kScalar>
void RunAccumulate(benchmark::State& state, const std::vector<int16_t>& input) {
  Host host(320, 120);
  if (!host.Ready()) return state.SkipWithError("no analyzer");
  int64_t n = 0;
  for (auto _ : state) {
    if (kScalar) {
      host.analyzer->AccumulateSpectrumScalar(kSamplesPerUpdate, Update(input, n++));
    } else {
      host.analyzer->AccumulateSpectrum(kSamplesPerUpdate, Update(input, n++));
    }
    benchmark::DoNotOptimize(host.analyzer->spectrum);
    benchmark::ClobberMemory();
  }
}

void BM_Accumulate_44k_stereo(benchmark::State& state) { RunAccumulate<false>(state, MusicInput()); }
BENCHMARK(BM_Accumulate_44k_stereo);
void BM_Accumulate_44k_stereo_scalar(benchmark::State& state) { RunAccumulate<true>(state, MusicInput()); }
BENCHMARK(BM_Accumulate_44k_stereo_scalar);
// Digital silence: every block is skipped without a transform.
void BM_Accumulate_44k_stereo_silence(benchmark::State& state) {
  RunAccumulate<false>(state, std::vector<int16_t>(static_cast<size_t>(kUpdates) * kSamplesPerUpdate, 0));
}
BENCHMARK(BM_Accumulate_44k_stereo_silence);

// ---- Whole Draw calls with loud input, as the host makes them.

void RunDraw(benchmark::State& state, int32_t width, int32_t height, bool frozen) {
  Host host(width, height);
  if (!host.Ready()) return state.SkipWithError("no analyzer or surface");
  const std::vector<int16_t>& input = LoudInput();
  // Let the spectrum settle at the signal's level first; frozen, it stays.
  for (int i = 0; i < 20; ++i) host.plugin->Draw(host.surface.Dc(), Update(input, i), kBytesPerUpdate);
  if (frozen) host.plugin->Freeze21();
  int64_t n = 0;
  zt_test::ResetAllocationCounts();
  for (auto _ : state) {
    host.plugin->Draw(host.surface.Dc(), Update(input, n++), kBytesPerUpdate);
    benchmark::ClobberMemory();
  }
  ReportAllocations(state);
  state.counters["pixels"] = static_cast<double>(width) * height;
}

void BM_Draw_320x120(benchmark::State& state) { RunDraw(state, 320, 120, false); }
BENCHMARK(BM_Draw_320x120);
void BM_Draw_1920x1080(benchmark::State& state) { RunDraw(state, 1920, 1080, false); }
BENCHMARK(BM_Draw_1920x1080);
// Frozen: the samples are not taken in; the copy and the paint remain.
void BM_Draw_frozen_320x120(benchmark::State& state) { RunDraw(state, 320, 120, true); }
BENCHMARK(BM_Draw_frozen_320x120);

void BM_Draw_size(benchmark::State& state) {
  RunDraw(state, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), false);
}
BENCHMARK(BM_Draw_size)
    ->ArgNames({"w", "h"})
    ->Args({160, 60})
    ->Args({320, 120})
    ->Args({480, 180})
    ->Args({640, 240})
    ->Args({800, 300})
    ->Args({1024, 384})
    ->Args({1280, 480})
    ->Args({1280, 720})
    ->Args({1600, 900})
    ->Args({1920, 1080});

// ---- Whole frames at 320x120 on music-like input: the accumulation of one
// update and the copy and paint of Draw, the same for both but for the form
// of the accumulation. Their ratio is what the batched kernels buy a frame.

template <bool kScalar>
void RunFrame(benchmark::State& state) {
  Host host(320, 120);
  if (!host.Ready()) return state.SkipWithError("no analyzer or surface");
  const std::vector<int16_t>& input = MusicInput();
  int64_t n = 0;
  zt_test::ResetAllocationCounts();
  for (auto _ : state) {
    // Under the lock, as Draw would take the samples in itself.
    host.analyzer->lock->Lock();
    if (kScalar) {
      host.analyzer->AccumulateSpectrumScalar(kSamplesPerUpdate, Update(input, n++));
    } else {
      host.analyzer->AccumulateSpectrum(kSamplesPerUpdate, Update(input, n++));
    }
    host.plugin->Draw(host.surface.Dc(), nullptr, 0);
    host.analyzer->lock->Unlock();
    benchmark::ClobberMemory();
  }
  ReportAllocations(state);
}

void BM_Frame_scalar(benchmark::State& state) { RunFrame<true>(state); }
BENCHMARK(BM_Frame_scalar);
void BM_Frame_batched(benchmark::State& state) { RunFrame<false>(state); }
BENCHMARK(BM_Frame_batched);

}  // namespace
