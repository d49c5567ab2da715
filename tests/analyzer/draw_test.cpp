// What Draw asks of the graphics library, fill by fill, through the recording
// stand-in: the background, then the bars left to right, each bottom-up.
// Expected coordinates are the layout formulas worked by hand for each row:
// bar width w = (W - 34) / 16, first left edge x0 = (W - 16w - 34) / 2 + 2,
// bar i at x0 + i(w + 2); segment k of a bar covers the row B - 2 - 3k, in
// zone 3k / zoneHeight held to 0..2; a bar of level L is (L + 100)H / 100 high
// and has (h + 1) / 3 segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include "tests/analyzer/analyzer_fixture.h"
#include "tests/analyzer/recording_qvgu.h"

namespace {

class DrawTest : public AnalyzerTest {
 protected:
  void SetUp() override {
    AnalyzerTest::SetUp();
    recorder.reset(new FillRecorder());
    static const uint32_t colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};  // top red, middle green, bottom blue
    plugin->SetColors(colors);
  }

  void SetBarLevel(int bar, int32_t level) { analyzer->spectrum[2 * bar] = level; }
  void SetAllBars(int32_t level) {
    for (int i = 0; i < 16; ++i) SetBarLevel(i, level);
  }
  void DrawFrame(const int16_t* samples = nullptr, int32_t byteCount = 0) {
    recorder->Reset();
    EXPECT_EQ(plugin->Draw(recorder->Dc(), samples, byteCount), S_OK);
    EXPECT_EQ(recorder->dcConstructed, 1);
    EXPECT_EQ(recorder->dcDestroyed, 1);
    ASSERT_GE(recorder->count, 1u);
    const RecordedFill& background = recorder->fills[0];
    EXPECT_EQ(background.brush, &analyzer->backgroundBrush);
    EXPECT_EQ(background.rect.left, analyzer->bounds.left);
    EXPECT_EQ(background.rect.top, analyzer->bounds.top);
    EXPECT_EQ(background.rect.right, analyzer->bounds.right);
    EXPECT_EQ(background.rect.bottom, analyzer->bounds.bottom);
    EXPECT_EQ(background.style, 8);
    EXPECT_EQ(background.red + background.green + background.blue, 0);
  }
  // Segment k of bar `bar` when every bar has `perBar` segments.
  const RecordedFill& Segment(int bar, size_t perBar, size_t k) const {
    return recorder->fills[1 + bar * perBar + k];
  }
  int ZoneOf(const RecordedFill& fill) const {
    for (int zone = 0; zone < 3; ++zone)
      if (fill.brush == &analyzer->zoneBrushes[zone]) return zone;
    return -1;
  }

  std::unique_ptr<FillRecorder> recorder;
};

TEST_F(DrawTest, LaysOutTheBarsAcrossTheWidth) {
  static const struct {
    const char* name;
    int32_t width;
    int32_t barWidth, x0;
  } cases[] = {
      {"200: 5 pixels either side", 200, 10, 5},
      {"205: odd slack goes right", 205, 10, 7},
      {"100", 100, 4, 3},
      {"34: bars of no width", 34, 0, 2},
      {"33", 33, 0, 2},
      {"20", 20, 0, -5},
      {"0", 0, -2, 1},
      {"-10", -10, -2, -4},
      {"INT_MAX", INT_MAX, 134217725, 8},
  };
  SetAllBars(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin->SetSize(c.width, 90);
    DrawFrame();
    ASSERT_EQ(recorder->total, 1u + 16 * 30);
    for (int bar = 0; bar < 16; ++bar) {
      SCOPED_TRACE(bar);
      const int32_t left = c.x0 + bar * (c.barWidth + 2);
      for (size_t k = 0; k < 30; ++k) {
        EXPECT_EQ(Segment(bar, 30, k).rect.left, left);
        EXPECT_EQ(Segment(bar, 30, k).rect.right, left + c.barWidth);
      }
    }
  }
  // 200 wide: the last bar ends at 195.
  plugin->SetSize(200, 90);
  DrawFrame();
  EXPECT_EQ(Segment(15, 30, 0).rect.left, 185);
  EXPECT_EQ(Segment(15, 30, 0).rect.right, 195);
}

