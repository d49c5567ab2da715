// zthost's parts, in-process: how the stream is cut into updates, the
// option values, the path list handed to the plug-in, the terminal painter
// the demo signal, the input limit behind render --seconds and the silent
// sound output, and how check shows a plug-in's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "zthost/check/shown_text.h"
#include "zthost/input/audio_source.h"
#include "zthost/input/demo_signal.h"
#include "zthost/loop/host_loop.h"
#include "zthost/option_values.h"
#include "zthost/output/half_block_painter.h"
#include "zthost/output/sound_output.h"
#include "zthost/services/host_error.h"
#include "zthost/services/plugin_host.h"

namespace {

using namespace zthost;

// A source that hands out at most maxRead frames per call, as a pipe might.
class ListSource : public AudioSource {
 public:
  // The length is in frames: 6000 samples in 2 channels make 3000. With knowsLength false it is
  // -1, which stands for a stream of unknown length. The base class is initialised before the
  // members, so all is measured before it is moved into samples.
  ListSource(int channels, std::vector<int16_t> all, size_t maxFramesPerRead, bool knowsLength = true)
      : AudioSource("list", channels, 8000, knowsLength ? static_cast<int64_t>(all.size()) / channels : -1),
        samples(std::move(all)),
        maxRead(maxFramesPerRead) {}
  // Returns 0 once position reaches the end of samples, which is how a reader sees the end of the
  // stream.
  size_t ReadFrames(int16_t* out, size_t frameCount) override {
    const size_t channels = static_cast<size_t>(Channels());
    // The subtraction cannot wrap below zero, because position only ever grows by frames that were
    // still there.
    size_t frames = std::min({frameCount, maxRead, (samples.size() - position) / channels});
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(position),
              samples.begin() + static_cast<std::ptrdiff_t>(position + frames * channels), out);
    position += frames * channels;
    return frames;
  }

 private:
  std::vector<int16_t> samples;
  size_t maxRead;
  // Counts samples, not frames: one stereo frame moves it by 2.
  size_t position = 0;
};

// The streams built here stay far below 32768 samples, so each value occurs once and a lost,
// repeated or swapped sample shows up in a comparison.
std::vector<int16_t> Counting(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i);
  return v;
}

