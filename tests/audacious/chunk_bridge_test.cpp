// The Audacious chunk bridge alone, fed synthetic chunks: what reaches Draw
// (through a plug-in that records it), the float conversion, a song change,
// the faults a user must see named, and the real plug-in's frames at the
// panel's size against the same updates drawn by hand.
#include "audacious/chunk_bridge.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hosting/plugin_host.h"
#include "qvgu3260/frame_surface.h"
#include "tests/audacious/recorder.h"

namespace {

using zt_audacious::ChunkBridge;
using zt_audacious::FloatToS16;

const char kRecorder[] = "./zt_audacious_recorder.so";
const char kFixedRateRecorder[] = "./zt_audacious_recorder_fixed_rate.so";

// The record of a plug-in the bridge has loaded (the same handle, so the
// same record), emptied.
zt_test::Recording& RecordingOf(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(handle, nullptr) << path << " is not loaded";
  auto recorded = reinterpret_cast<zt_test::RecordedFunction>(dlsym(handle, "ZtRecorded"));
  dlclose(handle);
  zt_test::Recording& recording = *recorded();
  recording = zt_test::Recording();
  return recording;
}

// Chunk number index: every sample tells its chunk and place apart, and is
// a 16-bit value as Audacious's floats of 16-bit audio are.
int16_t ChunkSample(int index, size_t at) {
  return static_cast<int16_t>(static_cast<int>((index * 7919 + at * 13) % 65536) - 32768);
}
std::vector<float> Chunk(int index, int frames, int channels) {
  std::vector<float> chunk(static_cast<size_t>(frames) * channels);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = ChunkSample(index, i) / 32768.0f;
  return chunk;
}
std::vector<int16_t> ChunkS16(int index, int frames, int channels) {
  std::vector<int16_t> chunk(static_cast<size_t>(frames) * channels);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = ChunkSample(index, i);
  return chunk;
}

struct Reports {
  std::vector<std::string> lines;
  ChunkBridge::ReportFunction Function() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

TEST(FloatToS16, GivesSixteenBitAudioBackExactlyAndClampsTheRest) {
  for (int k = -32768; k <= 32767; ++k) ASSERT_EQ(FloatToS16(k / 32768.0f), k) << k;
  static const struct {
    float sample;
    int16_t expected;
  } cases[] = {
      {1.0f, 32767},  // one past the largest sample
      {1.5f, 32767},
      {std::numeric_limits<float>::infinity(), 32767},
      {-1.0f, -32768},  // the smallest sample itself
      {-1.0001f, -32768},
      {-std::numeric_limits<float>::infinity(), -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {0.5f / 32768, 1},  // halves away from zero
      {-0.5f / 32768, -1},
      {0.49f / 32768, 0},
      {-0.0f, 0},
      {100.4f / 32768, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToS16(c.sample), c.expected) << c.sample;
}

// The Draws the bridge must make of these chunks: each chunk cut alone (its
// whole updates, the rest dropped) or the chunks gathered into one stream.
std::vector<std::vector<int16_t>> ExpectedDraws(int chunks, int frames, int channels, int32_t bytesPerUpdate,
                                                bool alone) {
  const size_t perUpdate = static_cast<size_t>(bytesPerUpdate) / 2;
  std::vector<std::vector<int16_t>> draws;
  std::vector<int16_t> stream;
  for (int c = 0; c < chunks; ++c) {
    const std::vector<int16_t> chunk = ChunkS16(c, frames, channels);
    if (alone) stream.clear();
    stream.insert(stream.end(), chunk.begin(), chunk.end());
    size_t at = 0;
    for (; stream.size() - at >= perUpdate; at += perUpdate)
      draws.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + perUpdate));
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return draws;
}

TEST(ChunkBridge, DrawsEachChunkAloneAtTheRateWhoseUpdateFitsIt) {
  // updates per second: the fewest for which (bytes per second / rate, made
  // even) fits in one chunk, i.e. rate / frames rounded up, 5 to 1000;
  // bytes per update: the interface's rule at that rate.
  static const struct {
    const char* name;
    const char* plugin;
    int frames, channels, rate;
    int updatesPerSecond;
    int32_t bytesPerUpdate;
    bool alone;
    size_t draws;  // of 12 chunks
  } cases[] = {
      {"44.1 kHz stereo in Audacious's chunks", kRecorder, 512, 2, 44100, 87, 2028, true, 12},
      {"48 kHz, six channels: updates end inside a frame", kRecorder, 512, 6, 48000, 94, 6128, true, 12},
      {"11025 Hz stereo", kRecorder, 512, 2, 11025, 22, 2004, true, 12},
      {"8 kHz mono", kRecorder, 512, 1, 8000, 16, 1000, true, 12},
      {"96 kHz mono", kRecorder, 512, 1, 96000, 188, 1022, true, 12},
      {"chunks of 256 frames", kRecorder, 256, 2, 44100, 173, 1020, true, 12},
      {"chunks of 1000 frames, 22.05 kHz mono", kRecorder, 1000, 1, 22050, 23, 1918, true, 12},
      {"1 kHz mono: the slowest rate, two updates a chunk", kRecorder, 512, 1, 1000, 5, 400, true, 24},
      {"192 kHz in 64-frame chunks: no rate fits, gathered", kRecorder, 64, 2, 192000, 1000, 768, false, 4},
      {"a plug-in that keeps its own rate: gathered", kFixedRateRecorder, 512, 2, 44100, 87, 8820, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reports reports;
    ChunkBridge bridge(c.plugin, "", reports.Function());
    zt_test::Recording& recording = RecordingOf(c.plugin);
    bridge.Chunk(Chunk(0, c.frames, c.channels).data(), c.frames, c.channels, c.rate);
    const int resets = recording.levelResets;
    for (int i = 1; i < 12; ++i)
      bridge.Chunk(Chunk(i, c.frames, c.channels).data(), c.frames, c.channels, c.rate);
    EXPECT_EQ(recording.levelResets, resets);  // the levels carry on from chunk to chunk

    EXPECT_EQ(bridge.UpdatesPerSecond(), c.updatesPerSecond);
    ASSERT_EQ(recording.rates.size(), 1u);
    EXPECT_EQ(
        recording.rates[0].position * 15 / (recording.rates[0].maximum - recording.rates[0].minimum) + 5,
        static_cast<uint32_t>(c.updatesPerSecond));
    EXPECT_EQ(bridge.BytesPerUpdate(), c.bytesPerUpdate);
    EXPECT_EQ(bridge.ChunksDrawnAlone(), c.alone);
    ASSERT_EQ(recording.formats.size(), 1u);
    EXPECT_EQ(recording.formats[0].channels, c.channels);
    EXPECT_EQ(recording.formats[0].rate, c.rate);
    EXPECT_EQ(recording.formats[0].bits, 16);

    const auto expected = ExpectedDraws(12, c.frames, c.channels, c.bytesPerUpdate, c.alone);
    ASSERT_EQ(expected.size(), c.draws);
    ASSERT_EQ(recording.draws.size(), c.draws);
    for (size_t d = 0; d < c.draws; ++d) {
      EXPECT_EQ(recording.draws[d].byteCount, c.bytesPerUpdate) << "Draw " << d;
      EXPECT_EQ(recording.draws[d].samples, expected[d]) << "Draw " << d;
    }
    EXPECT_TRUE(bridge.HasFrame());
    EXPECT_EQ(bridge.Problem(), "");
    EXPECT_TRUE(reports.lines.empty());
  }
}

TEST(ChunkBridge, FollowsASongChangeWithAFreshCut) {
  static const struct {
    const char* name;
    const char* plugin;
    struct Song {
      int channels, rate;
      int32_t bytesPerUpdate;
    } songs[3];
    size_t drawsPerSong[3];  // of 5 chunks each
  } cases[] = {
      // 87, 44 and 94 updates per second.
      {"chunks drawn alone", kRecorder, {{2, 44100, 2028}, {1, 22050, 1002}, {1, 48000, 1022}}, {5, 5, 5}},
      // 20 updates per second whatever the song: what is kept of one song's
      // update never joins the next song's.
      {"chunks gathered",
       kFixedRateRecorder,
       {{2, 44100, 8820}, {1, 22050, 2206}, {1, 48000, 4800}},
       {1, 2, 1}},
  };
  const int frames = 512;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reports reports;
    ChunkBridge bridge(c.plugin, "", reports.Function());
    zt_test::Recording& recording = RecordingOf(c.plugin);
    size_t drawsBefore = 0;
    for (int s = 0; s < 3; ++s) {
      const auto& song = c.songs[s];
      SCOPED_TRACE("song " + std::to_string(s));
      for (int i = 0; i < 5; ++i)
        bridge.Chunk(Chunk(i, frames, song.channels).data(), frames, song.channels, song.rate);
      ASSERT_EQ(recording.formats.size(), static_cast<size_t>(s + 1));
      EXPECT_EQ(recording.formats[s].channels, song.channels);
      EXPECT_EQ(recording.formats[s].rate, song.rate);
      EXPECT_EQ(bridge.BytesPerUpdate(), song.bytesPerUpdate);
      const auto expected =
          ExpectedDraws(5, frames, song.channels, song.bytesPerUpdate, bridge.ChunksDrawnAlone());
      ASSERT_EQ(expected.size(), c.drawsPerSong[s]);
      ASSERT_EQ(recording.draws.size(), drawsBefore + expected.size());
      for (size_t d = 0; d < expected.size(); ++d)
        EXPECT_EQ(recording.draws[drawsBefore + d].samples, expected[d]) << "Draw " << d;
      drawsBefore = recording.draws.size();
    }
    EXPECT_TRUE(reports.lines.empty());
  }
}

TEST(ChunkBridge, ClearsTheFrameAndForgetsWhatWasKeptOnStopOrSeek) {
  Reports reports;
  ChunkBridge bridge(kFixedRateRecorder, "", reports.Function());
  zt_test::Recording& recording = RecordingOf(kFixedRateRecorder);
  for (int i = 0; i < 5; ++i) bridge.Chunk(Chunk(i, 512, 2).data(), 512, 2, 44100);
  ASSERT_EQ(recording.draws.size(), 1u);  // 10240 bytes: one update of 8820, 1420 kept
  EXPECT_TRUE(bridge.HasFrame());
  const int resets = recording.levelResets;
  bridge.Clear();
  EXPECT_FALSE(bridge.HasFrame());
  EXPECT_EQ(recording.levelResets, resets + 1);  // the bars start from the floor, as in a new song
  for (int i = 0; i < 5; ++i) bridge.Chunk(Chunk(i, 512, 2).data(), 512, 2, 44100);
  ASSERT_EQ(recording.draws.size(), 2u);
  EXPECT_EQ(recording.draws[1].samples, ExpectedDraws(5, 512, 2, 8820, false)[0]);
  EXPECT_TRUE(bridge.HasFrame());
}

TEST(ChunkBridge, GivesThePanelsSizeToThePlugin) {
  Reports reports;
  ChunkBridge bridge(kRecorder, "", reports.Function());
  zt_test::Recording& recording = RecordingOf(kRecorder);
  bridge.SetSize(200, 80);
  ASSERT_FALSE(recording.sizes.empty());
  EXPECT_EQ(recording.sizes.back().width, 200);
  EXPECT_EQ(recording.sizes.back().height, 80);
  bridge.Chunk(Chunk(0, 512, 2).data(), 512, 2, 44100);  // configuring keeps the panel's size
  EXPECT_EQ(recording.sizes.back().width, 200);
  EXPECT_EQ(recording.sizes.back().height, 80);
  EXPECT_EQ(bridge.Width(), 200);
  EXPECT_TRUE(bridge.HasFrame());

  bridge.SetSize(0, 10);  // a size no frame can have: said, then forgotten at the next good one
  EXPECT_FALSE(bridge.HasFrame());
  EXPECT_NE(bridge.Problem().find("cannot make a frame of 0x10 pixels"), std::string::npos)
      << bridge.Problem();
  bridge.SetSize(150, 60);
  EXPECT_EQ(bridge.Problem(), "");
  EXPECT_EQ(recording.sizes.back().width, 150);
  EXPECT_EQ(recording.sizes.back().height, 60);
  EXPECT_FALSE(bridge.HasFrame());  // until the next chunk is drawn at that size
  bridge.Chunk(Chunk(1, 512, 2).data(), 512, 2, 44100);
  EXPECT_TRUE(bridge.HasFrame());
  EXPECT_EQ(reports.lines.size(), 1u);
}

TEST(ChunkBridge, NamesThePluginFileInEveryProblemAndReportsEachOnce) {
  static const struct {
    const char* name;
    const char* plugin;
    const char* message;  // a part of the one line the panel shows
    bool loads;
  } cases[] = {
      {"no such file", "./no-such-plugin.so", "cannot load plug-in './no-such-plugin.so': No such file",
       false},
      {"not a plug-in", "./libqvgu3260.so", "'./libqvgu3260.so' is not a ztgraph plug-in", false},
      {"update period out of bounds", "./zthost_fault_zero_period.so",
       "GetUpdatePeriod answered 0 ms, outside 1 to 10000 ms (plug-in './zthost_fault_zero_period.so')",
       true},
      {"update too large", "./zthost_fault_huge_update.so", "GetBytesPerUpdate answered 1600000000 bytes",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reports reports;
    ChunkBridge bridge(c.plugin, "", reports.Function());
    EXPECT_EQ(bridge.Problem().empty(), c.loads) << bridge.Problem();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bridge.Chunk(Chunk(i, 512, 2).data(), 512, 2, 44100), 0);
    EXPECT_NE(bridge.Problem().find(c.message), std::string::npos) << bridge.Problem();
    if (c.loads) {
      EXPECT_NE(bridge.Problem().find(c.plugin), std::string::npos) << bridge.Problem();
    }
    EXPECT_FALSE(bridge.HasFrame());
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_EQ(reports.lines[0], bridge.Problem());
    // Another song is another try, and another report if it fails too.
    bridge.Chunk(Chunk(0, 512, 1).data(), 512, 1, 22050);
    EXPECT_EQ(reports.lines.size(), c.loads ? 2u : 1u);
  }
}

TEST(ChunkBridge, ReportsFailingDrawsOnceAndGoesOnDrawing) {
  Reports reports;
  ChunkBridge bridge("./zthost_fault_draw_fails.so", "", reports.Function());
  int draws = 0;
  for (int i = 0; i < 10; ++i) draws += bridge.Chunk(Chunk(i, 512, 2).data(), 512, 2, 44100);
  EXPECT_GT(draws, 1);              // this one caps its rate at 20 a second: its chunks are gathered
  EXPECT_EQ(bridge.Problem(), "");  // the frame is what Draw left: still shown
  ASSERT_EQ(reports.lines.size(), 1u);
  EXPECT_NE(reports.lines[0].find("Draw failed 1 of 1"), std::string::npos) << reports.lines[0];
  EXPECT_NE(reports.lines[0].find("zthost_fault_draw_fails.so"), std::string::npos) << reports.lines[0];
}

TEST(ChunkBridge, SkipsChunksItCannotPlaceWithoutComplaint) {
  Reports reports;
  ChunkBridge bridge(kRecorder, "", reports.Function());
  zt_test::Recording& recording = RecordingOf(kRecorder);
  const std::vector<float> chunk = Chunk(0, 512, 2);
  EXPECT_EQ(bridge.Chunk(chunk.data(), 512, 2, 0), 0);  // the song's rate not known yet
  EXPECT_EQ(bridge.Chunk(chunk.data(), 512, 0, 44100), 0);
  EXPECT_EQ(bridge.Chunk(chunk.data(), 0, 2, 44100), 0);
  EXPECT_EQ(bridge.Chunk(nullptr, 512, 2, 44100), 0);
  EXPECT_TRUE(recording.formats.empty());
  EXPECT_TRUE(recording.draws.empty());
  EXPECT_EQ(bridge.Problem(), "");
  EXPECT_TRUE(reports.lines.empty());
}

// A loud tone with some noise, so that every bar moves.
std::vector<float> ToneChunk(int index, int frames, int channels, int rate) {
  std::vector<float> chunk(static_cast<size_t>(frames) * channels);
  uint32_t noise = 977u * static_cast<uint32_t>(index + 1);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1103515245u + 12345u;
      const double t = (index * 1455.0 + i) / rate;
      chunk[static_cast<size_t>(i) * channels + c] =
          static_cast<float>(0.7 * std::sin(2 * M_PI * 1000 * t) + ((noise >> 16) / 65536.0 - 0.5) * 0.1);
    }
  return chunk;
}

TEST(ChunkBridge, ShowsTheRealPluginsFramesOfTheUpdatesItDraws) {
  static const struct {
    const char* name;
    int channels, rate;
  } cases[] = {
      {"44.1 kHz stereo", 2, 44100},
      {"11025 Hz stereo", 2, 11025},
      {"8 kHz mono", 1, 8000},
  };
  const int frames = 512, width = 200, height = 80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reports reports;
    ChunkBridge bridge("./ztgraph.so", "", reports.Function());
    bridge.SetSize(width, height);

    // The same updates by hand: the first update of each converted chunk.
    hosting::PluginLibrary library("./ztgraph.so");
    library.SetAccessPaths(hosting::MakePathList(hosting::FolderOf("./ztgraph.so")));
    hosting::Analyzer analyzer(library);
    FrameSurface surface;
    ASSERT_TRUE(surface.Create(width, height));
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3), expected(frame.size());
    for (int i = 0; i < 20; ++i) {
      const std::vector<float> chunk = ToneChunk(i, frames, c.channels, c.rate);
      ASSERT_EQ(bridge.Chunk(chunk.data(), frames, c.channels, c.rate), 1);
      if (i == 0) {
        hosting::AnalyzerSettings settings;
        settings.width = width;
        settings.height = height;
        settings.rate = hosting::UpdateRate{static_cast<uint32_t>(bridge.UpdatesPerSecond() - 5), 0, 15};
        analyzer.Configure(c.channels, c.rate, 16, settings);
        ASSERT_EQ(analyzer.BytesPerUpdate(), bridge.BytesPerUpdate());
      }
      std::vector<int16_t> samples(chunk.size());
      std::transform(chunk.begin(), chunk.end(), samples.begin(), FloatToS16);
      ASSERT_EQ(analyzer.Draw(surface.Dc(), samples.data(), analyzer.BytesPerUpdate()), S_OK);
      surface.ReadRgb(expected.data());
      ASSERT_TRUE(bridge.HasFrame());
      bridge.ReadFrame(hosting::PixelLayout::kRgb, frame.data(), static_cast<size_t>(width) * 3);
      ASSERT_EQ(frame, expected) << "chunk " << i;
    }
    // The bars stand in the plug-in's own green on black: bar 0 begins 5
    // pixels in at this width, its lowest segment just above the bottom.
    auto pixel = [&](int x, int y) {
      const uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 3];
      return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(pixel(0, 0), 0x000000);
    EXPECT_EQ(pixel(5, height - 2), 0x00FF00);
    EXPECT_EQ(pixel(4, height - 2), 0x000000);
    EXPECT_TRUE(reports.lines.empty());
  }
}

}  // namespace
