// The hosting core: the push cutter against the pull feeder, the read-out
// into each pixel layout, and a session on the real plug-in against the
// loop zthost runs, with the faults a player's adapter must report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosting/host_error.h"
#include "hosting/pixel_layout.h"
#include "hosting/plugin_host.h"
#include "hosting/plugin_location.h"
#include "hosting/update_cutter.h"
#include "hosting/visual_session.h"
#include "qvgu3260/frame_surface.h"

namespace {

using namespace hosting;

// A stream of samples that tells every position apart, handed out in reads
// of at most maxRead frames.
class CountingSource : public SampleSource {
 public:
  CountingSource(int channels, const std::vector<int16_t>& all, size_t maxFramesPerRead)
      : SampleSource(channels), samples(all), maxRead(maxFramesPerRead) {}
  size_t ReadFrames(int16_t* out, size_t frameCount) override {
    const size_t channels = static_cast<size_t>(Channels());
    const size_t frames = std::min({frameCount, maxRead, (samples.size() - position) / channels});
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(position), frames * channels, out);
    position += frames * channels;
    return frames;
  }

 private:
  const std::vector<int16_t>& samples;
  size_t maxRead;
  size_t position = 0;
};

std::vector<int16_t> Counting(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i * 7 + 1);
  return v;
}

using Updates = std::vector<std::vector<int16_t>>;

Updates Pulled(int channels, const std::vector<int16_t>& stream, int32_t bytesPerUpdate) {
  CountingSource source(channels, stream, 333);
  UpdateFeeder feeder(source, bytesPerUpdate);
  Updates updates;
  const int16_t* samples = nullptr;
  int32_t bytes = 0;
  while (feeder.Next(samples, bytes)) updates.emplace_back(samples, samples + bytes / 2);
  return updates;
}

// The stream's bytes pushed in pieces whose sizes cycle through pieces.
Updates Pushed(const std::vector<int16_t>& stream, int32_t bytesPerUpdate,
               const std::vector<size_t>& pieces) {
  UpdateCutter cutter(bytesPerUpdate);
  Updates updates;
  auto keep = [&](const int16_t* samples, int32_t bytes) {
    updates.emplace_back(samples, samples + bytes / 2);
  };
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  const size_t total = stream.size() * 2;
  // Each piece from an odd address too: the cutter must not hand Draw
  // misaligned samples.
  std::vector<uint8_t> piece;
  for (size_t at = 0, i = 0; at < total; ++i) {
    const size_t size = std::min(pieces[i % pieces.size()], total - at);
    piece.assign(size + 1, 0);
    std::memcpy(piece.data() + 1, bytes + at, size);
    cutter.Push(piece.data() + 1, size, keep);
    at += size;
  }
  cutter.Finish(keep);
  return updates;
}

TEST(UpdateCutter, GivesThePullFeedersUpdatesHoweverTheStreamIsSplit) {
  static const struct {
    const char* name;
    int channels;
    size_t samples;
    int32_t bytesPerUpdate;
  } streams[] = {
      {"stereo, updates ending inside a frame", 2, 12000, 2206},
      {"mono, an exact multiple", 1, 4800, 1600},
      {"six channels, one short update", 6, 60, 8820},
      {"stereo, nothing", 2, 0, 400},
  };
  static const std::vector<size_t> splits[] = {{1}, {3, 1, 7}, {4096}, {2206 * 3 + 5}, {1, 9999}};
  for (const auto& s : streams) {
    const std::vector<int16_t> stream = Counting(s.samples);
    const Updates expected = Pulled(s.channels, stream, s.bytesPerUpdate);
    for (const auto& split : splits) {
      SCOPED_TRACE(std::string(s.name) + ", pieces of " + std::to_string(split[0]) + " bytes first");
      EXPECT_EQ(Pushed(stream, s.bytesPerUpdate, split), expected);
    }
  }
}

TEST(UpdateCutter, KeepsHalfSamplesDropsThemAtTheEndAndForgetsOnRestart) {
  UpdateCutter cutter(8);
  Updates updates;
  auto keep = [&](const int16_t* samples, int32_t bytes) {
    updates.emplace_back(samples, samples + bytes / 2);
  };
  const int16_t first[4] = {1, 2, 3, 4};
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(first);
  cutter.Push(bytes, 3, keep);  // a sample and a half
  EXPECT_EQ(cutter.Pending(), 3u);
  cutter.Push(bytes + 3, 5, keep);
  EXPECT_EQ(updates, (Updates{{1, 2, 3, 4}}));

  cutter.Push(bytes, 5, keep);
  cutter.Restart();  // a seek: what was kept is not the next update's start
  EXPECT_EQ(cutter.Pending(), 0u);
  cutter.Push(bytes + 4, 3, keep);
  EXPECT_TRUE(cutter.Finish(keep));  // one whole sample, the half dropped
  EXPECT_FALSE(cutter.Finish(keep));
  EXPECT_EQ(updates, (Updates{{1, 2, 3, 4}, {3}}));
  EXPECT_EQ(cutter.UpdatesDone(), 2);

  for (int32_t bad : {0, -2, 7}) EXPECT_THROW(UpdateCutter{bad}, HostError) << bad;
}

