// Whole frames on real surfaces, through the graphics library: natively our
// pixel surfaces, on Windows GDI memory DCs. Each frame is compared pixel for
// pixel with one painted here from the drawing rules, per pixel rather than
// per rectangle, and its hash is pinned so that both builds are held to the
// same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qvgu3260/frame_surface.h"
#include "tests/analyzer/analyzer_fixture.h"
#include "tests/support/alloc_hooks.h"

namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

struct Rgb {
  uint8_t r, g, b;
};

// The frame the drawing rules describe, on a surface of surfaceWidth x
// surfaceHeight that held `outside` before: black over the drawing area
// (width x height), and on it the bar pixels. A pixel of bar i lies in the
// columns [x0 + i(w + 2), x0 + i(w + 2) + w) and is lit on the row y when
// d = height - 2 - y is a multiple of 3 with d >= 0 and the bar's height
// h = (level + 100) * height / 100 exceeds d + 1; its colour is that of zone
// min(2, d / zoneHeight) (d = 3k for segment k).
std::vector<uint8_t> ReferenceFrame(int32_t surfaceWidth, int32_t surfaceHeight, Rgb outside, int32_t width,
                                    int32_t height, int32_t zoneHeight, const int32_t* levels,
                                    const Rgb* zones) {
  std::vector<uint8_t> frame(static_cast<size_t>(surfaceWidth) * surfaceHeight * 3);
  const int32_t w = (width - 34) / 16;
  const int32_t x0 = (width - 16 * w - 34) / 2 + 2;
  for (int32_t y = 0; y < surfaceHeight; ++y) {
    for (int32_t x = 0; x < surfaceWidth; ++x) {
      Rgb pixel = outside;
      if (x < width && y < height) pixel = {0, 0, 0};
      for (int bar = 0; bar < 16; ++bar) {
        const int32_t left = x0 + bar * (w + 2);
        const int32_t d = height - 2 - y;
        if (x < left || x >= left + w || d < 0 || d % 3 != 0) continue;
        const int32_t h = (levels[bar] + 100) * height / 100;
        if (h <= d + 1) continue;
        const int32_t zone = std::min(2, d / zoneHeight);
        pixel = zones[zone];
      }
      uint8_t* out = &frame[(static_cast<size_t>(y) * surfaceWidth + x) * 3];
      out[0] = pixel.r;
      out[1] = pixel.g;
      out[2] = pixel.b;
    }
  }
  return frame;
}

std::vector<int16_t> TestSignal(size_t frames, int channels) {
  const double pi = 3.14159265358979323846;
  std::vector<int16_t> samples(frames * channels);
  uint32_t seed = 2024;
  for (size_t j = 0; j < frames; ++j) {
    for (int c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double tone =
          20000 * std::sin(2 * pi * (3 + 5 * c) * j / 64) + 6000 * std::sin(2 * pi * 11 * j / 64);
      samples[j * channels + c] =
          static_cast<int16_t>(tone) + static_cast<int16_t>((seed >> 16) % 2001) - 1000;
    }
  }
  return samples;
}

class FrameTest : public AnalyzerTest {
 protected:
  // Paints the whole surface in the colour that marks pixels Draw must not
  // touch.
  void PaintOutside() {
    CQVColor grey(40, 50, 60);
    CQVBrush brush(grey, 8);
    CQVDC dc(surface.Dc());
    dc.FillRectangle({0, 0, surface.Width(), surface.Height()}, brush);
  }
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> pixels(surface.RgbSize());
    surface.ReadRgb(pixels.data());
    return pixels;
  }

  FrameSurface surface;
};