TEST(UpdateFeeder, CutsTheStreamIntoUpdatesOfTheAskedSize) {
  static const struct {
    const char* name;
    int channels;
    size_t samples;
    int32_t bytesPerUpdate;
    size_t maxFramesPerRead;
    // The last update carries the remainder: 6000 samples are 12000 bytes, five updates of 2206
    // take 11030, and 970 are left. With reads of one stereo frame (4 bytes), an update of 16
    // bytes has to be gathered from several reads.
    std::vector<int32_t> expected;  // byte counts, update by update
  } cases[] = {
      // 2206 bytes are 551.5 stereo frames: updates end inside a frame.
      {"stereo, half frames", 2, 6000, 2206, 1000, {2206, 2206, 2206, 2206, 2206, 970}},
      {"exact multiple", 1, 2400, 1600, 1000, {1600, 1600, 1600}},
      {"one short update", 2, 10, 8820, 1000, {20}},
      {"reads of one frame", 2, 30, 16, 1, {16, 16, 16, 12}},
      {"nothing", 2, 0, 8820, 1000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> stream = Counting(c.samples);
    ListSource source(c.channels, stream, c.maxFramesPerRead);
    UpdateFeeder feeder(source, c.bytesPerUpdate);
    std::vector<int32_t> sizes;
    std::vector<int16_t> handedOut;
    const int16_t* samples = nullptr;
    int32_t bytes = 0;
    while (feeder.Next(samples, bytes)) {
      sizes.push_back(bytes);
      // The size is in bytes and a sample has two, hence the half. Copying before the next call
      // means the check does not depend on how long the pointer stays valid.
      handedOut.insert(handedOut.end(), samples, samples + bytes / 2);
    }
    EXPECT_EQ(sizes, c.expected);
    EXPECT_EQ(handedOut, stream);  // nothing lost, nothing twice, in order
    EXPECT_EQ(feeder.UpdatesDone(), static_cast<int64_t>(c.expected.size()));
    // The source has been read to its end by now, so the count must come from its total length,
    // rounded up: 12000 / 2206 gives 6.
    EXPECT_EQ(ExpectedUpdates(source, c.bytesPerUpdate), static_cast<int64_t>(c.expected.size()));
  }
}

TEST(UpdateFeeder, RefusesAnUpdateSizeThatIsNoWholeNumberOfSamples) {
  // Each value fails for its own reason: 0 would never advance, -2 is even but negative, and 7
  // would split a 16-bit sample.
  for (int32_t bytes : {0, -2, 7}) {
    SCOPED_TRACE(bytes);
    ListSource source(2, Counting(100), 10);
    EXPECT_THROW(UpdateFeeder(source, bytes), HostError);
  }
  ListSource pipe(2, Counting(100), 10, false);
  EXPECT_EQ(ExpectedUpdates(pipe, 8820), -1);
}

TEST(OptionValues, ParsesSizesRatesAndColours) {
  int32_t w = 0, h = 0;
  ParseSize("--size", "320x120", w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 120);
  // 1 and 4096 are the two ends of the allowed range; 0 and 4097 are refused below.
  ParseSize("--size", "1x4096", w, h);
  EXPECT_EQ(h, 4096);
  UpdateRate rate = ParseRate("--rate", "50,0,4294967295");
  EXPECT_EQ(rate.position, 50u);
  EXPECT_EQ(rate.minimum, 0u);
  EXPECT_EQ(rate.maximum, 4294967295u);
  // #RRGGBB: red ends up in the low byte, as SetColors takes it.
  auto colors = ParseColors("--colors", "#FF0000,00ff00,#123456");
  EXPECT_EQ(colors[0], 0x000000FFu);
  // The second colour was given without # and in lower case, and both are accepted.
  EXPECT_EQ(colors[1], 0x0000FF00u);
  // The bytes are reversed: 12, 34, 56 as red, green, blue become 0x563412.
  EXPECT_EQ(colors[2], 0x00563412u);

  static const struct {
    const char* name;
    const char* text;
  } badSizes[] = {{"empty", ""},         {"one number", "320"},  {"zero", "0x10"},    {"too big", "4097x10"},
                  {"negative", "-5x10"}, {"trailing", "10x10x"}, {"blank", " 10x10"}, {"hex", "0x10x10"}};
  for (const auto& c : badSizes) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(ParseSize("--size", c.text, w, h), UsageError);
  }
  // 4294967296 is one more than 32 bits hold and would wrap to 0; -1 would wrap to 4294967295.
  // Both must be refused, not wrapped.
  for (const char* text : {"1,2", "1,2,3,4", "a,b,c", "1,,3", "4294967296,0,1", "-1,0,100"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseRate("--rate", text), UsageError);
  }
  for (const char* text :
       {"red,green,blue", "#FF0000,#00FF00", "#FF00000,#00FF00,#0000FF", "#GG0000,#00FF00,#0000FF"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseColors("--colors", text), UsageError);
  }
  try {
    ParseSize("--size", "big", w, h);
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()),
              "--size: expected WxH with each side 1 to 4096, like 320x120, not 'big'");
  }
}

TEST(PathList, NamesBothCategoriesAndEndsWithAnEmptyEntry) {
  const std::string list = MakePathList("C:\\Host\\");
  // The length is given because the text contains null characters, at which a plain C string would
  // end. It adds up as 19 + 1 for the first entry, 18 + 1 for the second and 1 for the empty entry
  // that closes the list.
  EXPECT_EQ(list, std::string("DT_Plugins=C:\\Host\\\0DT_Common=C:\\Host\\\0\0", 40));
  // The host's directory is zthost's own, in the Windows form.
  const std::string directory = HostDirectory();
  // Stops the test here on failure, since back() on an empty string is undefined.
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '\\');
  EXPECT_EQ(directory.find('/'), std::string::npos);
}

TEST(HalfBlockPainter, WritesTwoPixelsPerCellAndThenOnlyWhatChanged) {
  // 2 x 3 pixels: the odd last row is drawn over black.
  std::vector<uint8_t> frame = {
      255, 0, 0,   0, 255, 0,  // row 0
      0,   0, 255, 0, 255, 0,  // row 1
      1,   2, 3,   4, 5,   6,  // row 2
  };
  HalfBlockPainter painter;
  // The upper half block in UTF-8: the foreground colour paints the upper pixel of a cell and the
  // background colour the lower one.
  const std::string block = "\xE2\x96\x80";
  // The cursor is placed once per run of cells, and a colour is sent only when it differs from the
  // one in force: the last cell keeps the black background of its neighbour.
  EXPECT_EQ(painter.Paint(frame, 2, 3), "\033[1;1H\033[38;2;255;0;0m\033[48;2;0;0;255m" + block +
                                            "\033[38;2;0;255;0m\033[48;2;0;255;0m" + block +
                                            "\033[2;1H\033[38;2;1;2;3m\033[48;2;0;0;0m" + block +
                                            "\033[38;2;4;5;6m" + block + "\033[0m");
  EXPECT_EQ(painter.Paint(frame, 2, 3), "");
  frame[3 * 5 + 2] = 9;  // row 2, pixel 1
  // Pixel row 2 is the upper half of the second text row, hence cell 2;2. Both colours are sent
  // again because the previous paint ended with a reset.
  EXPECT_EQ(painter.Paint(frame, 2, 3), "\033[2;2H\033[38;2;4;5;9m\033[48;2;0;0;0m" + block + "\033[0m");
  // The frame is unchanged, so without this call the next paint would return nothing.
  painter.Invalidate();
  EXPECT_EQ(painter.Paint(frame, 2, 3).substr(0, 6), "\033[1;1H");
}

