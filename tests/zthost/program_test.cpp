// zthost as users run it, in both builds (zthost.exe under Wine): the frames
// it renders from a small generated WAV, their count and their pinned
// hashes, which both builds must give byte for byte; the frames checked
// against the bar layout and zone colours that the plug-in draws; the three
// outputs agreeing with each other; info and --version; and every kind of
// bad input ending in one line on standard error and a non-zero status.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cinttypes>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

#if !defined(_WIN32)
#include <gif_lib.h>
#endif

namespace {

using namespace zthost_test;

struct Fixture {
  const char* name;
  int channels;
  int sampleRate;
  int frames;
};

// Stereo at 11025 Hz: 2206 bytes per update at 20 updates per second
// (44100 / 20 = 2205, odd, made even), so updates end inside a frame and the
// last one is short. Mono at 8000 Hz: 800 bytes, and a half-size last update.
const Fixture kStereo = {"stereo", 2, 11025, 3000};
const Fixture kMono = {"mono", 1, 8000, 1000};

std::string WriteFixture(const std::string& directory, const Fixture& f) {
  const std::string path = directory + f.name + ".wav";
  WriteFile(path, MakeWav(f.channels, f.sampleRate, FixtureSamples(f.channels, f.frames)));
  return path;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows text streams end lines in CR LF
    lines.push_back(line);
  }
  return lines;
}

// The byte counts of the Draw calls in a call log.
std::vector<int> DrawSizes(const std::string& log) {
  std::vector<int> sizes;
  for (const std::string& line : Lines(log)) {
    int bytes = 0;
    if (std::sscanf(line.c_str(), "Draw %d", &bytes) == 1) sizes.push_back(bytes);
  }
  return sizes;
}

std::vector<uint64_t> FrameHashes(const std::string& raw, size_t frameBytes) {
  std::vector<uint64_t> hashes;
  for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes)
    hashes.push_back(Fnv1a(reinterpret_cast<const uint8_t*>(raw.data()) + at, frameBytes));
  return hashes;
}

std::string HashList(const std::vector<uint64_t>& hashes) {
  std::string text;
  char one[24];
  for (uint64_t h : hashes) {
    std::snprintf(one, sizeof one, "0x%016" PRIx64 ", ", h);
    text += one;
  }
  return text;
}

class ZthostProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { directory = new std::string(ScratchDirectory("program")); }
  static void TearDownTestSuite() { delete directory; }
  static std::string* directory;
};
std::string* ZthostProgram::directory = nullptr;

TEST_F(ZthostProgram, FixtureIsTheSameFileInEveryBuild) {
  // The fixture is made in integers; this pins its bytes, so that a frame
  // hash that differs between the builds cannot come from the input.
  EXPECT_EQ(Fnv1a(MakeWav(2, 11025, FixtureSamples(2, 3000))), 988136180228737593ull);
  EXPECT_EQ(Fnv1a(MakeWav(1, 8000, FixtureSamples(1, 1000))), 11155281135666712394ull);
}

