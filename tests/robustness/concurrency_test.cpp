// Several threads against one analyzer: drawers call Draw on devices of their
// own while others change the size, the extent, the colours, the format and
// the rate, freeze, reset and resume it, and take and drop references. Built
// on the recording graphics library of the analyzer tests, so every fill of
// every frame is kept; each frame must be whole: one background of one of
// the sizes set, bars laid out for that same size, and the segments' brushes
// holding one colour set as SetColors gave it, never a mix of two. Under
// ThreadSanitizer (the native-tsan build) any unguarded access is a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/graph_analyzer.h"
#include "tests/analyzer/recording_qvgu.h"

namespace {

struct Size {
  int32_t width, height;
};
// Wide enough for bars (34 pixels and more) and tall enough for zones.
const Size kSizes[] = {{200, 90}, {100, 60}, {205, 99}, {64, 30}};

// Colour set s: colors[i] has components (0x40, i, s), so that zone z, which
// takes colors[2 - z], shows (0x40, 2 - z, s): the set and the zone can both
// be read back from a fill.
constexpr int kColorSets = 5;
uint32_t ColorValue(int set, int index) {
  return 0x40u | (static_cast<uint32_t>(index) << 8) | (static_cast<uint32_t>(set) << 16);
}

const int16_t* LoudSamples(int32_t* byteCount) {
  // Stereo, 8 blocks of a loud tone on channel 0 and a softer one on 1.
  static std::vector<int16_t> samples = [] {
    std::vector<int16_t> s(2 * 64 * 8);
    for (size_t j = 0; j < s.size() / 2; ++j) {
      s[2 * j] = static_cast<int16_t>((j % 16) < 8 ? 30000 : -30000);
      s[2 * j + 1] = static_cast<int16_t>((j % 4) < 2 ? 3000 : -3000);
    }
    return s;
  }();
  *byteCount = static_cast<int32_t>(samples.size() * sizeof(int16_t));
  return samples.data();
}

// What a frame showed, or why it is not whole.
struct FrameCheck {
  bool whole = true;
  std::string problem;
  void Fail(const std::string& why) {
    if (whole) problem = why;
    whole = false;
  }
};

FrameCheck CheckFrame(const FillRecorder& r, const GraphAnalyzer& analyzer) {
  FrameCheck check;
  if (r.dcConstructed != 1 || r.dcDestroyed != 1) check.Fail("the device wrapper was not made once");
  if (r.count != r.total) check.Fail("more fills than recorded");
  if (r.count == 0) {
    check.Fail("no background");
    return check;
  }
  const RecordedFill& background = r.fills[0];
  const Size* size = nullptr;
  for (const Size& s : kSizes)
    if (background.rect.left == 0 && background.rect.top == 0 && background.rect.right == s.width &&
        background.rect.bottom == s.height)
      size = &s;
  if (size == nullptr || background.brush != &analyzer.backgroundBrush ||
      (background.red | background.green | background.blue) != 0) {
    check.Fail("the background is not one of the sizes, or not black");
    return check;
  }
  const int32_t w = (size->width - 34) / 16;
  const int32_t x0 = (size->width - 16 * w - 34) / 2 + 2;
  int set = -2;  // -2: not seen yet; -1: the initial green
  // The zone height is that of one SetSize: a third of one of the heights,
  // or 1 before any. It must explain every segment's zone.
  std::vector<int32_t> zoneHeights = {1};
  for (const Size& s : kSizes) zoneHeights.push_back(s.height / 3);
  std::vector<bool> zoneHeightFits(zoneHeights.size(), true);

  for (size_t f = 1; f < r.count; ++f) {
    const RecordedFill& fill = r.fills[f];
    const int32_t offset = fill.rect.left - x0;
    if (w <= 0 || offset < 0 || offset % (w + 2) != 0 || offset / (w + 2) >= 16 ||
        fill.rect.right != fill.rect.left + w) {
      check.Fail("a segment's columns do not belong to the frame's width");
      return check;
    }
    const int32_t k3 = size->height - 1 - fill.rect.bottom;  // 3k for segment k
    if (fill.rect.top != fill.rect.bottom - 1 || k3 < 0 || k3 % 3 != 0 || k3 >= size->height) {
      check.Fail("a segment's rows do not belong to the frame's height");
      return check;
    }
    int zone = -1;
    for (int z = 0; z < 3; ++z)
      if (fill.brush == &analyzer.zoneBrushes[z]) zone = z;
    if (zone < 0) {
      check.Fail("a segment painted with a brush that is no zone brush");
      return check;
    }
    for (size_t i = 0; i < zoneHeights.size(); ++i) {
      const int32_t want = zoneHeights[i] != 0 ? std::min(2, k3 / zoneHeights[i]) : (k3 == 0 ? 0 : 2);
      if (want != zone) zoneHeightFits[i] = false;
    }
    // The colour set of this fill.
    int fillSet;
    if (fill.red == 0 && fill.green == 255 && fill.blue == 0) {
      fillSet = -1;
    } else if (fill.red == 0x40 && fill.green == 2 - zone && fill.blue < kColorSets) {
      fillSet = fill.blue;
    } else {
      check.Fail("a segment's colour is not its zone's colour of any set");
      return check;
    }
    if (set == -2) set = fillSet;
    if (fillSet != set) {
      check.Fail("one frame shows two colour sets");
      return check;
    }
    if (fill.style != kQVSolidBrushStyle) {
      check.Fail("a zone brush lost its style");
      return check;
    }
  }
  if (std::find(zoneHeightFits.begin(), zoneHeightFits.end(), true) == zoneHeightFits.end())
    check.Fail("no one zone height explains the frame's zones");
  return check;
}

TEST(Concurrency, FramesStayWholeWhileEverythingChanges) {
  IVisualPlugin* plugin = nullptr;
  ASSERT_EQ(ZTCreateInstance(&plugin), S_OK);
  GraphAnalyzer* analyzer = static_cast<GraphAnalyzer*>(plugin);
  plugin->SetSize(kSizes[0].width, kSizes[0].height);
  AudioFormat format = {2, 16, 44100, 0};
  plugin->SetAudioFormat(&format);

  std::atomic<bool> stop{false};
  std::atomic<long> frames{0};
  std::atomic<long> brokenFrames{0};
  std::atomic<long> changes{0};
  std::atomic<long> badReads{0};
  std::string firstProblem;
  std::atomic<bool> problemTaken{false};

  auto drawer = [&](int seed) {
    std::unique_ptr<FillRecorder> recorder(new FillRecorder());
    int32_t byteCount = 0;
    const int16_t* samples = LoudSamples(&byteCount);
    std::mt19937 rng(seed);
    while (!stop.load(std::memory_order_relaxed)) {
      recorder->Reset();
      const bool withSamples = rng() % 4 != 0;
      plugin->Draw(recorder->Dc(), withSamples ? samples : nullptr, withSamples ? byteCount : 0);
      const FrameCheck check = CheckFrame(*recorder, *analyzer);
      frames.fetch_add(1, std::memory_order_relaxed);
      if (!check.whole) {
        brokenFrames.fetch_add(1, std::memory_order_relaxed);
        if (!problemTaken.exchange(true)) firstProblem = check.problem;
      }
    }
  };

  auto mutator = [&](int seed) {
    std::mt19937 rng(seed);
    const uint32_t positions[] = {0, 50, 100, 200};
    const int32_t periods[] = {200, 83, 50, 28};  // 1000 / (p * 15 / 100 + 5)
    while (!stop.load(std::memory_order_relaxed)) {
      const Size& size = kSizes[rng() % (sizeof kSizes / sizeof kSizes[0])];
      switch (rng() % 12) {
        case 0:
          plugin->SetSize(size.width, size.height);
          break;
        case 1:
          plugin->SetExtent(static_cast<int32_t>(rng()), size.width, size.height);
          break;
        case 2: {
          const int set = static_cast<int>(rng() % kColorSets);
          const uint32_t colors[3] = {ColorValue(set, 0), ColorValue(set, 1), ColorValue(set, 2)};
          plugin->SetColors(colors);
          break;
        }
        case 3: {
          AudioFormat f = {static_cast<uint16_t>(1 + rng() % 2), 16, rng() % 2 ? 44100u : 22050u, 0};
          plugin->SetAudioFormat(&f);
          break;
        }
        case 4: {
          plugin->SetUpdateRate(positions[rng() % 4], 0, 100);
          int32_t period = 0;
          plugin->GetUpdatePeriod(&period);
          if (std::find(std::begin(periods), std::end(periods), period) == std::end(periods))
            badReads.fetch_add(1);
          int32_t bytes = -1;
          plugin->GetBytesPerUpdate(&bytes);
          if (bytes < 0 || bytes % 2 != 0) badReads.fetch_add(1);
          break;
        }
        case 5:
          plugin->Freeze21();
          break;
        case 6:
          plugin->Freeze22();
          break;
        case 7:
          plugin->Freeze23();
          break;
        case 8:
          plugin->Unfreeze();
          break;
        case 9:
          plugin->ResetAndFreeze();
          break;
        case 10:
          plugin->ResetLevels();
          break;
        default: {
          // A reference taken and dropped: never the last one, which main holds.
          const LONG up = plugin->AddRef();
          void* again = nullptr;
          const HRESULT found = plugin->QueryInterface(&IID_IVisualPlugin, &again);
          const LONG down = plugin->Release();
          const LONG last = found == S_OK ? plugin->Release() : 1;
          if (up < 2 || down < 1 || last < 1 || again != plugin) badReads.fetch_add(1);
          break;
        }
      }
      changes.fetch_add(1, std::memory_order_relaxed);
    }
  };

  // Meanwhile other analyzers come and go on a thread of their own: creation
  // may happen on any thread, and objects share nothing but the kernels.
  std::atomic<long> lifecycles{0};
  auto lifecycle = [&] {
    std::unique_ptr<FillRecorder> recorder(new FillRecorder());
    int32_t byteCount = 0;
    const int16_t* samples = LoudSamples(&byteCount);
    while (!stop.load(std::memory_order_relaxed)) {
      IVisualPlugin* other = nullptr;
      if (ZTCreateInstance(&other) != S_OK) {
        badReads.fetch_add(1);
        continue;
      }
      AudioFormat f = {2, 16, 44100, 0};
      other->SetAudioFormat(&f);
      other->SetSize(kSizes[1].width, kSizes[1].height);
      recorder->Reset();
      other->Draw(recorder->Dc(), samples, byteCount);
      if (other->Release() != 0) badReads.fetch_add(1);
      lifecycles.fetch_add(1, std::memory_order_relaxed);
    }
  };

  std::vector<std::thread> threads;
  threads.emplace_back(lifecycle);
  for (int i = 0; i < 3; ++i) threads.emplace_back(drawer, 100 + i);
  for (int i = 0; i < 4; ++i) threads.emplace_back(mutator, 200 + i);
  // A budget, not a measurement: long enough for tens of thousands of
  // interleavings natively, a few thousand under ThreadSanitizer. However
  // slow the machine, the run goes on until every kind of thread has done
  // its share; only a deadlock reaches the guard, and the counts then say so.
  const auto start = std::chrono::steady_clock::now();
  const auto budget = start + std::chrono::milliseconds(1500);
  const auto guard = start + std::chrono::seconds(120);
  auto enough = [&] { return frames.load() >= 30 && changes.load() >= 30 && lifecycles.load() >= 1; };
  for (auto now = start; now < guard && (now < budget || !enough()); now = std::chrono::steady_clock::now()) {
    if (frames.load() >= 200000 && changes.load() >= 200000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  for (auto& t : threads) t.join();

  std::printf("[ concurrency ] %ld frames checked, %ld changes, %ld other analyzers\n", frames.load(),
              changes.load(), lifecycles.load());
  EXPECT_GE(frames.load(), 30);
  EXPECT_GE(changes.load(), 30);
  EXPECT_GE(lifecycles.load(), 1);
  EXPECT_EQ(brokenFrames.load(), 0) << firstProblem;
  EXPECT_EQ(badReads.load(), 0) << "a read-back gave a value no single state holds";
  EXPECT_EQ(plugin->Release(), 0);
}

}  // namespace