TEST(DemoSignal, IsTenSecondsOfStereoWithItsPartsWhereTheyBelong) {
  const std::vector<int16_t> demo = MakeDemoSignal();
  ASSERT_EQ(demo.size(), static_cast<size_t>(kDemoSeconds * kDemoSampleRate) * kDemoChannels);
  EXPECT_EQ(demo, MakeDemoSignal());  // the same every time
  // Takes the loudest sample of both channels in a half-open span of seconds. The frame number is
  // cut to a whole number before doubling, so a span starts on a left sample.
  auto peak = [&demo](double from, double to) {
    int most = 0;
    for (size_t i = static_cast<size_t>(from * kDemoSampleRate) * 2;
         i < static_cast<size_t>(to * kDemoSampleRate) * 2; ++i)
      most = std::max(most, std::abs(static_cast<int>(demo[i])));
    return most;
  };
  // The spans keep a little inside each part, so its exact edges are not tested. A silent part has
  // the range 0 to 0, which demands that every sample in it is zero.
  static const struct {
    const char* name;
    double from, to;  // seconds
    int minPeak, maxPeak;
  } parts[] = {
      {"sweep", 0.1, 2.9, 15000, 20000},  // 0.6 of full scale
      {"silence after the sweep", 3.01, 3.39, 0, 0},
      {"chords", 3.5, 6.3, 8000, 32000},
      {"silence after the chords", 6.41, 6.79, 0, 0},
      {"noise bursts", 6.8, 8.6, 8000, 32767},
      {"silence at the end", 8.7, 10.0, 0, 0},
  };
  for (const auto& c : parts) {
    SCOPED_TRACE(c.name);
    const int most = peak(c.from, c.to);
    EXPECT_GE(most, c.minPeak);
    EXPECT_LE(most, c.maxPeak);
  }
}