// Frame count, update sizes and frame hashes for the fixtures.
//
// Where the pinned hashes come from: recorded from the native build's
// output, after the same frames had passed the independent layout and colour
// check below (FramesShowTheBarsWhereAndInTheColoursTheyBelong) and matched
// zthost.exe's output under Wine, which draws through GDI rather than our
// pixel surfaces. They pin the whole chain: reading, cutting into updates,
// the plug-in's analysis and drawing, and reading the frame back.
TEST_F(ZthostProgram, RendersEveryUpdateAsOnePinnedFrame) {
  static const struct {
    const char* name;
    const Fixture* fixture;
    std::vector<std::string> options;
    int width, height;
    std::vector<int> drawSizes;  // ceil(bytes / bytes per update) of them
    std::vector<uint64_t> hashes;
  } cases[] = {
      // 12000 bytes in updates of 2206.
      {"stereo 320x120",
       &kStereo,
       {},
       320,
       120,
       {2206, 2206, 2206, 2206, 2206, 970},
       {0x7945d0b0e68eb1a5, 0x095d7b24056e2b34, 0x9a5b11fe493b38aa, 0xe86154764f6ea287, 0x33ea2ea50cc885df,
        0x3a48929b46f3c0b8}},
      // 2000 bytes in updates of 800.
      {"mono 64x30",
       &kMono,
       {"--size", "64x30"},
       64,
       30,
       {800, 800, 400},
       {0x5dfc2e5d85e1bf85, 0xff09b72728a3151a, 0xcda61c5de1d9940f}},
      // SetUpdateRate(0, 0, 100): 5 updates a second, 44100 / 5 = 8820 bytes.
      {"stereo at 5 per second",
       &kStereo,
       {"--rate", "0,0,100", "--size", "100x40"},
       100,
       40,
       {8820, 3180},
       {0x504e411c20fac0ad, 0x9ae99b4adcd7e851}},
      {"stereo in colour",
       &kStereo,
       {"--colors", "#FF0000,#FFFF00,#0000FF", "--size", "200x90"},
       200,
       90,
       {2206, 2206, 2206, 2206, 2206, 970},
       {0xe9a6d5005d3ff587, 0xc1ea6b91b3f4c2ed, 0x7d40a19e66b77bf5, 0x76b11fb9a9fd6fed, 0xfa39652bf72ed4f1,
        0x021789fd7f59096d}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = WriteFixture(*directory, *c.fixture);
    const std::string raw = *directory + "frames.raw", log = *directory + "calls.log";
    std::vector<std::string> args = {"render", input, "--raw", raw, "--debug", log};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramResult run = RunZthost(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(DrawSizes(ReadFile(log)), c.drawSizes);
    const std::string frames = ReadFile(raw);
    const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3;
    EXPECT_EQ(frames.size(), c.drawSizes.size() * frameBytes);
    const std::vector<uint64_t> hashes = FrameHashes(frames, frameBytes);
    EXPECT_EQ(hashes, c.hashes) << "frame hashes: " << HashList(hashes);
  }
}

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// Checks one frame against the bar layout, worked out here from the drawing
// rules rather than taken from the plug-in: 16 bars of w = (W - 34) / 16
// pixels with 2-pixel gaps from x0 = (W - 16w - 34) / 2 + 2; segments one
// pixel high on rows B - 2 - 3k, bottom first; segment k in zone
// min(2, 3k / (H / 3)), zone 0 the bottom. Every lit pixel must lie on a
// segment of its bar in its zone's colour, every bar be the same across its
// width and solid from the bottom up, and the rest black. Returns the bars'
// segment counts.
std::vector<int> CheckFrameLayout(const uint8_t* rgb, int width, int height, const Rgb zones[3]) {
  const Rgb black = {0, 0, 0};
  const int n = 16, w = (width - 2 * n - 2) / n, x0 = (width - n * w - 2 * n - 2) / 2 + 2;
  const int zoneHeight = height / 3;
  auto pixel = [&](int x, int y) {
    const uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
    return Rgb{p[0], p[1], p[2]};
  };
  std::vector<int> segments(n, 0);
  for (int bar = 0; bar < n; ++bar) {
    const int left = x0 + bar * (w + 2);
    bool ended = false;
    for (int k = 0; 3 * k + 2 <= height; ++k) {
      const int row = height - 2 - 3 * k;
      const Rgb colour = pixel(left, row);
      if (colour == black) {
        ended = true;
        continue;
      }
      EXPECT_FALSE(ended) << "bar " << bar << " has a gap below segment " << k;
      const int zone = std::min(2, 3 * k / zoneHeight);
      EXPECT_EQ(colour, zones[zone]) << "bar " << bar << " segment " << k;
      for (int x = left; x < left + w; ++x)
        if (pixel(x, row) != colour)
          ADD_FAILURE() << "bar " << bar << " is not even at x " << x << " row " << row;
      ++segments[bar];
    }
  }
  // Everything off the segments is background.
  for (int y = 0; y < height; ++y) {
    const bool segmentRow = (height - 2 - y) % 3 == 0 && y <= height - 2;
    for (int x = 0; x < width; ++x) {
      const int inBar = x - x0;
      const bool barColumn = inBar >= 0 && inBar < n * (w + 2) && inBar % (w + 2) < w;
      if (!(segmentRow && barColumn) && pixel(x, y) != black) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is lit off the bars";
        return segments;
      }
    }
  }
  return segments;
}

TEST_F(ZthostProgram, FramesShowTheBarsWhereAndInTheColoursTheyBelong) {
  static const struct {
    const char* name;
    std::vector<std::string> options;
    int width, height;
    Rgb zones[3];  // bottom, middle, top
  } cases[] = {
      // The plug-in's own colours: green in every zone.
      {"own colours", {}, 320, 120, {{0, 255, 0}, {0, 255, 0}, {0, 255, 0}}},
      // TOP,MID,BOTTOM: a swap of red and blue, or of the zones, shows here.
      {"chosen colours",
       {"--colors", "#FF0000,#FFFF00,#0000FF"},
       200,
       90,
       {{0, 0, 255}, {255, 255, 0}, {255, 0, 0}}},
      {"odd width",
       {"--colors", "#102030,#405060,#708090"},
       205,
       61,
       {{0x70, 0x80, 0x90}, {0x40, 0x50, 0x60}, {0x10, 0x20, 0x30}}},
  };
  const std::string input = WriteFixture(*directory, kStereo);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string raw = *directory + "layout.raw";
    std::vector<std::string> args = {
        "render", input, "--raw", raw, "--size", std::to_string(c.width) + "x" + std::to_string(c.height)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramResult run = RunZthost(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string frames = ReadFile(raw);
    const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3;
    ASSERT_EQ(frames.size(), 6 * frameBytes);
    int tallest = 0;
    for (size_t f = 0; f < 6; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      std::vector<int> segments = CheckFrameLayout(
          reinterpret_cast<const uint8_t*>(frames.data()) + f * frameBytes, c.width, c.height, c.zones);
      for (int s : segments) tallest = std::max(tallest, s);
    }
    // The square wave is loud: some bar reaches the top zone.
    EXPECT_GT(3 * (tallest - 1), 2 * (c.height / 3));
  }
}

// --raw, --frames and --out in one run: the PNG and GIF frames hold the very
// pixels of the raw ones; the GIF shows each for the update period and loops.
TEST_F(ZthostProgram, EveryOutputHoldsTheSameFrames) {
  const std::string input = WriteFixture(*directory, kStereo);
  const std::string raw = *directory + "all.raw", pngs = *directory + "pngs", gif = *directory + "all.gif";
  std::vector<std::string> args = {"render", input, "--raw", raw, "--frames", pngs, "--size", "96x40"};
#if !defined(_WIN32)
  args.insert(args.end(), {"--out", gif});
#endif
  ProgramResult run = RunZthost(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string frames = ReadFile(raw);
  const size_t frameBytes = 96 * 40 * 3;
  ASSERT_EQ(frames.size(), 6 * frameBytes);
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE("PNG frame " + std::to_string(f + 1));
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", f + 1);
    int w = 0, h = 0, components = 0;
    stbi_uc* png = stbi_load((pngs + name).c_str(), &w, &h, &components, 3);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(png), frameBytes),
              frames.substr(f * frameBytes, frameBytes));
    stbi_image_free(png);
  }
  EXPECT_FALSE(FileExists(pngs + "/frame-00007.png"));
#if !defined(_WIN32)
  // Native only: the Windows build writes no GIF.
  int error = 0;
  GifFileType* file = DGifOpenFileName(gif.c_str(), &error);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(DGifSlurp(file), GIF_OK);
  ASSERT_EQ(file->ImageCount, 6);
  EXPECT_EQ(file->SWidth, 96);
  EXPECT_EQ(file->SHeight, 40);
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE("GIF frame " + std::to_string(f));
    const SavedImage& image = file->SavedImages[f];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : file->SColorMap;
    ASSERT_NE(map, nullptr);
    std::string pixels;
    for (int i = 0; i < 96 * 40; ++i) {
      const GifColorType& colour = map->Colors[image.RasterBits[i]];
      pixels += static_cast<char>(colour.Red);
      pixels += static_cast<char>(colour.Green);
      pixels += static_cast<char>(colour.Blue);
    }
    EXPECT_EQ(pixels, frames.substr(f * frameBytes, frameBytes));
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(file, f, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 5);  // hundredths: the 50 ms update period
  }
  bool loops = false;
  for (int i = 0; i + 1 < file->SavedImages[0].ExtensionBlockCount; ++i) {
    const ExtensionBlock& block = file->SavedImages[0].ExtensionBlocks[i];
    if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
        std::string(reinterpret_cast<char*>(block.Bytes), 11) == "NETSCAPE2.0")
      loops = true;
  }
  EXPECT_TRUE(loops);
  DGifCloseFile(file, &error);