TEST(PixelLayout, PutsEachChannelWhereTheLayoutSaysAndLeavesThePaddingAlone) {
  static const struct {
    PixelLayout layout;
    const char* name;
    std::vector<uint8_t> pixel;  // of RGB 10 20 30
  } cases[] = {
      {PixelLayout::kRgb, "RGB", {10, 20, 30}},        {PixelLayout::kBgr, "BGR", {30, 20, 10}},
      {PixelLayout::kRgbx, "RGBx", {10, 20, 30, 255}}, {PixelLayout::kBgrx, "BGRx", {30, 20, 10, 255}},
      {PixelLayout::kXrgb, "xRGB", {255, 10, 20, 30}}, {PixelLayout::kXbgr, "xBGR", {255, 30, 20, 10}},
  };
  // 3x2 pixels, each RGB 10 20 30 plus its position, so a swapped row or
  // column shows.
  const int32_t width = 3, height = 2;
  std::vector<uint8_t> rgb;
  for (int i = 0; i < width * height; ++i)
    for (uint8_t c : {10, 20, 30}) rgb.push_back(static_cast<uint8_t>(c + i));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = BytesPerPixel(c.layout);
    ASSERT_EQ(static_cast<size_t>(n), c.pixel.size());
    for (size_t stride : {static_cast<size_t>(width * n), static_cast<size_t>(width * n + 3)}) {
      std::vector<uint8_t> out(stride * height + 1, 0x55);
      ConvertRgbFrame(rgb.data(), width, height, c.layout, out.data(), stride);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
          for (int k = 0; k < n; ++k) {
            const uint8_t want = c.pixel[k] == 255 ? 255 : static_cast<uint8_t>(c.pixel[k] + y * width + x);
            ASSERT_EQ(out[y * stride + x * n + k], want) << "pixel " << x << "," << y << " byte " << k;
          }
        for (size_t pad = width * n; pad < stride; ++pad) EXPECT_EQ(out[y * stride + pad], 0x55);
      }
      EXPECT_EQ(out.back(), 0x55);
    }
  }
}

// A library in bin/, where the tests run.
std::string BinFile(const std::string& name) {
#if defined(_WIN32)
  return "./" + name + ".dll";
#else
  return "./" + name + ".so";
#endif
}

// A tone sweep with some noise: enough to move every bar.
std::vector<int16_t> Music(int channels, int frames) {
  std::vector<int16_t> v(static_cast<size_t>(channels) * frames);
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1103515245u + 12345u;
      const int tone = ((i * (c + 3) * (1 + i / 2000)) % 200) * 100 - 10000;
      v[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(tone + static_cast<int>(noise >> 20) - 2048);
    }
  return v;
}

// The frames zthost's loop gives: pull feeder, analyzer, linked surface.
std::vector<std::vector<uint8_t>> FramesAsZthostDraws(const std::vector<int16_t>& stream, int channels,
                                                      int rate, const AnalyzerSettings& settings) {
  PluginLibrary library(BinFile("ztgraph"));
  library.SetAccessPaths(MakePathList(FolderOf(BinFile("ztgraph"))));
  Analyzer analyzer(library);
  analyzer.Configure(channels, rate, 16, settings);
  CountingSource source(channels, stream, 1000);
  UpdateFeeder feeder(source, analyzer.CheckedBytesPerUpdate());
  FrameSurface surface;
  EXPECT_TRUE(surface.Create(settings.width, settings.height));
  std::vector<std::vector<uint8_t>> frames;
  const int16_t* samples = nullptr;
  int32_t bytes = 0;
  while (feeder.Next(samples, bytes)) {
    EXPECT_EQ(analyzer.Draw(surface.Dc(), samples, bytes), S_OK);
    frames.emplace_back(surface.RgbSize());
    surface.ReadRgb(frames.back().data());
  }
  return frames;
}