// The right edge of the last bar, -2013265919 + -134217730, is below INT_MIN:
// it is held there, and the rectangle stays inverted.
TEST_F(DrawTest, MostNegativeWidthKeepsEveryBarInverted) {
  SetAllBars(0);
  plugin->SetSize(INT_MIN, 90);
  DrawFrame();
  ASSERT_EQ(recorder->total, 1u + 16 * 30);
  const int32_t x0 = 1, barWidth = -134217730;
  for (int bar = 0; bar < 16; ++bar) {
    SCOPED_TRACE(bar);
    const RecordedFill& fill = Segment(bar, 30, 0);
    EXPECT_EQ(fill.rect.left, x0 + bar * (barWidth + 2));
    const int64_t right = static_cast<int64_t>(fill.rect.left) + barWidth;
    EXPECT_EQ(fill.rect.right, right < INT_MIN ? INT_MIN : right);
    EXPECT_LT(fill.rect.right, fill.rect.left);
  }
}

TEST_F(DrawTest, SegmentsRiseFromTheBottomThreePixelsApart) {
  static const struct {
    int32_t level;
    size_t segments;  // (h + 1) / 3, h = (level + 100) * 100 / 100
  } bars[16] = {{-100, 0}, {-84, 5}, {0, 33},   {-99, 0},  {-98, 1},  {-50, 17}, {-1, 33}, {-97, 1},
                {-96, 1},  {-95, 2}, {-10, 30}, {-30, 23}, {-60, 13}, {-90, 3},  {-2, 33}, {-3, 32}};
  plugin->SetSize(200, 100);
  for (int i = 0; i < 16; ++i) SetBarLevel(i, bars[i].level);
  // Odd bins are never shown.
  for (int k = 1; k < 32; k += 2) analyzer->spectrum[k] = 0;
  DrawFrame();
  size_t next = 1;
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(analyzer->barLevels[i], bars[i].level);
    for (size_t k = 0; k < bars[i].segments; ++k, ++next) {
      ASSERT_LT(next, recorder->count);
      const RecordedFill& fill = recorder->fills[next];
      EXPECT_EQ(fill.rect.left, 5 + i * 12);
      EXPECT_EQ(fill.rect.right, 15 + i * 12);
      EXPECT_EQ(fill.rect.top, 98 - 3 * static_cast<int32_t>(k)) << "segment " << k;
      EXPECT_EQ(fill.rect.bottom, 99 - 3 * static_cast<int32_t>(k)) << "segment " << k;
      EXPECT_EQ(fill.style, 8);
    }
  }
  EXPECT_EQ(recorder->total, next);
}

TEST_F(DrawTest, ZonesDependOnTheHeightAboveTheBottom) {
  enum Setup { kSize, kSizeThenExtent, kExtentOnly };
  static const struct {
    const char* name;
    Setup setup;
    int32_t firstHeight, height;  // SetSize(200, firstHeight), then SetExtent to height
    size_t segments;
    int zoneFrom[3];  // first segment of zones 0, 1, 2; -1 for none
  } cases[] = {
      {"zone height 1 (never set)", kExtentOnly, 0, 90, 30, {0, -1, 1}},
      {"thirds of 90", kSize, 90, 90, 30, {0, 10, 20}},
      // A height below 3 gives zone height 0: the bottom segment takes the
      // bottom zone, every one above it the top zone, as with zone height 1.
      {"zone height 0, one segment", kSize, 2, 2, 1, {0, -1, -1}},
      {"zone height 0, then a larger extent", kSizeThenExtent, 2, 90, 30, {0, -1, 1}},
      {"negative zone height: all in the bottom zone", kSizeThenExtent, -7, 90, 30, {0, -1, -1}},
      {"thirds of 100", kSize, 100, 100, 33, {0, 11, 22}},
  };
  SetAllBars(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setup != kExtentOnly) plugin->SetSize(200, c.firstHeight);
    if (c.setup != kSize) plugin->SetExtent(0, 200, c.height);
    DrawFrame();
    ASSERT_EQ(recorder->total, 1 + 16 * c.segments);
    for (int bar = 0; bar < 16; ++bar) {
      for (size_t k = 0; k < c.segments; ++k) {
        int expected = 0;
        for (int zone = 0; zone < 3; ++zone)
          if (c.zoneFrom[zone] >= 0 && k >= static_cast<size_t>(c.zoneFrom[zone])) expected = zone;
        const RecordedFill& fill = Segment(bar, c.segments, k);
        ASSERT_EQ(ZoneOf(fill), expected) << "bar " << bar << " segment " << k;
        static const uint8_t colours[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
        EXPECT_EQ(fill.red, colours[expected][0]);
        EXPECT_EQ(fill.green, colours[expected][1]);
        EXPECT_EQ(fill.blue, colours[expected][2]);
      }
    }
  }
}

