#include "zthost/input/demo_signal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zthost/input/audio_source.h"
#include "hosting/sample_convert.h"

namespace zthost {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = kDemoSampleRate;

// Where each part lies, in seconds. The gaps of silence let the bars fall.
constexpr double kSweepStart = 0.0, kSweepEnd = 3.0;
constexpr double kChordsStart = 3.4, kChordSeconds = 1.0;
constexpr int kChordCount = 3;
constexpr double kNoiseStart = 6.8, kBurstEvery = 0.3, kBurstSeconds = 0.15;
constexpr int kBurstCount = 6;

struct StereoBuffer {
  std::vector<double> left, right;
  explicit StereoBuffer(size_t frames) : left(frames), right(frames) {}
};

size_t FrameAt(double seconds) { return static_cast<size_t>(seconds * kRate); }

// Exponential sweep: the frequency rises by the same ratio every second, so
// every band of the display gets its share of the time.
void AddSweep(StereoBuffer& out) {
  const double f0 = 30.0, f1 = 20000.0;  // Hz
  const double duration = kSweepEnd - kSweepStart;
  const double k = std::log(f1 / f0) / duration;
  for (size_t i = FrameAt(kSweepStart); i < FrameAt(kSweepEnd); ++i) {
    const double t = static_cast<double>(i - FrameAt(kSweepStart)) / kRate;
    const double phase = 2 * kPi * f0 * (std::exp(k * t) - 1) / k;
    const double fade = std::min({1.0, t / 0.02, (duration - t) / 0.02});
    out.left[i] += 0.6 * fade * std::sin(phase);
    out.right[i] += 0.5 * fade * std::sin(phase + 0.3);
  }
}

// A sawtooth without the aliasing of the naive ramp (polyBLEP): its
// harmonics fall by 6 dB per octave and light every bar of a chord.
double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

// Two chords of pure tones, then one of sawtooths. The pure tones sit on the
// centres of the analyzer's 64-point bins (multiples of 44100 / 64 Hz), so
// each lights its own bar and leaves its neighbours dark; the sawtooths light
// them all.
void AddChords(StereoBuffer& out) {
  constexpr double kBinHz = kRate / 64;
  static const int toneBins[2][3] = {{4, 10, 18}, {6, 14, 24}};     // bars 2, 5, 9 and 3, 7, 12
  static const double sawHz[4] = {110.00, 277.18, 329.63, 440.00};  // A major
  for (int c = 0; c < kChordCount; ++c) {
    const size_t start = FrameAt(kChordsStart + c * kChordSeconds);
    const size_t frames = FrameAt(kChordSeconds);
    const bool saw = c == kChordCount - 1;
    const int voices = saw ? 4 : 3;
    for (int v = 0; v < voices; ++v) {
      const double dt = (saw ? sawHz[v] : toneBins[c][v] * kBinHz) / kRate;
      const double pan = 0.25 + 0.5 * v / (voices - 1);  // voices spread left to right
      double phase = 0;
      for (size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double envelope = std::min(1.0, t / 0.01) * (0.55 + 0.45 * std::exp(-t * 4)) *
                                std::min(1.0, (kChordSeconds - t) / 0.05);
        const double wave = saw ? 2 * phase - 1 - PolyBlep(phase, dt) : std::sin(2 * kPi * phase);
        const double value = (saw ? 0.2 : 0.25) * envelope * wave;
        out.left[start + n] += value * (1 - pan) * 2;
        out.right[start + n] += value * pan * 2;
        phase += dt;
        if (phase >= 1) phase -= 1;
      }
    }
  }
}

// Bursts of white and of low-passed noise by turns, each dying away.
void AddNoiseBursts(StereoBuffer& out) {
  uint32_t state = 0x2545F491u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;  // the Numerical Recipes LCG
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2 - 1;
  };
  for (int b = 0; b < kBurstCount; ++b) {
    const size_t start = FrameAt(kNoiseStart + b * kBurstEvery);
    const bool lowPassed = (b & 1) != 0;
    double lowLeft = 0, lowRight = 0;
    for (size_t n = 0; n < FrameAt(kBurstSeconds); ++n) {
      const double t = static_cast<double>(n) / kRate;
      const double envelope = std::min(1.0, t / 0.003) * std::exp(-t * 12);
      double l = next(), r = next();
      if (lowPassed) {
        lowLeft += 0.08 * (l - lowLeft);
        lowRight += 0.08 * (r - lowRight);
        l = lowLeft * 3;
        r = lowRight * 3;
      }
      out.left[start + n] += 0.7 * envelope * l;
      out.right[start + n] += 0.7 * envelope * r;
    }
  }
}

class DemoSource final : public AudioSource {
 public:
  DemoSource()
      : AudioSource("demo", kDemoChannels, kDemoSampleRate,
                    static_cast<int64_t>(kDemoSeconds * kDemoSampleRate)),
        samples(MakeDemoSignal()) {}

  size_t ReadFrames(int16_t* out, size_t frameCount) override {
    const size_t left = (samples.size() - position) / kDemoChannels;
    const size_t frames = std::min(frameCount, left);
    std::memcpy(out, samples.data() + position, frames * kDemoChannels * sizeof(int16_t));
    position += frames * kDemoChannels;
    return frames;
  }

 private:
  std::vector<int16_t> samples;
  size_t position = 0;
};

}  // namespace

std::vector<int16_t> MakeDemoSignal() {
  StereoBuffer mix(FrameAt(kDemoSeconds));
  AddSweep(mix);
  AddChords(mix);
  AddNoiseBursts(mix);
  std::vector<int16_t> out(mix.left.size() * kDemoChannels);
  for (size_t i = 0; i < mix.left.size(); ++i) {
    out[2 * i] = hosting::FloatToSample(mix.left[i]);
    out[2 * i + 1] = hosting::FloatToSample(mix.right[i]);
  }
  return out;
}

std::unique_ptr<AudioSource> OpenDemoSignal() { return std::make_unique<DemoSource>(); }

}  // namespace zthost