TEST(VisualSession, DrawsTheFramesZthostDrawsFromBuffersOfAnySize) {
  static const struct {
    const char* name;
    int channels, rate, frames;
    size_t piece;
  } cases[] = {
      {"44.1 kHz stereo in 4096-byte buffers", 2, 44100, 20000, 4096},
      {"11025 Hz stereo byte by byte", 2, 11025, 3000, 1},
      {"22.05 kHz mono in odd buffers", 1, 22050, 9000, 777},
  };
  AnalyzerSettings settings;
  settings.width = 333;  // odd: rows of no whole number of words
  settings.height = 97;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> stream = Music(c.channels, c.frames);
    const auto expected = FramesAsZthostDraws(stream, c.channels, c.rate, settings);
    ASSERT_GT(expected.size(), 2u);
    ASSERT_NE(std::count(expected.back().begin(), expected.back().end(), 0),
              static_cast<std::ptrdiff_t>(expected.back().size()))
        << "the music raised no bar";

    VisualSession session(BinFile("ztgraph"));
    session.Configure(c.channels, c.rate, settings);
    std::vector<std::vector<uint8_t>> frames;
    int64_t lastEnd = 0;
    auto read = [&](const DrawnUpdate& update) {
      EXPECT_EQ(update.index, static_cast<int64_t>(frames.size()));
      EXPECT_EQ(update.endByte, lastEnd + update.byteCount);
      EXPECT_FALSE(update.drawFailed);
      lastEnd = update.endByte;
      frames.emplace_back(static_cast<size_t>(settings.width * settings.height * 3));
      session.ReadFrame(PixelLayout::kRgb, frames.back().data(), static_cast<size_t>(settings.width) * 3);
    };
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    for (size_t at = 0; at < stream.size() * 2; at += c.piece)
      session.Push(bytes + at, std::min(c.piece, stream.size() * 2 - at), read);
    session.Finish(read);
    EXPECT_EQ(lastEnd, static_cast<int64_t>(stream.size() * 2));
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], expected[i]) << "frame " << i;
    EXPECT_EQ(session.FailedDrawsText(), "");
  }
}

// A seek: after part of one update and many frames of loud music, a
// Restart, then the stream from its start again. The frames from there on
// are a new session's: no bytes of the old update and no levels built up
// before it carry over.
TEST(VisualSession, DrawsAfterARestartAsANewSessionDoes) {
  AnalyzerSettings settings;
  const std::vector<int16_t> stream = Music(2, 12000);
  const auto expected = FramesAsZthostDraws(stream, 2, 44100, settings);
  VisualSession session(BinFile("ztgraph"));
  session.Configure(2, 44100, settings);
  std::vector<std::vector<uint8_t>> frames;
  auto read = [&](const DrawnUpdate& update) {
    EXPECT_EQ(update.index, static_cast<int64_t>(frames.size()));
    frames.emplace_back(static_cast<size_t>(settings.width * settings.height * 3));
    session.ReadFrame(PixelLayout::kRgb, frames.back().data(), static_cast<size_t>(settings.width) * 3);
  };
  const size_t bytes = stream.size() * 2;
  const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
  session.Push(data + 7777, bytes - 7777 - 3001, read);  // ends inside an update
  ASSERT_GT(frames.size(), 3u);
  frames.clear();
  session.Restart();
  session.Push(data, bytes, read);
  session.Finish(read);
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], expected[i]) << "frame " << i;
}

// A gap: part of an update, then the rest of the stream after a piece left
// out. Dropping the pending update keeps the levels: the frames are those
// of the stream with the dropped bytes and the gap cut out.
TEST(VisualSession, DropsAPendingUpdateAndKeepsTheLevels) {
  AnalyzerSettings settings;
  const std::vector<int16_t> stream = Music(2, 12000);
  VisualSession session(BinFile("ztgraph"));
  session.Configure(2, 44100, settings);
  const size_t update = static_cast<size_t>(session.BytesPerUpdate()) / 2;  // samples
  const size_t first = 3 * update + 777, rest = 5 * update + 1001;          // the gap between them
  std::vector<int16_t> joined(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(3 * update));
  joined.insert(joined.end(), stream.begin() + static_cast<std::ptrdiff_t>(rest), stream.end());
  const auto expected = FramesAsZthostDraws(joined, 2, 44100, settings);
  std::vector<std::vector<uint8_t>> frames;
  auto read = [&](const DrawnUpdate&) {
    frames.emplace_back(static_cast<size_t>(settings.width * settings.height * 3));
    session.ReadFrame(PixelLayout::kRgb, frames.back().data(), static_cast<size_t>(settings.width) * 3);
  };
  session.Push(stream.data(), first * 2, read);
  session.DropPendingUpdate();
  session.Push(stream.data() + rest, (stream.size() - rest) * 2, read);
  session.Finish(read);
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], expected[i]) << "frame " << i;
}