// LimitFrames hands out at most the frames asked for, whatever the reads'
// sizes, and reports the length that results.
TEST(LimitFrames, EndsTheStreamAtTheLimit) {
  static const struct {
    const char* name;
    size_t frames, maxRead;
    int64_t limit;
    bool knowsLength;
    // With an unknown length the limit itself is reported, even if the stream turns out shorter:
    // 30 is announced where only 20 frames come.
    int64_t expectedTotal;  // TotalFrames of the limited source
    size_t expectedFrames;  // what reading to the end gives
  } cases[] = {
      {"limit inside", 100, 7, 30, true, 30, 30},
      {"limit past the end", 100, 7, 500, true, 100, 100},
      {"limit at a read's edge", 100, 10, 40, true, 40, 40},
      {"unknown length", 100, 7, 30, false, 30, 30},
      {"unknown length, short stream", 20, 7, 30, false, 30, 20},
      {"zero", 100, 7, 0, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto limited = LimitFrames(
        std::make_unique<ListSource>(2, Counting(2 * c.frames), c.maxRead, c.knowsLength), c.limit);
    EXPECT_EQ(limited->TotalFrames(), c.expectedTotal);
    EXPECT_EQ(limited->Channels(), 2);
    EXPECT_FALSE(limited->Live());
    std::vector<int16_t> got;
    // The filler 0x5555 is 21845, a value the counting streams here never reach, so frames
    // reported but not written would be noticed.
    std::vector<int16_t> buffer(2 * 16, 0x5555);
    // With reads of 7 frames a limit of 30 falls inside the fifth read, which may add only 2 to
    // the 28 before it.
    for (size_t n; (n = limited->ReadFrames(buffer.data(), 16)) > 0;)
      got.insert(got.end(), buffer.begin(), buffer.begin() + 2 * n);
    EXPECT_EQ(got, Counting(2 * c.expectedFrames));
    EXPECT_EQ(limited->ReadFrames(buffer.data(), 16), 0u) << "not at its end after the end";
  }
}

// A clock the test moves by hand, so that what the silent output says is
// heard follows from the time given, not from how the test was scheduled.
std::chrono::steady_clock::time_point handClock;
std::chrono::steady_clock::time_point HandClock() { return handClock; }
void Advance(int milliseconds) { handClock += std::chrono::milliseconds(milliseconds); }

// The silent output takes everything, its position runs with the clock from
// the first write but never past what was written, restarts from there when
// the stream ran dry, stands while paused and takes nothing then.
TEST(SilentOutput, KeepsToWhatWasWrittenAndStandsWhilePaused) {
  handClock = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  std::unique_ptr<SoundOutput> output = MakeSilentOutput(44100, HandClock);
  EXPECT_EQ(output->Description(), "no sound");
  EXPECT_EQ(output->LatencyMs(), 0);
  Advance(20);
  EXPECT_EQ(output->PlayedFrames(), 0) << "it ran before anything was written";
  const std::vector<int16_t> samples(2 * 441, 0);  // 10 ms of stereo
  EXPECT_EQ(output->Write(samples.data(), 441), 441u);
  EXPECT_EQ(output->PlayedFrames(), 0) << "the clock starts at the first write";
  Advance(5);
  EXPECT_EQ(output->PlayedFrames(), 220);  // 5 ms of 44.1 kHz, whole frames
  Advance(25);
  EXPECT_EQ(output->PlayedFrames(), 441) << "past what was written";

  // Ran dry 20 ms ago: the next write plays from now on, not at once.
  EXPECT_EQ(output->Write(samples.data(), 441), 441u);
  EXPECT_EQ(output->PlayedFrames(), 441);
  Advance(5);
  EXPECT_EQ(output->PlayedFrames(), 661);
  output->Pause();
  EXPECT_EQ(output->Write(samples.data(), 441), 0u) << "took samples while paused";
  Advance(1000);
  EXPECT_EQ(output->PlayedFrames(), 661) << "moved while paused";
  output->Resume();
  EXPECT_EQ(output->PlayedFrames(), 661);
  Advance(2);
  EXPECT_EQ(output->PlayedFrames(), 749);  // 2 ms on from where it stood
  Advance(100);
  EXPECT_EQ(output->PlayedFrames(), 882);
}

}  // namespace

namespace {

// Valid UTF-8 only is kept; anything that merely starts like it (an
// overlong form, a surrogate, a sequence cut short, a code point past
// U+10FFFF) is Windows-1252 as a whole.
TEST(ShownText, KeepsUtf8AndReadsEverythingElseAsTheCodePage) {
  static const struct {
    const char* name;
    std::string bytes, shown, table;
  } cases[] = {
    {"ASCII", "Graph Analyzer", "Graph Analyzer", "Graph Analyzer"},
    {"UTF-8 of two, three and four bytes", "\u00e9\u20ac\U0001F3B5", "\u00e9\u20ac\U0001F3B5",
     "\u00e9\u20ac\U0001F3B5"},
    {"Windows-1252", "Gr\xFCn \x80", "Gr\u00fcn \u20ac", "Gr\u00fcn \u20ac"},
    {"an overlong slash", "\xC0\xAF", "\u00c0\u00af", "\u00c0\u00af"},
    {"a surrogate", "\xED\xA0\x80", "\u00ed\u00a0\u20ac", "\u00ed\u00a0\u20ac"},
    {"a sequence cut short", "ab\xE2\x82", "ab\u00e2\u201a", "ab\u00e2\u201a"},
    {"past U+10FFFF", "\xF5\x80\x80\x80", "\u00f5\u20ac\u20ac\u20ac", "\u00f5\u20ac\u20ac\u20ac"},
#if defined(_WIN32)
    // The system's code page maps the bytes 1252 leaves undefined to C1.
    {"a byte the code page leaves undefined", "\x81", "\u0081", "\\u0081"},
#else
    {"a byte the code page leaves undefined", "\x81", "\ufffd", "\ufffd"},
#endif
    {"controls, C0 and C1", "a\x1B[0m\x7F\u0085", "a\x1B[0m\x7F\u0085", "a\\u001b[0m\\u007f\\u0085"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownText(c.bytes), c.shown);
    EXPECT_TRUE(IsUtf8(ShownText(c.bytes)));
    EXPECT_EQ(TableText(c.bytes), c.table);
  }
}

}  // namespace
