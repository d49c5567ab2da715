// The frame path's fast forms against their plain ones: the batched spectrum
// accumulation against the one-analysis-at-a-time form it replaces, and the
// graphics library's row fill against per-pixel painting. The plain forms are
// the references: expected values are what they give, or for silence the
// averaging rule itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "qvgu3260/frame_surface.h"
#include "tests/analyzer/analyzer_fixture.h"

namespace {

constexpr int32_t kBins = GraphAnalyzer::kSpectrumSize;
constexpr double kPi = 3.14159265358979323846;

enum class Kind {
  Noise,
  QuietNoise,
  BinSine,
  OffBinSine,
  Square,
  SilenceRuns,
  Music,
  Extremes,
  OneChannelSilent
};

int16_t Clamp16(double v) {
  if (v > 32767.0) return 32767;
  if (v < -32768.0) return -32768;
  return static_cast<int16_t>(v);
}

// frames x channels interleaved samples of one kind; each channel differs.
std::vector<int16_t> Signal(Kind kind, size_t frames, int channels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> s(frames * channels);
  // Silence runs: stretches of zero frames of random length (some shorter,
  // some longer than a block, not aligned to blocks) between noise.
  std::vector<bool> silent(frames, false);
  if (kind == Kind::SilenceRuns) {
    for (size_t f = 0; f < frames;) {
      const size_t run = 1 + rng() % 300;
      const bool quiet = rng() % 2 == 0;
      for (size_t j = f; j < f + run && j < frames; ++j) silent[j] = quiet;
      f += run;
    }
  }
  for (size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f);
      int16_t v = 0;
      switch (kind) {
        case Kind::Noise:
          v = static_cast<int16_t>(rng() >> 16);
          break;
        case Kind::QuietNoise:  // a few LSBs: levels near silence, many equal powers
          v = static_cast<int16_t>(static_cast<int32_t>(rng() % 7) - 3);
          break;
        case Kind::BinSine:  // a full-scale sine at the centre of bin 1 + c % 31
          v = Clamp16(32767.0 * std::sin(2 * kPi * (1 + c % 31) * t / 64));
          break;
        case Kind::OffBinSine:
          v = Clamp16((8000.0 + 700 * c) * std::sin(2 * kPi * (3.37 + 1.9 * c) * t / 64 + c));
          break;
        case Kind::Square: {  // full scale, period 2 + c frames
          const int period = 2 + c % 13;
          v = (f % period) < static_cast<size_t>(period) / 2 ? 32767 : -32768;
          break;
        }
        case Kind::SilenceRuns:
          v = silent[f] ? 0 : static_cast<int16_t>(rng() >> 16);
          break;
        case Kind::Music: {  // harmonics of a moving root, a decaying note, a little noise
          const double root = 2.0 + (f / 1000) % 7;
          double m = 0;
          for (int h = 1; h <= 5; ++h) m += std::sin(2 * kPi * root * h * t / 64 + c) / h;
          m = 0.4 * m +
              0.3 * std::exp(-static_cast<double>(f % 1000) / 300) * std::sin(2 * kPi * 9.5 * t / 64);
          v = Clamp16(m * 30000.0 + static_cast<int32_t>(rng() % 601) - 300);
          break;
        }
        case Kind::Extremes: {  // only -32768, 32767, 0 and 1: the widest products
          static const int16_t values[4] = {-32768, 32767, 0, 1};
          v = values[rng() % 4];
          break;
        }
        case Kind::OneChannelSilent:  // every other channel silent, the rest loud
          v = c % 2 == 1 ? 0 : static_cast<int16_t>(rng() >> 16);
          break;
      }
      s[f * channels + c] = v;
    }
  }
  return s;
}