TEST(VisualSession, ReportsWhatIsWrongWithThePluginOrTheStream) {
  static const struct {
    const char* name;
    std::string plugin, hostLibraries;
    int channels, rate;
    std::string message;  // a part of the one line the user sees
  } cases[] = {
    {"no such file", "./no-such-plugin.so", "", 2, 44100,
     "cannot load plug-in './no-such-plugin.so': No such file"},
    // Said of the plug-in, not of the libraries that are not beside it either.
    {"no such file or folder", "/nonexistent/ztgraph.so", "", 2, 44100,
     "cannot load plug-in '/nonexistent/ztgraph.so': No such file"},
#if defined(_WIN32)
    {"not a plug-in", "./qvgu3260.dll", "", 2, 44100,
     "is not a ztgraph plug-in: it has no export ZTCreateInstance"},
#else
    {"not a plug-in", "./libqvgu3260.so", "", 2, 44100,
     "is not a ztgraph plug-in: it has no export ZTCreateInstance"},
    // Windows has no graphics library to open: the frame is the system's.
    {"no graphics library in the folder", BinFile("ztgraph"), "/nonexistent", 2, 44100,
     "cannot load plug-in '" + BinFile("ztgraph") +
         "': cannot load the host's graphics library '/nonexistent/libqvgu3260.so'"},
#endif
    {"creation fails", BinFile("zthost_test_failing_plugin"), "", 2, 44100, "could not create an analyzer"},
    {"update period out of bounds", BinFile("zthost_fault_zero_period"), "", 2, 44100, "GetUpdatePeriod"},
    {"update too large", BinFile("zthost_fault_huge_update"), "", 2, 44100, "GetBytesPerUpdate"},
    {"no channels", BinFile("ztgraph"), "", 0, 44100, "cannot show audio of 0 channels at 44100 Hz"},
    {"no rate", BinFile("ztgraph"), "", 2, 0, "cannot show audio of 2 channels at 0 Hz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      VisualSession session(c.plugin, c.hostLibraries);
      session.Configure(c.channels, c.rate, AnalyzerSettings());
      ADD_FAILURE() << "no error";
    } catch (const HostError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  VisualSession session(BinFile("ztgraph"));
  const uint8_t byte = 0;
  EXPECT_THROW(session.Push(&byte, 1, [](const DrawnUpdate&) {}), HostError);  // before any format
  session.Configure(2, 44100, AnalyzerSettings());
  EXPECT_THROW(session.SetSize(0, 10), HostError);
}

TEST(VisualSession, CountsFailedDrawsAndGoesOn) {
  VisualSession session(BinFile("zthost_fault_draw_fails"));
  session.Configure(1, 8000, AnalyzerSettings());
  const std::vector<int16_t> stream = Music(1, 4000);
  int failed = 0;
  session.Push(stream.data(), stream.size() * 2,
               [&](const DrawnUpdate& update) { failed += update.drawFailed; });
  session.Finish([&](const DrawnUpdate& update) { failed += update.drawFailed; });
  EXPECT_GT(failed, 0);
  EXPECT_NE(session.FailedDrawsText().find("Draw failed " + std::to_string(failed) + " of " +
                                           std::to_string(session.Draws())),
            std::string::npos)
      << session.FailedDrawsText();
}

void SetPluginVariable(const char* value) {
#if defined(_WIN32)
  _putenv_s(kPluginEnvironmentVariable, value);
#else
  if (*value == '\0')
    unsetenv(kPluginEnvironmentVariable);
  else
    setenv(kPluginEnvironmentVariable, value, 1);
#endif
}

TEST(PluginLocation, TakesTheVariableThenTheFirstPlaceThatHoldsTheFile) {
  // The test program stands in for an adapter: it lies in bin/ beside the
  // plug-in, as an adapter lies in its player's folder.
  static const int here = 0;
  const std::string folder = ModuleFolder(&here);
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(folder.back(), '/');
  const std::string plugin = BinFile("ztgraph").substr(2);
  EXPECT_EQ(DefaultPluginPath(&here, {"../ztgraph/no-such.so", plugin.c_str()}), folder + plugin);
  // Nowhere: the first place, so that the error names it.
  EXPECT_EQ(DefaultPluginPath(&here, {"../ztgraph/no-such.so", "no-such.so"}),
            folder + "../ztgraph/no-such.so");
  SetPluginVariable("/somewhere/else.so");
  EXPECT_EQ(DefaultPluginPath(&here, {plugin.c_str()}), "/somewhere/else.so");
  SetPluginVariable("");
  EXPECT_EQ(DefaultPluginPath(&here, {plugin.c_str()}), folder + plugin);
}

}  // namespace