#endif
}

// Raw s16le on standard input gives the frames the WAV gives.
// --stats reports on standard error and changes no frame: the same raw
// output as without it, and figures that add up.
TEST_F(ZthostProgram, StatsReportTheFramesAndTheirCostAndChangeNothing) {
  const std::string input = WriteFixture(*directory, kStereo);
  const std::string plain = *directory + "plain.raw", counted = *directory + "counted.raw";
  ProgramResult without = RunZthost({"render", input, "--raw", plain, "--size", "96x40"});
  ProgramResult with = RunZthost({"render", input, "--raw", counted, "--size", "96x40", "--stats"});
  ASSERT_EQ(without.exitCode, 0) << without.err;
  ASSERT_EQ(with.exitCode, 0) << with.err;
  EXPECT_EQ(ReadFile(counted), ReadFile(plain));
  long long frames = 0;
  int width = 0, height = 0;
  double cpu = -1, perFrame = -1, wall = -1, in = -1, draw = -1, accumulation = -1, paint = -1, back = -1,
         out = -1;
  const std::vector<std::string> lines = Lines(with.err);
  ASSERT_GE(lines.size(), 4u) << with.err;
  EXPECT_EQ(std::sscanf(lines[0].c_str(), "render stats: %lld frames of %dx%d", &frames, &width, &height), 3);
  EXPECT_EQ(std::sscanf(lines[1].c_str(), "  CPU time %lf s (user + system, the whole process), %lf us", &cpu,
                        &perFrame),
            2)
      << lines[1];
  EXPECT_EQ(std::sscanf(lines[2].c_str(), "  wall time %lf s", &wall), 1) << lines[2];
  EXPECT_EQ(
      std::sscanf(lines[3].c_str(),
                  "  per frame, us (steady clock): input %lf, Draw %lf (accumulation ~%lf, paint ~%lf: a "
                  "frozen Draw), read-back %lf, output %lf",
                  &in, &draw, &accumulation, &paint, &back, &out),
      6)
      << lines[3];
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(width, 96);
  EXPECT_EQ(height, 40);
  EXPECT_GT(cpu, 0);
  EXPECT_NEAR(perFrame, cpu / 6 * 1e6, (0.0005 / 6) * 1e6 + 0.05);  // the seconds printed to 3 decimals
  for (const double v : {wall, in, draw, accumulation, paint, back, out}) EXPECT_GE(v, 0);
  EXPECT_LE((in + draw + back + out) * 6 * 1e-6, wall + 0.001);  // the steps lie within the render
}