TEST_F(FrameTest, FramesMatchTheDrawingRules) {
  static const Rgb kGreen = {0, 255, 0};
  static const uint32_t kColours[3] = {0x2040FF, 0x10C0F0, 0xFF8000};  // top, middle, bottom
  static const struct {
    const char* name;
    int32_t surfaceWidth, surfaceHeight;
    int32_t width, height;
    bool extentOnly;  // SetExtent alone: zone height stays 1
    bool colours;     // SetColors(kColours), else the green of construction
    int channels;     // > 0: the levels come from audio, else a ramp
    // FNV-1a (64-bit) of the RGB24 frame, taken from the native run once its
    // pixels matched the reference; the Windows build must give the same.
    uint64_t pinnedHash;
  } cases[] = {
      {"ramp, 200 x 90 in 210 x 100", 210, 100, 200, 90, false, true, 0, 0x16fda46c3a8d5fe1ull},
      {"ramp, odd slack, 205 x 100", 205, 100, 205, 100, false, false, 0, 0xaa0cb125489508f5ull},
      {"ramp, zone height 1", 120, 70, 100, 60, true, true, 0, 0x06433a01ca67d859ull},
      {"ramp, below 34 pixels", 40, 64, 20, 60, false, true, 0, 0x9e43f9a146262e25ull},
      {"ramp, 2 rows: zone height 0", 60, 4, 50, 2, false, true, 0, 0xd506b5640bc8b400ull},
      {"stereo audio, 160 x 120", 160, 120, 160, 120, false, true, 2, 0x213f9636447e1505ull},
      {"mono audio, 333 x 77", 340, 80, 333, 77, false, true, 1, 0xc54a69b760d738abull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(surface.Create(c.surfaceWidth, c.surfaceHeight));
    PaintOutside();
    // A fresh object for each frame: green zones, zone height 1.
    ASSERT_EQ(plugin->Release(), 0);
    ASSERT_EQ(ZTCreateInstance(&plugin), S_OK);
    analyzer = static_cast<GraphAnalyzer*>(plugin);
    if (c.extentOnly) {
      plugin->SetExtent(0, c.width, c.height);
    } else {
      plugin->SetSize(c.width, c.height);
    }
    Rgb zones[3] = {kGreen, kGreen, kGreen};
    if (c.colours) {
      plugin->SetColors(kColours);
      for (int zone = 0; zone < 3; ++zone) {
        const uint32_t v = kColours[2 - zone];
        zones[zone] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8),
                       static_cast<uint8_t>(v >> 16)};
      }
    }
    if (c.channels > 0) {
      SetChannels(static_cast<uint16_t>(c.channels));
      const std::vector<int16_t> samples = TestSignal(1024, c.channels);
      for (int frame = 0; frame < 4; ++frame) {
        plugin->Draw(surface.Dc(), samples.data(), static_cast<int32_t>(samples.size() * 2));
      }
    } else {
      for (int bar = 0; bar < 16; ++bar) analyzer->spectrum[2 * bar] = -90 + bar * 6;
      plugin->Draw(surface.Dc(), nullptr, 0);
    }
    // A zone height of 0 colours as 1 does: the bottom segment in zone 0,
    // all above in zone 2.
    const int32_t zoneHeight = c.extentOnly || c.height / 3 == 0 ? 1 : c.height / 3;
    const std::vector<uint8_t> expected =
        ReferenceFrame(c.surfaceWidth, c.surfaceHeight, {40, 50, 60}, c.width, c.height, zoneHeight,
                       analyzer->barLevels, zones);
    const std::vector<uint8_t> actual = Pixels();
    ASSERT_EQ(actual.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < actual.size(); ++i) differing += actual[i] != expected[i];
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(Fnv1a(actual), Fnv1a(expected));
    EXPECT_EQ(Fnv1a(actual), c.pinnedHash) << std::hex << "0x" << Fnv1a(actual);
  }
}

// The drawing path allocates nothing: the module's own allocations are
// counted around whole frames, with the accumulation running.
TEST_F(FrameTest, DrawAllocatesNothing) {
  ASSERT_TRUE(surface.Create(200, 90));
  SetChannels(2);
  plugin->SetSize(200, 90);
  const std::vector<int16_t> samples = TestSignal(2048, 2);
  zt_test::ResetAllocationCounts();
  for (int frame = 0; frame < 5; ++frame) {
    plugin->Draw(surface.Dc(), samples.data(), static_cast<int32_t>(samples.size() * 2));
  }
  plugin->Freeze21();
  plugin->Draw(surface.Dc(), samples.data(), static_cast<int32_t>(samples.size() * 2));
  plugin->Draw(nullptr, nullptr, 0);
  const long allocations = zt_test::AllocationCount();
  const long frees = zt_test::FreeCount();
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(frees, 0);
}

// No operation allocates after construction.
TEST_F(FrameTest, ConfigurationAllocatesNothing) {
  const AudioFormat format = {2, 16, 44100, 0};
  const uint32_t colours[3] = {1, 2, 3};
  int32_t value = 0;
  uint32_t option = 0;
  void* other = nullptr;
  zt_test::ResetAllocationCounts();
  plugin->SetAudioFormat(&format);
  plugin->SetSize(300, 100);
  plugin->SetExtent(0, 310, 110);
  plugin->SetColors(colours);
  plugin->SetUpdateRate(3, 0, 10);
  plugin->GetUpdatePeriod(&value);
  plugin->GetBytesPerUpdate(&value);
  plugin->SetOptionValue(9);
  plugin->GetOptionValue(&option);
  plugin->QueryInterface(&IID_IVisualPlugin, &other);
  plugin->Release();
  plugin->ResetAndFreeze();
  plugin->Unfreeze();
  plugin->ResetLevels();
  const long allocations = zt_test::AllocationCount();
  EXPECT_EQ(allocations, 0);
}

}  // namespace