class BatchedSpectrumTest : public AnalyzerTest {
 protected:
  void SetUp() override {
    AnalyzerTest::SetUp();
    ASSERT_EQ(ZTCreateInstance(&referencePlugin), S_OK);
    reference = static_cast<GraphAnalyzer*>(referencePlugin);
  }
  void TearDown() override {
    if (referencePlugin != nullptr) {
      EXPECT_EQ(referencePlugin->Release(), 0);
    }
    AnalyzerTest::TearDown();
  }
  void SetBothChannels(uint16_t channels) {
    SetChannels(channels);
    AudioFormat format = {channels, 16, 44100, 0};
    ASSERT_EQ(referencePlugin->SetAudioFormat(&format), S_OK);
  }
  void SetBothSpectra(std::mt19937& rng) {
    for (int32_t k = 0; k < kBins; ++k)
      analyzer->spectrum[k] = reference->spectrum[k] = -static_cast<int32_t>(rng() % 101);
  }
  std::vector<int32_t> Batched() const { return {analyzer->spectrum, analyzer->spectrum + kBins}; }
  std::vector<int32_t> Scalar() const { return {reference->spectrum, reference->spectrum + kBins}; }

  IVisualPlugin* referencePlugin = nullptr;
  GraphAnalyzer* reference = nullptr;  // takes the samples one analysis at a time
};

// Every signal kind, channel count and call size: a run of calls walking
// through the signal from a random starting spectrum, compared after each call.
TEST_F(BatchedSpectrumTest, MatchesTheScalarFormCallForCall) {
  static const struct {
    const char* name;
    Kind kind;
  } kinds[] = {
      {"noise", Kind::Noise},
      {"quiet noise", Kind::QuietNoise},
      {"full-scale sines at bin centres", Kind::BinSine},
      {"sines between bins", Kind::OffBinSine},
      {"full-scale square waves", Kind::Square},
      {"silence runs in noise", Kind::SilenceRuns},
      {"music-like", Kind::Music},
      {"extreme sample values", Kind::Extremes},
      {"every other channel silent", Kind::OneChannelSilent},
  };
  static const int channelCounts[] = {1, 2, 3, 6, 8, 255};
  std::mt19937 rng(31337);
  for (const auto& k : kinds) {
    for (const int channels : channelCounts) {
      SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(channels) + " channels");
      SetBothChannels(static_cast<uint16_t>(channels));
      SetBothSpectra(rng);
      const int32_t block = 64 * channels;
      // Around one and two blocks (the last complete block is never taken),
      // an odd count that splits a frame, more blocks than one vector pass
      // holds, an update of 44.1 kHz stereo at 20 per second, and a random one.
      const int32_t sizes[] = {1,
                               block - 1,
                               block,
                               block + 1,
                               2 * block,
                               2 * block + 1,
                               4410,
                               9 * block + 5,
                               17 * block + 1,
                               static_cast<int32_t>(1 + rng() % (12 * block))};
      size_t total = 0;
      for (const int32_t n : sizes) total += static_cast<size_t>(n);
      const std::vector<int16_t> samples =
          Signal(k.kind, total / channels + 1, channels, static_cast<uint32_t>(rng()));
      size_t at = 0;
      for (const int32_t n : sizes) {
        SCOPED_TRACE("call of " + std::to_string(n) + " samples");
        analyzer->AccumulateSpectrum(n, samples.data() + at);
        reference->AccumulateSpectrumScalar(n, samples.data() + at);
        ASSERT_EQ(Batched(), Scalar());
        at += static_cast<size_t>(n);
      }
    }
  }
}

// What Draw hands over goes the batched way and ends as the scalar form's.
TEST_F(BatchedSpectrumTest, DrawAccumulatesAsTheScalarForm) {
  SetBothChannels(2);
  const std::vector<int16_t> samples = Signal(Kind::Music, 20 * 2205, 2, 5);
  for (int update = 0; update < 20; ++update) {
    SCOPED_TRACE(update);
    const int16_t* at = samples.data() + update * 4410;
    plugin->Draw(nullptr, at, 8820);
    reference->AccumulateSpectrumScalar(4410, at);
    ASSERT_EQ(Batched(), Scalar());
  }
}

// Digital silence costs no transform but still counts: -84 dB per analysis.
TEST_F(BatchedSpectrumTest, SilentBlocksCountAsMinus84) {
  static const int channelCounts[] = {1, 2, 3, 8, 255};
  for (const int channels : channelCounts) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    SetBothChannels(static_cast<uint16_t>(channels));
    FillSpectrum(-10);
    const int32_t count = 64 * channels * 12 + 1;  // 12 blocks
    const std::vector<int16_t> silence(static_cast<size_t>(count), 0);
    analyzer->AccumulateSpectrum(count, silence.data());
    const int32_t expected = (-10 - 84 * 12 * channels) / (1 + 12 * channels);
    EXPECT_EQ(Batched(), std::vector<int32_t>(kBins, expected));
  }
}