TEST_F(ZthostProgram, ReadsRawPcmFromStandardInput) {
  const std::string input = WriteFixture(*directory, kStereo);
  const std::string fromFile = *directory + "file.raw", fromPipe = *directory + "pipe.raw";
  ProgramResult file = RunZthost({"render", input, "--raw", fromFile, "--size", "64x30"});
  ASSERT_EQ(file.exitCode, 0) << file.err;
  const std::string wav = MakeWav(2, 11025, FixtureSamples(2, 3000));
  ProgramResult pipe = RunZthost(
      {"render", "-", "--channels", "2", "--sample-rate", "11025", "--raw", fromPipe, "--size", "64x30"},
      wav.substr(44));  // the samples without the header
  ASSERT_EQ(pipe.exitCode, 0) << pipe.err;
  EXPECT_EQ(ReadFile(fromPipe), ReadFile(fromFile));
  // And --raw - writes the frames to standard output.
  ProgramResult toStdout = RunZthost({"render", input, "--raw", "-", "--size", "64x30"});
  ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, ReadFile(fromFile));
}

// A damaged file found by the WAV fuzzer: its LIST chunk holds entries that
// run past it. Our reader skips the LIST and plays the data; the system's
// libsndfile (1.2.0) loops for ever in sf_open on it, which natively made
// zthost hang before WAV went through our reader first.
TEST_F(ZthostProgram, PlaysAWavWhoseListChunkIsDamaged) {
  const std::string hex =
      "524946463e000000574156454a554e4b0300000061626300666d74201000000001000100401f0000803e000002001000"
      "4c49535428000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffffffffffffffff6300"
      "666d74201000000001000100401f0000803e0000020010004c49535428000000feff0100601f0000c05d000003001800"
      "160046443e0000005741565f4a554e4b0300000061626300696d74201000000001000100401f0000803e020000100000"
      "4c49535428000000feff017a401f0000c05d000003001800646174610300000001000000000010010300000061626300"
      "666d74201000000001000100441f0000803e0000020010004c49535428000000feff0100401f0000c05d000024001800"
      "160046443e00feffffff56454a554e4b0300000061626300696d74201000000001000100401f00000000000000005900"
      "4c6d7420100000000100027f38db00d06100000057415645646174610300000061626300666d74201000000001000300"
      "00000000feff01237a401f0000c05d000003001800646174610300000001000000000010010300006d74201000000001"
      "7f00f700524946463e00000aa9bea9bab5aa90634e0f";
  std::string wav;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    wav += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  const std::string path = ScratchDirectory("damaged") + "list.wav",
                    out = ScratchDirectory("damaged") + "list.rgb";
  WriteFile(path, wav);
  ProgramResult run = RunZthost({"render", path, "--raw", out, "--size", "40x20"});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // A few samples of mono 16-bit data: one short update, one frame.
  EXPECT_EQ(ReadFile(out).size(), 40u * 20 * 3);
}