TEST_F(DrawTest, EmptyOrNegativeAreasGetTheBackgroundOnly) {
  static const struct {
    const char* name;
    int32_t width, height, level;
  } cases[] = {
      {"all at the floor", 200, 90, -100},       {"negative height", 200, -90, 0}, {"height 1", 200, 1, 0},
      {"most negative height", 200, INT_MIN, 0}, {"nothing set", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin->SetSize(c.width, c.height);
    SetAllBars(c.level);
    DrawFrame();
    EXPECT_EQ(recorder->total, 1u);
  }
}

// Products beyond 32 bits are formed exactly; segments on rows at or past
// 65536, on no device, are left out, the visible ones unchanged.
TEST_F(DrawTest, HugeHeightsDrawOnlyTheRowsADeviceCanHave) {
  static const struct {
    const char* name;
    int32_t height, level;
    size_t perBar;                  // segments with a top row below 65536
    int32_t highestTop, lowestTop;  // on the screen: the last and the first segment
    int zone;
  } cases[] = {
      // h = H: tops B - 2 - 3k = 2147483645 - 3k, the visible ones 65534 down to 2.
      {"full bar of INT_MAX", INT_MAX, 0, 21845, 2, 65534, 2},
      // h = 50 * 2^30 / 100 = 2^29: the bar ends far below row 65536.
      {"half bar of 2^30", 1 << 30, -50, 0, 0, 0, 0},
      // h = 99 * 50000000 / 100 = 49500000, its top at row 500000.
      {"product beyond 32 bits", 50000000, -1, 0, 0, 0, 0},
      // h = H; tops 2^30 - 1 - 3k, the visible ones 65535 down to 0; zone
      // height 357913941, and 3k / 357913941 = 2 that near the top.
      {"full bar of 2^30 + 1", (1 << 30) + 1, 0, 21846, 0, 65535, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin->SetSize(200, c.height);
    SetAllBars(c.level);
    DrawFrame();
    ASSERT_EQ(recorder->total, 1 + 16 * c.perBar);
    // The bars whose fills the recorder kept.
    for (int bar = 0; bar < 16 && c.perBar > 0 && 1 + (bar + 1) * c.perBar <= recorder->count; ++bar) {
      SCOPED_TRACE(bar);
      EXPECT_EQ(Segment(bar, c.perBar, 0).rect.top, c.lowestTop);
      EXPECT_EQ(Segment(bar, c.perBar, c.perBar - 1).rect.top, c.highestTop);
      for (size_t k = 0; k < c.perBar; ++k) {
        const RecordedFill& fill = Segment(bar, c.perBar, k);
        ASSERT_EQ(fill.rect.top, c.lowestTop - 3 * static_cast<int32_t>(k));
        ASSERT_EQ(fill.rect.bottom, fill.rect.top + 1);
        ASSERT_EQ(ZoneOf(fill), c.zone);
      }
    }
  }
}

// Levels outside -100..0 never come from the spectrum; set by hand they still
// give a bounded frame: nothing below the floor, and above the top only the
// rows a device can have.
TEST_F(DrawTest, LevelsBeyondTheScaleStayOnTheDevice) {
  plugin->SetSize(200, 90);
  SetAllBars(INT_MIN);
  DrawFrame();
  EXPECT_EQ(recorder->total, 1u);
  SetAllBars(INT_MAX);
  DrawFrame();
  // Rows 88, 85 ... 1, as for a full bar, and row -2 and above left out.
  ASSERT_EQ(recorder->total, 1u + 16 * 30);
  EXPECT_EQ(Segment(0, 30, 29).rect.top, 1);
}

TEST_F(DrawTest, FrozenFramesStayTheSame) {
  SetChannels(1);
  plugin->SetSize(200, 90);
  std::vector<int16_t> samples(1024);
  uint32_t seed = 1;
  for (int16_t& s : samples) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int16_t>(seed >> 16);
  }
  DrawFrame(samples.data(), 2048);
  plugin->Freeze23();
  DrawFrame(samples.data(), 2048);
  std::vector<RecordedFill> first(recorder->fills, recorder->fills + recorder->count);
  ASSERT_GT(first.size(), 1u);
  for (int frame = 0; frame < 3; ++frame) {
    std::reverse(samples.begin(), samples.end());
    DrawFrame(samples.data(), 2048);
    ASSERT_EQ(recorder->count, first.size());
    for (size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(recorder->fills[i].rect.top, first[i].rect.top);
      EXPECT_EQ(recorder->fills[i].rect.left, first[i].rect.left);
      EXPECT_EQ(recorder->fills[i].brush, first[i].brush);
    }
  }
  plugin->ResetAndFreeze();
  DrawFrame(samples.data(), 2048);
  EXPECT_EQ(recorder->total, 1u);
}

// One thread draws while another switches sizes and colour sets: every frame
// shows one size and one colour set throughout.
TEST_F(DrawTest, NoFrameMixesTwoSizesOrTwoColourSets) {
  struct Size {
    int32_t width, height;
    int32_t barWidth, x0;  // from the layout formulas
  };
  static const Size sizes[2] = {{200, 90, 10, 5}, {100, 60, 4, 3}};
  static const uint32_t colourSets[2][3] = {{0x0000FF, 0x00FF00, 0xFF0000}, {0x00FFFF, 0xFF00FF, 0xFFFF00}};
  SetAllBars(0);
  plugin->Freeze21();
  plugin->SetSize(200, 90);
  std::atomic<bool> drawing{true};
  std::thread changer([&] {
    for (unsigned i = 0; drawing; ++i) {
      plugin->SetSize(sizes[i & 1].width, sizes[i & 1].height);
      plugin->SetColors(colourSets[(i >> 1) & 1]);
    }
  });
  int mixed = 0;
  bool seen[2][2] = {};
  for (int frame = 0; frame < 400 && mixed == 0; ++frame) {
    recorder->Reset();
    plugin->Draw(recorder->Dc(), nullptr, 0);
    const CQVxRect& background = recorder->fills[0].rect;
    int s = background.right == 200 ? 0 : 1;
    const Size& size = sizes[s];
    if (background.right != size.width || background.bottom != size.height) ++mixed;
    const size_t perBar = static_cast<size_t>(size.height + 1) / 3;
    if (recorder->total != 1 + 16 * perBar) {
      ++mixed;
      break;
    }
    // The set that the bottom segment of the first bar shows.
    const RecordedFill& first = recorder->fills[1];
    const int set = first.red == 0 && first.green == 255 ? 1 : 0;
    seen[s][set] = true;
    const int32_t zoneHeight = size.height / 3;
    for (int bar = 0; bar < 16; ++bar) {
      for (size_t k = 0; k < perBar; ++k) {
        const RecordedFill& fill = recorder->fills[1 + bar * perBar + k];
        const int zone = std::min<int>(2, static_cast<int>(3 * k) / zoneHeight);
        const uint32_t value = colourSets[set][2 - zone];
        const bool same = fill.rect.left == size.x0 + bar * (size.barWidth + 2) &&
                          fill.rect.right == fill.rect.left + size.barWidth &&
                          fill.rect.top == size.height - 2 - 3 * static_cast<int32_t>(k) &&
                          fill.red == (value & 0xFF) && fill.green == ((value >> 8) & 0xFF) &&
                          fill.blue == ((value >> 16) & 0xFF);
        if (!same) ++mixed;
      }
    }
  }
  drawing = false;
  changer.join();
  EXPECT_EQ(mixed, 0);
  // Not a condition of the test (the scheduler decides), but shows it ran.
  RecordProperty("combinations", (seen[0][0] + seen[0][1] + seen[1][0] + seen[1][1]));
}

}  // namespace