// Both forms ignore what they cannot analyse, alike.
TEST_F(BatchedSpectrumTest, BothIgnoreWhatTheyCannotAnalyse) {
  const std::vector<int16_t> loud(4096, 32767);
  static const struct {
    const char* name;
    int channels;
    int32_t sampleCount;
    bool nullSamples;
  } cases[] = {
      {"null samples", 2, 4096, true},
      {"negative count", 2, -4096, false},
      {"most negative count", 1, INT32_MIN, false},
      {"zero count", 1, 0, false},
      {"no channels", 0, 4096, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetBothChannels(static_cast<uint16_t>(c.channels));
    FillSpectrum(-37);
    for (int32_t k = 0; k < kBins; ++k) reference->spectrum[k] = -37;
    analyzer->AccumulateSpectrum(c.sampleCount, c.nullSamples ? nullptr : loud.data());
    reference->AccumulateSpectrumScalar(c.sampleCount, c.nullSamples ? nullptr : loud.data());
    EXPECT_EQ(Batched(), std::vector<int32_t>(kBins, -37));
    EXPECT_EQ(Scalar(), std::vector<int32_t>(kBins, -37));
  }
}

// ---- The row fill.

struct Rgb {
  uint8_t r, g, b;
};

// Fills the whole surface with `under`, then `rect` with `over`, and compares
// every pixel with what the painting rule gives.
void ExpectFill(FrameSurface& surface, const CQVxRect& rect, Rgb under, Rgb over) {
  CQVColor underColour(under.r, under.g, under.b), overColour(over.r, over.g, over.b);
  CQVBrush underBrush(underColour, kQVSolidBrushStyle), overBrush(overColour, kQVSolidBrushStyle);
  CQVDC dc(surface.Dc());
  dc.FillRectangle({0, 0, surface.Width(), surface.Height()}, underBrush);
  dc.FillRectangle(rect, overBrush);
  // One byte past the end shows a write beyond the frame.
  std::vector<uint8_t> pixels(surface.RgbSize() + 1, 0xA5);
  surface.ReadRgb(pixels.data());
  EXPECT_EQ(pixels.back(), 0xA5);
  size_t wrong = 0;
  for (int32_t y = 0; y < surface.Height(); ++y) {
    for (int32_t x = 0; x < surface.Width(); ++x) {
      const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
      const Rgb want = inside ? over : under;
      const uint8_t* p = &pixels[(static_cast<size_t>(y) * surface.Width() + x) * 3];
      wrong += p[0] != want.r || p[1] != want.g || p[2] != want.b;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Rows of every length up to past three 16-pixel chunks at every phase,
// grey and coloured (the two ways a row is filled), single rows as the bars
// paint them and blocks of rows as the background is.
TEST(RowFill, PaintsExactlyTheRectangleInEveryColourAndLength) {
  static const struct {
    const char* name;
    Rgb under, over;
  } colours[] = {
      {"coloured on coloured", {0x55, 0x66, 0x77}, {10, 200, 30}},
      {"grey on coloured", {0x55, 0x66, 0x77}, {77, 77, 77}},
      {"black on white", {255, 255, 255}, {0, 0, 0}},
      {"two equal components", {1, 2, 3}, {5, 5, 9}},
      {"equal outer components", {9, 8, 7}, {200, 1, 200}},
  };
  FrameSurface surface;
  ASSERT_TRUE(surface.Create(61, 5));
  for (const auto& c : colours) {
    SCOPED_TRACE(c.name);
    for (int32_t left = 0; left < 3; ++left) {
      for (int32_t width = 1; left + width <= 61; ++width) {
        SCOPED_TRACE("row from " + std::to_string(left) + ", " + std::to_string(width) + " wide");
        ExpectFill(surface, {left, 2, left + width, 3}, c.under, c.over);
      }
    }
    ExpectFill(surface, {0, 1, 61, 4}, c.under, c.over);    // whole rows
    ExpectFill(surface, {7, 0, 60, 5}, c.under, c.over);    // a block of part rows
    ExpectFill(surface, {-9, -3, 70, 2}, c.under, c.over);  // clipped on three sides
  }
}

}  // namespace