#if !defined(_WIN32)
// The same damaged LIST chunk in an IMA ADPCM file made by sox, which only
// libsndfile reads: before the data it is refused with one line, after the
// data the audio plays as if it were not there. Either way no hang (the
// file sent libsndfile looping in sf_open).
TEST_F(ZthostProgram, RefusesOrPlaysAroundADamagedListInAFileForLibsndfile) {
  const std::string d = ScratchDirectory("damaged-adpcm");
  const std::string clean = d + "clean.wav";
  ProgramResult sox = RunProgram("/usr/bin/sox", {"-n", "-r", "22050", "-c", "1", "-e", "ima-adpcm", clean,
                                                  "synth", "0.5", "sine", "440"});
  ASSERT_EQ(sox.exitCode, 0) << sox.err;
  const std::string wav = ReadFile(clean);
  ASSERT_EQ(wav.substr(0, 4), "RIFF");
  // Its chunks after "WAVE", each name, size and body (padded to even).
  std::vector<std::string> chunks;
  size_t dataIndex = 0;
  for (size_t at = 12; at + 8 <= wav.size();) {
    const uint32_t size = static_cast<uint8_t>(wav[at + 4]) | static_cast<uint8_t>(wav[at + 5]) << 8 |
                          static_cast<uint8_t>(wav[at + 6]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 7])) << 24;
    if (wav.compare(at, 4, "data") == 0) dataIndex = chunks.size();
    const size_t length = 8 + size + (size & 1);
    chunks.push_back(wav.substr(at, length));
    at += length;
  }
  ASSERT_EQ(chunks[dataIndex].substr(0, 4), "data");
  // A list whose entries are nothing but 0xFF bytes: no name, no sane size.
  std::string list = std::string("LIST") + '\x28' + std::string(3, '\0') + std::string(0x28, '\xFF');
  auto withList = [&](size_t at) {
    std::vector<std::string> parts = chunks;
    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), list);
    std::string body = "WAVE";
    for (const std::string& part : parts) body += part;
    std::string riff = "RIFF";
    for (int i = 0; i < 4; ++i) riff += static_cast<char>(body.size() >> (8 * i));
    return riff + body;
  };
  const std::string cleanFrames = d + "clean.rgb";
  ProgramResult good = RunZthost({"render", clean, "--raw", cleanFrames, "--size", "40x20"});
  ASSERT_EQ(good.exitCode, 0) << good.err;

  const std::string before = d + "list-before-data.wav", after = d + "list-after-data.wav";
  WriteFile(before, withList(dataIndex));
  WriteFile(after, withList(dataIndex + 1));
  ProgramResult refused =
      RunProgram(ZthostPath(), {"render", before, "--raw", d + "before.rgb", "--size", "40x20"}, "", 20);
  ASSERT_FALSE(refused.timedOut);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "zthost: cannot read '" + before + "': a damaged WAV file: chunk 'LIST' at byte " +
                             std::to_string(12 + chunks[0].size() + (dataIndex > 1 ? chunks[1].size() : 0)) +
                             " of a type without a name (FF FF FF FF)\n");
  EXPECT_FALSE(FileExists(d + "before.rgb"));
  ProgramResult played =
      RunProgram(ZthostPath(), {"render", after, "--raw", d + "after.rgb", "--size", "40x20"}, "", 20);
  ASSERT_FALSE(played.timedOut);
  EXPECT_EQ(played.exitCode, 0) << played.err;
  EXPECT_EQ(ReadFile(d + "after.rgb"), ReadFile(cleanFrames));
}
#endif

TEST_F(ZthostProgram, InfoTellsTheNameTheTextsAndTheUpdateSizes) {
  static const struct {
    const char* name;
    std::vector<std::string> options;
    int periodMs;
    const char* bytesLine;  // by the bytes-per-update rule: rate * channels * (bits / 8) / updates, made even
  } cases[] = {
      {"default format", {}, 50, "bytes per update  8820 (2 channels, 44100 Hz, 16 bits)"},
      {"mono 22050",
       {"--channels", "1", "--sample-rate", "22050"},
       50,
       "bytes per update  2206 (1 channels, 22050 Hz, 16 bits)"},
      {"8 bits",
       {"--channels", "1", "--sample-rate", "11025", "--bits", "8"},
       50,
       "bytes per update  552 (1 channels, 11025 Hz, 8 bits)"},
      {"slowest rate", {"--rate", "0,0,100"}, 200, "bytes per update  35280 (2 channels, 44100 Hz, 16 bits)"},
      {"rate 12", {"--rate", "50,0,100"}, 83, "bytes per update  14700 (2 channels, 44100 Hz, 16 bits)"},
      // Counts are decimal: a leading zero does not make them octal.
      {"leading zeros",
       {"--channels", "010", "--sample-rate", "022050", "--bits", "016"},
       50,
       "bytes per update  22050 (10 channels, 22050 Hz, 16 bits)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"info"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramResult run = RunZthost(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0].substr(0, 18), "plug-in           ");
    EXPECT_EQ(lines[1], "display name      Graph Analyzer");
    EXPECT_EQ(lines[2], "menu text         &Graph Analyzer");
    EXPECT_EQ(lines[3], "update period     " + std::to_string(c.periodMs) + " ms");
    EXPECT_EQ(lines[4], c.bytesLine);
  }
  // A file's own format, and its length.
  const std::string mono = WriteFixture(*directory, kMono);
  ProgramResult run = RunZthost({"info", mono});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[1], "input             " + mono + ", 0.125 s");
  EXPECT_EQ(lines[5], "bytes per update  800 (1 channels, 8000 Hz, 16 bits)");
}

// ZTHOST_EXPECTED_VERSION: the project's version as CMake knows it.
TEST_F(ZthostProgram, VersionIsTheProjects) {
  ProgramResult run = RunZthost({"--version"});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out), std::vector<std::string>{"zthost " ZTHOST_EXPECTED_VERSION});
  EXPECT_EQ(run.err, "");
}

#if defined(_WIN32)
const char* const kGraphicsLibrary = "qvgu3260.dll";
const char* const kLibraryExtension = ".dll";
#else
const char* const kGraphicsLibrary = "libqvgu3260.so";
const char* const kLibraryExtension = ".so";
#endif

// Each bad input: exit status 1 for a failure of the work, 2 for a command
// line that cannot be right; one line on standard error; nothing on standard
// output; no hang and no crash (a crash would show as 128 + signal or as a
// Windows exception code).
TEST_F(ZthostProgram, BadInputGetsOneClearLineAndAFailingStatus) {
  const std::string d = *directory;
  WriteFile(d + "text.wav", "this is not a sound, only some words\n");
  WriteFile(d + "empty.wav", "");
  std::string zeroChannels = MakeWav(1, 8000, {1, 2, 3, 4});
  zeroChannels[22] = 0;  // the channel count
  WriteFile(d + "zero-channels.wav", zeroChannels);
  WriteFile(d + "silent.wav", MakeWav(2, 44100, {}));
  const std::string good = WriteFixture(d, kStereo);
  const std::string here = ProgramDirectory();
  const std::string failing = here + "zthost_test_failing_plugin" + kLibraryExtension;
  const std::string partial = here + "zthost_test_partial_plugin" + kLibraryExtension;
  const std::string graphics = here + kGraphicsLibrary;
  // Every render names an output: zthost.exe has no GIF, its default.
  const std::string out = d + "bad.raw";
  std::string aDirectory = ScratchDirectory("program-dir");
  aDirectory.pop_back();  // as a user would name it

  static const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // the line, or its start when it ends in "..."
  } cases[] = {
    {"missing file",
     {"render", d + "missing.wav", "--raw", out},
     1,
     "zthost: cannot open '" + d + "missing.wav': No such file or directory"},
    {"a directory",
     {"render", aDirectory, "--raw", out},
     1,
     "zthost: cannot open '" + aDirectory + "': Is a directory"},
    {"not audio",
     {"render", d + "text.wav", "--raw", out},
     1,
     "zthost: cannot read '" + d + "text.wav': not an audio file (..."},
    {"empty file",
     {"render", d + "empty.wav", "--raw", out},
     1,
     "zthost: cannot read '" + d + "empty.wav': not an audio file (..."},
    // libsndfile and our reader word the reason differently.
    {"zero channels",
     {"render", d + "zero-channels.wav", "--raw", out},
     1,
     "zthost: cannot read '" + d + "zero-channels.wav': ..."},
    {"no samples",
     {"render", d + "silent.wav", "--raw", out},
     1,
     "zthost: '" + d + "silent.wav' holds no audio: nothing to render"},
    {"no samples on standard input",
     {"render", "-", "--raw", out},
     1,
     "zthost: 'standard input' holds no audio: nothing to render"},
    {"plug-in missing",
     {"render", good, "--plugin", d + "none" + kLibraryExtension, "--raw", out},
     1,
     "zthost: cannot load plug-in '" + d + "none" + kLibraryExtension + "': No such file or directory"},
    {"plug-in not a library",
     {"info", "--plugin", d + "text.wav"},
     1,
     "zthost: cannot load plug-in '" + d + "text.wav': ..."},
    {"plug-in without ZTCreateInstance",
     {"info", "--plugin", graphics},
     1,
     "zthost: '" + graphics + "' is not a ztgraph plug-in: it has no export ZTCreateInstance"},
    {"plug-in without SetDLLAccessPath",
     {"render", good, "--plugin", partial, "--raw", out},
     1,
     "zthost: '" + partial + "' is not a ztgraph plug-in: it has no export SetDLLAccessPath"},
    {"plug-in that makes no analyzer",
     {"render", good, "--plugin", failing, "--raw", out},
     1,
     "zthost: the plug-in '" + failing + "' could not create an analyzer (0x8007000E)"},
    {"output not writable",
     {"render", good, "--raw", d + "no-such-dir/x.raw"},
     1,
     "zthost: cannot write '" + d + "no-such-dir/x.raw': No such file or directory"},
    {"unknown option",
     {"render", "--bogus", "--raw", out},
     2,
     "zthost: The following argument was not expected: --bogus"},
    {"unknown command",
     {"paint"},
     2,
     "zthost: unknown command 'paint': the commands are render, play, info and check"},
    {"no command",
     {},
     2,
     "zthost: a command is needed: render, play, info or check (zthost --help tells more)"},
    {"bad size",
     {"render", good, "--size", "320", "--raw", out},
     2,
     "zthost: --size: expected WxH with each side 1 to 4096, like 320x120, not '320'"},
    {"bad colours",
     {"render", good, "--colors", "red,green,blue", "--raw", out},
     2,
     "zthost: --colors: expected TOP,MID,BOTTOM as #RRGGBB..."},
    {"bad rate",
     {"render", good, "--rate", "fast", "--raw", out},
     2,
     "zthost: --rate: expected POS,MIN,MAX, like 50,0,100, not 'fast'"},
    {"zero channels on standard input",
     {"render", "-", "--channels", "0", "--raw", out},
     2,
     "zthost: --channels: ..."},
    {"hexadecimal channel count",
     {"render", "-", "--channels", "0x10", "--raw", out},
     2,
     "zthost: --channels: expected a whole number from 1 to 256, not '0x10'"},
    {"sample rate after a blank",
     {"info", "--sample-rate", " 8000"},
     2,
     "zthost: --sample-rate: expected a whole number from 1 to 1000000, not ' 8000'"},
    {"raw options with a file",
     {"render", good, "--sample-rate", "8000", "--raw", out},
     2,
     "zthost: --channels and --sample-rate describe raw input on standard input ('-') only"},
    {"capture and a file",
     {"render", good, "--capture", "mic", "--seconds", "1", "--raw", out},
     2,
     "zthost: --capture and INPUT '" + good + "' exclude each other: choose one"},
    {"capture without an end",
     {"render", "--capture", "mic", "--raw", out},
     2,
     "zthost: --capture needs --seconds N: a capture has no end of its own"},
    {"no seconds", {"render", good, "--seconds", "0", "--raw", out}, 2, "zthost: --seconds: ..."},
    {"video options without a video",
     {"render", good, "--codec", "libx264", "--raw", out},
     2,
     "zthost: --codec, --quality, --bitrate, --fps and --lossless need --out FILE.mp4, .mkv or .webm"},
    {"bitrate that is no number",
     {"render", good, "--out", d + "v.mp4", "--bitrate", "fast"},
     2,
     "zthost: --bitrate: expected bits per second from 1000 to 10G, as 800000, 800k or 2.5M, not 'fast'"},
    {"quality and bitrate",
     {"render", good, "--out", d + "v.mp4", "--quality", "20", "--bitrate", "2M"},
     2,
     "zthost: --quality and --bitrate exclude each other: choose one"},
    {"lossless at a quality",
     {"render", good, "--out", d + "v.mkv", "--lossless", "--quality", "20"},
     2,
     "zthost: --lossless takes neither --quality nor --bitrate"},
    {"info of a file with a format",
     {"info", good, "--channels", "1"},
     2,
     "zthost: INPUT '" + good + "' has its own format: leave out --channels, --sample-rate and --bits"},
#if defined(_WIN32)
    {"no video here",
     {"render", good, "--out", d + "v.mp4"},
     1,
     "zthost: this build writes no video (.mp4, .mkv, .webm): it has no FFmpeg libraries; use --frames DIR "
     "or "
     "--raw FILE"},
    // The Windows build has no GIF writer and no capture; its player needs
    // a display, which the test runner does not give it.
    {"no GIF here", {"render", good}, 1, "zthost: this build writes no GIF; use --frames DIR or --raw FILE"},
    {"no capture here",
     {"render", "--capture", "mic", "--seconds", "1", "--raw", out},
     1,
     "zthost: this build cannot capture sound; play a file instead"},
    {"play without a display", {"play", good}, 1, "zthost: cannot open a window: ..."},
#else
    // The test runs zthost without a controlling terminal.
    {"play without a terminal",
     {"play", good},
     1,
     "zthost: play draws in a terminal, and there is none: ..."},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult run = RunZthost(c.args);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    const bool prefix = c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "...") == 0;
    if (prefix)
      EXPECT_EQ(lines[0].substr(0, c.message.size() - 3), c.message.substr(0, c.message.size() - 3));
    else
      EXPECT_EQ(lines[0], c.message);
  }
  // A failed render leaves no output file behind.
  ProgramResult run = RunZthost({"render", d + "text.wav", "--raw", d + "left-behind.raw"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(FileExists(d + "left-behind.raw"));
}

}  // namespace
