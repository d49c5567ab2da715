// The ztgraph element from the build tree, in GStreamer as players use it:
// its frames against `zthost render --raw` of the same WAV, its time line
// through flushes, format changes and EOS, its errors, and its life in a
// process that makes many of it. The registry is the test's own, and
// GST_PLUGIN_PATH holds only the build tree's element folder; the system's
// elements (wavparse, playbin, appsink) come from the system's path.
#include <dirent.h>
#include <gst/app/gstappsink.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/zthost/test_support.h"

namespace {

using zthost_test::ProgramDirectory;
using zthost_test::RunProgram;

// In nanoseconds, as all GStreamer clock times are. PullAll turns it into the microseconds of the
// monotonic clock; the tests that wait for a state or a single sample pass it as it is.
constexpr GstClockTime kPullGuard = 120 * GST_SECOND;  // only a hang reaches it

// Filled in by GstEnvironment::SetUp, so it is empty during static initialization. Tables that
// build paths from it have to be local to a test, where they are first built after SetUp has run.
std::string g_scratch;  // absolute, with a trailing "/"

// Prepares the process environment and starts GStreamer once for the whole program. gst_deinit
// belongs at the very end, because GStreamer cannot be initialized again in the same process after
// it.
class GstEnvironment : public ::testing::Environment {
 public:
  // The order matters: GStreamer looks at the GST_ variables while gst_init loads or builds the
  // registry, so a setenv after that call would no longer steer which plug-ins are found.
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    g_scratch = std::string(cwd) + "/" + zthost_test::ScratchDirectory("gstreamer");
    const std::string registry = g_scratch + "registry.bin";
    // With the old cache gone, gst_init must scan the plug-in folders afresh and cannot answer
    // from what an earlier run recorded. A file that does not exist is no problem, so the result
    // is not looked at.
    std::remove(registry.c_str());
    setenv("GST_REGISTRY", registry.c_str(), 1);
    setenv("GST_PLUGIN_PATH", (ProgramDirectory() + "gstreamer-1.0").c_str(), 1);
    // The element takes its default plug-in path from this variable, as a test below shows. A
    // value left in the caller's shell would otherwise make the other tests load some other
    // library.
    unsetenv("ZTGRAPH_PLUGIN");
#if defined(ZT_GST_TEST_SANITIZED)
    // The system's scanner program cannot load a sanitized library (the
    // runtime must come first): scan in this process.
    setenv("GST_REGISTRY_FORK", "no", 1);
#endif
    gst_init(nullptr, nullptr);
  }
  void TearDown() override { gst_deinit(); }
};
// Runs during static initialization, which puts the registration ahead of RUN_ALL_TESTS.
// googletest owns the object and deletes it; the pointer exists only to give the call a place at
// namespace scope.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// --- fixtures ----------------------------------------------------------------------

// A tone sweeping up through the band with noise bursts, so that the bars
// move and the analyzer's history shows in every frame.
std::vector<int16_t> SweepSamples(int channels, int rate, double seconds) {
  const int frames = static_cast<int>(seconds * rate);
  std::vector<int16_t> samples;
  samples.reserve(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  // A fixed seed and unsigned wraparound give the same noise in each run, so a WAV of the same
  // name always has the same content.
  uint32_t noise = 12345;
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Rises from 80 Hz at the start to 80 * 60 = 4800 Hz at the end. The cap keeps the tone below
    // half the sample rate; at 11025 Hz, the lowest rate used here, it lies at 4961 Hz and is not
    // reached.
    const double frequency = std::min(80.0 * std::pow(60.0, t / seconds), rate * 0.45);
    // The phase is summed up step by step, since sin(2 * pi * f * t) with a changing f would sweep
    // faster than f says.
    phase += 2 * M_PI * frequency / rate;
    noise = noise * 1664525u + 1013904223u;
    // Time is cut into quarter seconds and each third one is noisy: 0 to 0.25 s, 0.75 to 1 s and
    // so on. The noise reaches about 6554 either way, which with the tone's 12000 stays near 18554
    // and so fits the 16 bits it is cast to.
    const double burst =
        (static_cast<int>(t * 4) % 3 == 0) ? (static_cast<int32_t>(noise >> 16) - 32768) * 0.2 : 0;
    // Each channel runs one radian ahead of the one before, so the two sides of a stereo file hold
    // different samples.
    for (int c = 0; c < channels; ++c)
      samples.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(phase + c) + burst)));
  }
  return samples;
}

// A generated file together with the samples in it, so that a test can give the file to a pipeline
// or push the same bytes through a harness. Samples are interleaved and 2 bytes each.
struct Wav {
  std::string path;
  int channels, rate;
  std::vector<int16_t> samples;
  int64_t Bytes() const { return static_cast<int64_t>(samples.size()) * 2; }
  // 44.1 kHz stereo gives 44100 * 2 * 2 = 176400. Together with Bytes this is what the expected
  // stamps and frame counts are worked out from.
  int64_t BytesPerSecond() const { return static_cast<int64_t>(rate) * channels * 2; }
  // Points into the vector, so it is valid only as long as the Wav lives and its samples are not
  // changed.
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(samples.data()); }
};

Wav MakeWav(const std::string& name, int channels, int rate, double seconds) {
  Wav wav{g_scratch + name, channels, rate, SweepSamples(channels, rate, seconds)};
  zthost_test::WriteFile(wav.path, zthost_test::MakeWav(channels, rate, wav.samples));
  return wav;
}

// zthost's frames of a file, each width*height*3 bytes of RGB.
std::vector<std::string> ZthostFrames(const std::string& wav, int width, int height,
                                      const std::vector<std::string>& extra = {}) {
  // The size is part of the name, so that renderings of one WAV at two sizes do not overwrite each
  // other.
  const std::string raw = wav + "." + std::to_string(width) + "x" + std::to_string(height) + ".rgb";
  std::vector<std::string> args = {"render", wav,      "--raw",
                                   raw,      "--size", std::to_string(width) + "x" + std::to_string(height)};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto result = zthost_test::RunZthost(args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string data = zthost_test::ReadFile(raw);
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  std::vector<std::string> frames;
  // Takes whole frames only; at 320x120 that is 115200 bytes each. A cut-off last frame is not
  // returned, and the remainder check below reports it.
  for (size_t at = 0; at + size <= data.size(); at += size) frames.push_back(data.substr(at, size));
  EXPECT_EQ(data.size() % size, 0u);
  return frames;
}

// Where R, G and B of an RGB pixel land in a pixel of the layout; other
// bytes are the 0xFF the element writes.
struct Layout {
  // The numbers are byte offsets within one pixel. For BGRx the entry 4, 2, 1, 0 puts red at byte
  // 2, green at 1 and blue at 0, and leaves byte 3 as the filler.
  const char* name;
  int bytes, r, g, b;
};
const Layout kLayouts[] = {{"RGB", 3, 0, 1, 2},  {"BGR", 3, 2, 1, 0},  {"RGBx", 4, 0, 1, 2},
                           {"BGRx", 4, 2, 1, 0}, {"xRGB", 4, 1, 2, 3}, {"xBGR", 4, 3, 2, 1}};

std::string InLayout(const std::string& rgb, const char* format) {
  for (const Layout& layout : kLayouts) {
    if (std::strcmp(layout.name, format) != 0) continue;
    // Starting from 0xFF throughout means the filler byte needs no step of its own: the loop
    // overwrites the three colour bytes and leaves the fourth. The comparison with the element's
    // frames therefore covers the filler too.
    std::string out(rgb.size() / 3 * static_cast<size_t>(layout.bytes), '\xFF');
    for (size_t p = 0; p < rgb.size() / 3; ++p) {
      out[p * layout.bytes + layout.r] = rgb[p * 3];
      out[p * layout.bytes + layout.g] = rgb[p * 3 + 1];
      out[p * layout.bytes + layout.b] = rgb[p * 3 + 2];
    }
    return out;
  }
  // An unknown name fails the test but still returns the pixels, so the caller can go on and
  // report its own differences.
  ADD_FAILURE() << "no layout " << format;
  return rgb;
}

// --- what comes out ------------------------------------------------------------------

struct Frame {
  // A copy of what a test needs from a buffer and its caps, so that it can outlive both. The times
  // are in nanoseconds, and the frame rate is a fraction because some update sizes give no whole
  // number per second.
  GstClockTime pts, duration;
  std::string pixels;  // rows without their padding
  int fpsN, fpsD;
};

// The frame's rows without the padding its caps give them, which must be
// there (333 RGB pixels make 999 bytes, padded to 1000).
Frame FrameOf(GstBuffer* buffer, GstCaps* caps) {
  // The times come from the buffer alone, so they are filled in even when the caps or the mapping
  // fail. In those cases the pixels stay empty and the failure is already recorded.
  Frame frame{GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer), "", 0, 1};
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps)) {
    ADD_FAILURE() << "caps without video info";
    return frame;
  }
  frame.fpsN = GST_VIDEO_INFO_FPS_N(&info);
  frame.fpsD = GST_VIDEO_INFO_FPS_D(&info);
  GstVideoFrame mapped;
  if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) {
    ADD_FAILURE() << "cannot map a frame";
    return frame;
  }
  const int width = GST_VIDEO_FRAME_WIDTH(&mapped), height = GST_VIDEO_FRAME_HEIGHT(&mapped);
  // The row is what the pixels need, the stride what the buffer spends on them. These formats are
  // packed, so plane 0 holds the whole picture and its pixel stride is 3 or 4 bytes.
  const int row = width * GST_VIDEO_FRAME_COMP_PSTRIDE(&mapped, 0);
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
  EXPECT_GE(stride, row);
  const auto* data = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
  // Steps by the stride but copies only the row, which leaves the frame without gaps, laid out as
  // zthost's raw output is and ready to be compared byte for byte.
  for (int y = 0; y < height; ++y) frame.pixels.append(data + static_cast<ptrdiff_t>(y) * stride, row);
  gst_video_frame_unmap(&mapped);
  return frame;
}

// An error or warning with its texts copied out, so that it stays valid after the GstMessage is
// released. A code means something only together with its domain, as different domains use the
// same numbers.
struct BusMessage {
  GstMessageType type;
  std::string source;
  GQuark domain;
  int code;
  std::string text, debug;
};

// The errors and warnings posted so far. A pipeline's bus drops what it
// holds when the pipeline goes to NULL: drain it before.
std::vector<BusMessage> DrainBus(GstElement* pipeline) {
  std::vector<BusMessage> messages;
  GstBus* bus = gst_element_get_bus(pipeline);
  // Does not wait. Popping with a filter also throws away the messages of other types that stand
  // before a match, so state changes and the like do not pile up on the bus.
  while (GstMessage* message = gst_bus_pop_filtered(
             bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
      gst_message_parse_error(message, &error, &debug);
    else
      gst_message_parse_warning(message, &error, &debug);
    // Everything is copied here, before the GError, the debug string and the message that holds
    // the source are released below. The debug text may be null and then becomes an empty string.
    messages.push_back({GST_MESSAGE_TYPE(message), GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), error->domain,
                        error->code, error->message, debug != nullptr ? debug : ""});
    g_error_free(error);
    g_free(debug);
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  return messages;
}

// Used as the text of failed expectations, so that an unexpected message shows up with its source
// and wording.
std::string Describe(const std::vector<BusMessage>& messages) {
  std::string text;
  for (const auto& m : messages) text += m.source + ": " + m.text + "\n";
  return text;
}

struct Outcome {
  std::vector<Frame> frames;
  std::vector<BusMessage> messages;
};

// Warnings do not count, which lets PullAll go on reading a stream whose element has merely
// complained.
bool HasError(const std::vector<BusMessage>& messages) {
  for (const auto& m : messages)
    if (m.type == GST_MESSAGE_ERROR) return true;
  return false;
}

// Pulls every frame of the pipeline's appsink up to EOS or an error.
void PullAll(GstElement* pipeline, GstElement* appsink, Outcome& run) {
  // The guard covers the whole call, not one frame: 120 s become 120000000 microseconds. It is
  // looked at only when no sample came within 50 ms, so a stream that keeps delivering is not cut
  // short.
  const gint64 guard = g_get_monotonic_time() + static_cast<gint64>(kPullGuard / GST_USECOND);
  for (;;) {
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), 50 * GST_MSECOND)) {
      run.frames.push_back(FrameOf(gst_sample_get_buffer(sample), gst_sample_get_caps(sample)));
      gst_sample_unref(sample);
      continue;
    }
    // Asked only after a pull came back empty. The appsink reports EOS once no more samples can be
    // had, so frames still queued when EOS arrives are read first.
    if (gst_app_sink_is_eos(GST_APP_SINK(appsink))) break;
    const auto messages = DrainBus(pipeline);
    run.messages.insert(run.messages.end(), messages.begin(), messages.end());
    // A failed element need not send EOS, so without this check an error would be noticed only
    // when the guard runs out.
    if (HasError(messages)) break;
    if (g_get_monotonic_time() > guard) {
      ADD_FAILURE() << "neither EOS nor an error within the guard";
      break;
    }
  }
  // Picks up what was posted between the last look at the bus and the end of the stream. It has to
  // happen here because the callers set the pipeline to NULL next, which empties the bus.
  const auto messages = DrainBus(pipeline);
  run.messages.insert(run.messages.end(), messages.begin(), messages.end());
}

// A pipeline ending in "appsink name=out", played to its end.
Outcome Play(GstElement* pipeline) {
  // Leaves the pipeline in NULL but does not release it; that is up to the caller. If the start
  // already fails, the outcome holds the messages that say why and no frames.
  Outcome run;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
    PullAll(pipeline, sink, run);
  else
    run.messages = DrainBus(pipeline);
  // gst_bin_get_by_name returned a reference of its own, which would keep the sink alive after its
  // pipeline.
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  return run;
}

// Returns a pipeline the caller must release, or null if none could be built. The parser can
// report an error and still return a pipeline, so the two are looked at separately.
GstElement* Launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  EXPECT_EQ(error, nullptr) << description << ": " << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  return pipeline;
}

Outcome PlayLaunch(const std::string& description) {
  GstElement* pipeline = Launch(description);
  // Launch has already recorded the failure. The empty outcome lets the caller's checks on frames
  // fail in the ordinary way.
  if (pipeline == nullptr) return {};
  Outcome run = Play(pipeline);
  gst_object_unref(pipeline);
  return run;
}

// `caps` may hold more than caps, such as a videorate in front of them, and `element` may carry
// properties. With sync=false the appsink does not wait for the clock, so three seconds of audio
// take only as long as the work does.
std::string WavPipeline(const Wav& wav, const std::string& caps, const std::string& element = "ztgraph") {
  return "filesrc location=" + wav.path + " ! wavparse ! " + element + " ! " + caps +
         " ! appsink name=out sync=false";
}

// Bytes per update from the frame rate: bytes per second over it.
int64_t BytesPerUpdate(const Frame& frame, int64_t bytesPerSecond) {
  // Works back from the caps the element chose: 176400 bytes a second at 20/1 give 176400 * 1 / 20
  // = 8820. Multiplying before dividing keeps fractions such as 22050/1103 exact: 44100 * 1103 /
  // 22050 = 2206.
  return bytesPerSecond * frame.fpsD / frame.fpsN;
}

// Nanoseconds for a number of bytes, rounded to the nearest: 8820 bytes at 176400 a second are
// 50000000. The GStreamer helper keeps the product from overflowing 64 bits on the way.
GstClockTime TimeOf(int64_t bytes, int64_t bytesPerSecond) {
  return gst_util_uint64_scale_round(static_cast<guint64>(bytes), GST_SECOND,
                                     static_cast<guint64>(bytesPerSecond));
}

// Frames [first, first + count) cover `bytes` bytes of audio from `start`:
// frame k stamped where update k ends (the last one where the audio ends),
// each lasting one update. Upstream's own stamps are rounded to the
// nanosecond, so a stamp may be off by one.
void ExpectTimeline(const std::vector<Frame>& frames, size_t first, GstClockTime start, int64_t bytes,
                    int64_t bytesPerSecond) {
  // An ASSERT here ends only this function, and the test goes on after the call. The check comes
  // first because the update size is read from this frame; its frame rate then holds for the whole
  // range.
  ASSERT_LT(first, frames.size());
  const int64_t update = BytesPerUpdate(frames[first], bytesPerSecond);
  // Rounded up, so that a remainder counts as a frame. The 178164 bytes of 1.01 s of 44.1 kHz
  // stereo make 20 whole updates and 1764 bytes more, which is 21 frames.
  const size_t count = static_cast<size_t>((bytes + update - 1) / update);
  ASSERT_GE(frames.size(), first + count);
  for (size_t k = 0; k < count; ++k) {
    SCOPED_TRACE("frame " + std::to_string(first + k));
    // Stamps mark the end of an update, so the first frame stands at 50 ms and not at 0. For the
    // last of those 21 frames the minimum gives 178164 bytes, a stamp of 1.01 s, though its
    // duration is still a full update.
    const int64_t end = std::min(static_cast<int64_t>(k + 1) * update, bytes);
    // Converted to double because EXPECT_NEAR takes doubles and because the difference of two
    // unsigned stamps would wrap if it were negative. Nanosecond values of this size are exact in
    // a double.
    const double pts = static_cast<double>(frames[first + k].pts);
    EXPECT_NEAR(pts, static_cast<double>(start + TimeOf(end, bytesPerSecond)), 1.0);
    EXPECT_NEAR(static_cast<double>(frames[first + k].duration),
                static_cast<double>(TimeOf(update, bytesPerSecond)), 1.0);
  }
}

void ExpectSameFrames(const std::vector<Frame>& frames, size_t first,
                      const std::vector<std::string>& expected, const char* format) {
  // Frames beyond the expected ones are not looked at, so callers compare the two counts
  // themselves first.
  ASSERT_GE(frames.size(), first + expected.size());
  size_t differing = 0, firstDiffering = 0;
  for (size_t k = 0; k < expected.size(); ++k) {
    // Counts the differences and remembers only the first. Comparing with != and not with
    // EXPECT_EQ keeps a failure from printing whole pictures.
    if (frames[first + k].pixels != InLayout(expected[k], format) && differing++ == 0) firstDiffering = k;
  }
  EXPECT_EQ(differing, 0u) << differing << " of " << expected.size()
                           << " frames differ from zthost's, the first " << firstDiffering;
}

// --- frames as zthost draws them -------------------------------------------------------

struct FrameCase {
  const char* name;
  int rate, channels;
  double seconds;
  int width, height;
  const char* format;
};
// The order matters beyond this table: the test with four instances takes the first four rows. A
// twentieth of a second of 11025 Hz stereo is 2205 bytes, no multiple of its 4-byte frames, so an
// element that cut at whole frames would drift away from zthost.
const FrameCase kFrameCases[] = {
    {"44.1 kHz stereo", 44100, 2, 3.0, 320, 120, "RGB"},
    {"11025 Hz stereo: updates end inside a frame", 11025, 2, 3.0, 320, 120, "RGB"},
    {"22.05 kHz mono", 22050, 1, 3.0, 320, 120, "RGB"},
    {"odd size in BGRx", 22050, 1, 3.0, 333, 97, "BGRx"},
    {"odd size in RGB: padded rows", 44100, 2, 2.0, 333, 97, "RGB"},
    {"48 kHz stereo in xBGR", 48000, 2, 2.0, 160, 60, "xBGR"},
};

TEST(GstElement, FramesAreZthostsAndStampedAtTheirUpdatesEnd) {
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(c.name);
    // The distance from the start of the table is the row's index, which gives each case a file of
    // its own.
    const Wav wav = MakeWav(std::string("case-") + std::to_string(&c - kFrameCases) + ".wav", c.channels,
                            c.rate, c.seconds);
    const auto expected = ZthostFrames(wav.path, c.width, c.height);
    const Outcome run = PlayLaunch(WavPipeline(wav, std::string("video/x-raw,format=") + c.format +
                                                        ",width=" + std::to_string(c.width) +
                                                        ",height=" + std::to_string(c.height)));
    EXPECT_TRUE(run.messages.empty()) << Describe(run.messages);
    // Stops here on a wrong count, since comparing frames that have slipped against each other
    // would only add noise.
    ASSERT_EQ(run.frames.size(), expected.size());
    ExpectSameFrames(run.frames, 0, expected, c.format);
    ExpectTimeline(run.frames, 0, 0, wav.Bytes(), wav.BytesPerSecond());
  }
}

TEST(GstElement, FramesThroughPlaybinAreZthosts) {
  // An S16 WAV: playbin's own converter has nothing to dither.
  const Wav wav = MakeWav("playbin.wav", 2, 44100, 3.0);
  const auto expected = ZthostFrames(wav.path, 320, 120);
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  ASSERT_NE(playbin, nullptr);
  // The playbin takes over this reference when the property is set. The pointer is then used
  // without a reference of its own, which is valid until the playbin is released after the last
  // pull.
  GstElement* sink = gst_element_factory_make("appsink", "out");
  GstCaps* caps = gst_caps_from_string("video/x-raw,format=RGB,width=320,height=120");
  g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
  gst_caps_unref(caps);
  // Replaces the real audio output, so the test needs no sound device; without sync it does not
  // hold the stream to playing speed either.
  GstElement* audioSink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(audioSink, "sync", FALSE, nullptr);
  const std::string uri = "file://" + wav.path;
  g_object_set(playbin, "uri", uri.c_str(), "vis-plugin", gst_element_factory_make("ztgraph", nullptr),
               "video-sink", sink, "audio-sink", audioSink, nullptr);
  // The flags are given by name, which spares the test playbin's private flag type. Without "vis"
  // playbin would not use the visualization element it was given.
  gst_util_set_object_arg(G_OBJECT(playbin), "flags", "audio+video+vis");
  Outcome run;
  ASSERT_NE(gst_element_set_state(playbin, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  PullAll(playbin, sink, run);
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
  // playsink warns that the fake audio sink has no volume; nothing else.
  for (const auto& m : run.messages)
    EXPECT_TRUE(m.source == "playsink" && m.type == GST_MESSAGE_WARNING) << Describe(run.messages);
  ASSERT_EQ(run.frames.size(), expected.size());
  ExpectSameFrames(run.frames, 0, expected, "RGB");
  ExpectTimeline(run.frames, 0, 0, wav.Bytes(), wav.BytesPerSecond());
}

// --- the harness: buffers as any upstream may cut them ------------------------------------

const char kStereoCaps[] = "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2";

// Makes an element with a fixed input and a wanted output format. The source caps must be set
// before a buffer may be pushed. The caller ends the harness with gst_harness_teardown.
GstHarness* NewHarness(const char* srcCaps,
                       const char* sinkCaps = "video/x-raw,format=RGB,width=320,height=120") {
  GstHarness* h = gst_harness_new("ztgraph");
  gst_harness_set_src_caps_str(h, srcCaps);
  gst_harness_set_sink_caps_str(h, sinkCaps);
  return h;
}

// Pushes bytes [from, to) of the stream in pieces of the sizes given, over
// and over; the first piece is stamped `pts` (when valid), the rest not.
void PushBytes(GstHarness* h, const uint8_t* data, int64_t from, int64_t to,
               const std::vector<int64_t>& sizes, GstClockTime pts) {
  size_t next = 0;
  // The sizes repeat and the last piece is cut to fit: {8819, 8821, 1} ends pieces at bytes 8819,
  // 17640, 17641 and so on. The list must not be empty and its sizes must be positive, or the loop
  // would divide by zero or never advance.
  for (int64_t at = from; at < to;) {
    const int64_t size = std::min(sizes[next++ % sizes.size()], to - at);
    GstBuffer* buffer = gst_buffer_new_memdup(data + at, static_cast<gsize>(size));
    // Later buffers keep no stamp, so the element has to work out the time of the following frames
    // from the bytes it has seen.
    if (at == from) GST_BUFFER_PTS(buffer) = pts;
    // The harness takes over the buffer, and the push runs the element in this thread. Frames
    // completed by these bytes are therefore already queued when the call returns.
    ASSERT_EQ(gst_harness_push(h, buffer), GST_FLOW_OK) << "at byte " << at;
    at += size;
  }
}

// Takes what is queued and does not wait for more. Each frame is read with the caps the pad has
// now, not those it was pushed with, so a test that changes the format should pull the earlier
// frames before the change.
std::vector<Frame> PullFrames(GstHarness* h) {
  std::vector<Frame> frames;
  while (GstBuffer* buffer = gst_harness_try_pull(h)) {
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    frames.push_back(FrameOf(buffer, caps));
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
  }
  return frames;
}

TEST(GstElement, BuffersOfAnySizeGiveTheSameFrames) {
  const Wav wav = MakeWav("pieces.wav", 2, 44100, 2.0);
  const auto expected = ZthostFrames(wav.path, 320, 120);
  const int64_t update = 8820;  // 44.1 kHz stereo at the plug-in's 20 per second
  // The sizes are chosen around the edges of an update. Odd pieces split single samples; 3 * 8820
  // + 5 bytes must yield three frames from one push and keep 5 bytes, which the next 2 * 8820 - 3
  // turn into two frames with 2 bytes kept.
  static const struct {
    const char* name;
    std::vector<int64_t> sizes;
  } cases[] = {
      {"single bytes, then odd pieces", {1, 1, 3, 2, 4409, 7}},
      {"an update less or more by one", {update - 1, update + 1, 1}},
      {"several updates at once", {3 * update + 5, 2 * update - 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GstHarness* h = NewHarness(kStereoCaps);
    PushBytes(h, wav.Data(), 0, wav.Bytes(), c.sizes, 0);
    gst_harness_push_event(h, gst_event_new_eos());
    const auto frames = PullFrames(h);
    gst_harness_teardown(h);
    ASSERT_EQ(frames.size(), expected.size());
    ExpectSameFrames(frames, 0, expected, "RGB");
    ExpectTimeline(frames, 0, 0, wav.Bytes(), wav.BytesPerSecond());
  }
}

TEST(GstElement, AFlushDropsWhatWasKeptAndStartsAFreshCutAtTheNewPosition) {
  const Wav wav = MakeWav("flush.wav", 2, 44100, 2.0);
  const int64_t update = 8820, second = wav.BytesPerSecond();
  GstHarness* h = NewHarness(kStereoCaps);
  PushBytes(h, wav.Data(), 0, 2 * update + 1000, {4096}, 0);
  auto before = PullFrames(h);
  EXPECT_EQ(before.size(), 2u);  // the 1000 bytes of a third update go with the flush
  gst_harness_push_event(h, gst_event_new_flush_start());
  // TRUE also resets the running time. A flush discards the segment as well, so a new one has to
  // follow before any data, as it would after a seek.
  gst_harness_push_event(h, gst_event_new_flush_stop(TRUE));
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  // The segment begins at 1 s and maps that to stream time 1 s, so the buffers stamped from
  // GST_SECOND on lie inside it.
  segment.start = segment.time = GST_SECOND;
  gst_harness_push_event(h, gst_event_new_segment(&segment));
  PushBytes(h, wav.Data(), second, wav.Bytes(), {7056}, GST_SECOND);
  gst_harness_push_event(h, gst_event_new_eos());
  const auto after = PullFrames(h);
  gst_harness_teardown(h);
  ExpectTimeline(before, 0, 0, 2 * update, second);
  // From the new position: its own updates, the first a whole one, the last
  // the remainder; none of the flushed bytes, none twice.
  ASSERT_EQ(after.size(), static_cast<size_t>((wav.Bytes() - second + update - 1) / update));
  ExpectTimeline(after, 0, GST_SECOND, wav.Bytes() - second, second);
}

TEST(GstElement, ASeekInAPipelineRestartsTheFramesAtTheSeekPosition) {
  const Wav wav = MakeWav("seek.wav", 2, 44100, 3.0);
  GstElement* pipeline = Launch(WavPipeline(wav, "video/x-raw,format=RGB"));
  ASSERT_NE(pipeline, nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  // Waits until the first frame has reached the sink. Only then is the pipeline settled enough for
  // the seek to be answered by the elements.
  ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, kPullGuard), GST_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                      static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                      GST_SECOND));
  // The flushing seek makes the pipeline preroll again, and this waits for the first frame from
  // the new position before playing on.
  ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, kPullGuard), GST_STATE_CHANGE_SUCCESS);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  Outcome run;
  PullAll(pipeline, sink, run);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  EXPECT_TRUE(run.messages.empty()) << Describe(run.messages);
  const auto& frames = run.frames;
  const int64_t second = wav.BytesPerSecond();
  // Three seconds less the one skipped leave 352800 bytes, 40 updates of 8820. A frame surviving
  // from before the seek would raise the count.
  ASSERT_EQ(frames.size(), static_cast<size_t>((wav.Bytes() - second + 8819) / 8820));
  ExpectTimeline(frames, 0, GST_SECOND, wav.Bytes() - second, second);
}

TEST(GstElement, ANewFormatMidStreamDrawsTheOldRemainderThenGoesOnInTheNewOne) {
  // Two songs of a playlist, of other rates and channels, neither a whole
  // number of updates: each shows as zthost shows it alone, and the time
  // goes on from the first song's end. The one analyzer goes on too: in the
  // second song's first frame the first song's bars are still falling, so
  // that frame is zthost's only where a fresh analyzer would be.
  const Wav first = MakeWav("first.wav", 2, 44100, 1.01);
  const Wav second = MakeWav("second.wav", 1, 22050, 1.03);
  const auto expectedFirst = ZthostFrames(first.path, 320, 120);
  const auto expectedSecond = ZthostFrames(second.path, 320, 120);
  GstHarness* h = NewHarness(kStereoCaps);
  PushBytes(h, first.Data(), 0, first.Bytes(), {4096}, 0);
  auto firstFrames = PullFrames(h);  // all but the remainder, drawn when the format changes
  // The new caps reach the element as an event, and that is when it draws the 1764 bytes left of
  // the first song. The frame appears only in the second pull.
  gst_harness_set_src_caps_str(h, "audio/x-raw,format=S16LE,layout=interleaved,rate=22050,channels=1");
  const GstClockTime secondStart = TimeOf(first.Bytes(), first.BytesPerSecond());
  PushBytes(h, second.Data(), 0, second.Bytes(), {4096}, secondStart);
  gst_harness_push_event(h, gst_event_new_eos());
  auto secondFrames = PullFrames(h);
  gst_harness_teardown(h);
  ASSERT_FALSE(secondFrames.empty());
  // Moves that late frame back to its song. It was read with the second song's caps, so its frame
  // rate is the wrong one until the loop below sets it.
  firstFrames.push_back(secondFrames.front());
  secondFrames.erase(secondFrames.begin());
  for (Frame& frame : firstFrames) frame.fpsN = 20, frame.fpsD = 1;  // the caps they were pushed with
  {
    SCOPED_TRACE("the first song");
    ASSERT_EQ(firstFrames.size(), expectedFirst.size());
    ExpectSameFrames(firstFrames, 0, expectedFirst, "RGB");
    ExpectTimeline(firstFrames, 0, 0, first.Bytes(), first.BytesPerSecond());
  }
  {
    SCOPED_TRACE("the second song");
    ASSERT_EQ(secondFrames.size(), expectedSecond.size());
    ExpectSameFrames(secondFrames, 1,
                     std::vector<std::string>(expectedSecond.begin() + 1, expectedSecond.end()), "RGB");
    // The rate 22050/1103 checked below stands for 2206 bytes an update, 1103 whole samples. The
    // song's 45422 bytes thus make 20 full updates and a remainder of 1302, 21 frames in all.
    ExpectTimeline(secondFrames, 0, secondStart, second.Bytes(), second.BytesPerSecond());
    EXPECT_EQ(secondFrames.back().fpsN, 22050);  // 44100 bytes a second over 2205 an update
    EXPECT_EQ(secondFrames.back().fpsD, 1103);
  }
}

// --- negotiation --------------------------------------------------------------------

TEST(GstElement, NegotiatesItsFrameRateAndRefusesCapsItCannotMake) {
  const Wav wav = MakeWav("negotiate.wav", 2, 44100, 2.0);
  {
    SCOPED_TRACE("videorate to another rate");
    const Outcome run =
        PlayLaunch(WavPipeline(wav, "videorate ! video/x-raw,framerate=30/1,width=64,height=32"));
    EXPECT_TRUE(run.messages.empty()) << Describe(run.messages);
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames[0].fpsN, 30);
    // The tolerance leaves room for what videorate does at the two ends, where the first frame is
    // stamped at 50 ms and not at 0.
    EXPECT_NEAR(static_cast<double>(run.frames.size()), 60.0, 2.0);  // 2 s at 30 a second
  }
  // Caps the element cannot take: refused when the pipeline is linked,
  // where the template shows it, else when the stream's caps come.
  static const struct {
    const char* name;
    std::string pipeline;
    bool atLink;
  } refused[] = {
      {"float audio", "audiotestsrc num-buffers=4 ! audio/x-raw,format=F32LE ! ztgraph ! fakesink", true},
      {"a YUV format", WavPipeline(wav, "video/x-raw,format=I420"), true},
      {"another frame rate", WavPipeline(wav, "video/x-raw,framerate=30/1"), false},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    GError* error = nullptr;
    // Called directly and not through Launch, which would count the expected link error as a
    // failure.
    GstElement* pipeline = gst_parse_launch(c.pipeline.c_str(), &error);
    if (c.atLink) {
      ASSERT_NE(error, nullptr);
      EXPECT_TRUE(g_error_matches(error, GST_PARSE_ERROR, GST_PARSE_ERROR_LINK)) << error->message;
      g_error_free(error);
      // A failed link can still leave a partly built pipeline behind, which is the test's to
      // release.
      if (pipeline != nullptr) gst_object_unref(pipeline);
      continue;
    }
    ASSERT_EQ(error, nullptr) << error->message;
    const Outcome run = Play(pipeline);
    gst_object_unref(pipeline);
    // The message text itself is general; the flow result that stopped the stream stands in the
    // debug string, so that is what is searched.
    bool notNegotiated = false;
    for (const auto& m : run.messages)
      notNegotiated |= m.type == GST_MESSAGE_ERROR && m.debug.find("not-negotiated") != std::string::npos;
    EXPECT_TRUE(notNegotiated) << Describe(run.messages);
    EXPECT_TRUE(run.frames.empty());
  }
}

TEST(GstElement, FollowsANewSizeFromDownstreamMidStream) {
  const Wav wav = MakeWav("resize.wav", 2, 44100, 2.0);
  GstHarness* h = NewHarness(kStereoCaps);
  // Half the file is 176400 bytes, exactly 20 updates, so nothing is left over when the size
  // changes.
  PushBytes(h, wav.Data(), 0, wav.Bytes() / 2, {4096}, 0);
  // Must come before the new caps: PullFrames would otherwise read these 320x120 RGB buffers as
  // 200x50 BGRx.
  const auto before = PullFrames(h);
  gst_harness_set_sink_caps_str(h, "video/x-raw,format=BGRx,width=200,height=50");  // sends a reconfigure
  PushBytes(h, wav.Data(), wav.Bytes() / 2, wav.Bytes(), {4096},
            TimeOf(wav.Bytes() / 2, wav.BytesPerSecond()));
  gst_harness_push_event(h, gst_event_new_eos());
  const auto after = PullFrames(h);
  gst_harness_teardown(h);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  // Looks at the last frame on each side, which leaves open with which frame exactly the new size
  // begins.
  EXPECT_EQ(before.back().pixels.size(), 320u * 120 * 3);
  EXPECT_EQ(after.back().pixels.size(), 200u * 50 * 4);
  // Nothing lost across the change: the frames still cover the stream.
  std::vector<Frame> all = before;
  all.insert(all.end(), after.begin(), after.end());
  ExpectTimeline(all, 0, 0, wav.Bytes(), wav.BytesPerSecond());
}

// --- bad plug-ins and bad settings ----------------------------------------------------------

bool Mapped(const std::string& file) {
  // Each line of the maps file ends with the path of the mapped file, so the end of the line is
  // compared. Callers start the name with "/", or a library whose name merely ends in the same
  // letters would match too.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() >= file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0)
      return true;
  return false;
}

TEST(GstElement, OpensThePluginAtReadyAndReleasesItAtNull) {
  const std::string plugin = "/ztgraph.so";
  ASSERT_NE(gst_element_factory_find("ztgraph"), nullptr);  // a registry scan has run
  // Holds only if each earlier test in this process has let go of its elements; one still alive
  // would keep the library mapped.
  EXPECT_FALSE(Mapped(plugin));
  GstElement* element = gst_element_factory_make("ztgraph", nullptr);
  ASSERT_NE(element, nullptr);
  EXPECT_FALSE(Mapped(plugin));
  ASSERT_EQ(gst_element_set_state(element, GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
  EXPECT_TRUE(Mapped(plugin));
  EXPECT_TRUE(Mapped("/libqvgu3260.so"));
  gst_element_set_state(element, GST_STATE_NULL);
  // The element itself still exists here, so it is the change to NULL and not the destruction that
  // has to unload the plug-in.
  EXPECT_FALSE(Mapped(plugin));
  gst_object_unref(element);
}

TEST(GstElement, APluginThatCannotWorkFailsTheStartWithWhatAndWhy) {
  const std::string bin = ProgramDirectory();
  // A file that is no library, in a folder with the host libraries.
  const std::string notes = g_scratch + "notes.so";
  zthost_test::WriteFile(notes, "not a plug-in\n");
  // With the libraries beside it, the only thing wrong with notes.so is its content. symlink fails
  // if the name exists, so a link from an earlier run is removed first.
  for (const char* library : {"libqvgu3260.so", "qvrs3260.so"}) {
    const std::string link = g_scratch + library;
    std::remove(link.c_str());
    ASSERT_EQ(symlink((bin + library).c_str(), link.c_str()), 0);
  }
  static const struct {
    const char* name;
    std::string plugin, setting;
    GQuark domain;
    int code;
    const char* says;
  } cases[] = {
      {"a missing file", bin + "missing.so", "", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
       "No such file or directory"},
      {"a file that is no library", notes, "", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ,
       "cannot load"},
      {"a library without the exports", bin + "zthost_test_partial_plugin.so", "", GST_RESOURCE_ERROR,
       GST_RESOURCE_ERROR_OPEN_READ, "SetDLLAccessPath"},
      {"no analyzer made", bin + "zthost_test_failing_plugin.so", "", GST_LIBRARY_ERROR,
       GST_LIBRARY_ERROR_INIT, "could not create an analyzer"},
      {"a period of 0", bin + "zthost_fault_zero_period.so", "", GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT,
       "GetUpdatePeriod"},
      {"an update of too many bytes", bin + "zthost_fault_huge_update.so", "", GST_LIBRARY_ERROR,
       GST_LIBRARY_ERROR_INIT, "GetBytesPerUpdate"},
      {"colours that do not parse", bin + "ztgraph.so", "colors=red,green,blue", GST_RESOURCE_ERROR,
       GST_RESOURCE_ERROR_SETTINGS, "colors: expected"},
      {"a rate that does not parse", bin + "ztgraph.so", "rate=fast", GST_RESOURCE_ERROR,
       GST_RESOURCE_ERROR_SETTINGS, "rate: expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With an empty setting only a blank is left in the description. The element is named so that
    // the source of the message can be checked.
    GstElement* pipeline = Launch("audiotestsrc num-buffers=4 ! ztgraph name=z plugin=" + c.plugin + " " +
                                  c.setting + " ! fakesink");
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    // The start failed, so the pipeline is still in NULL and this is no step down from READY, the
    // one that empties the bus. The messages can therefore still be read afterwards.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    const auto messages = DrainBus(pipeline);
    gst_object_unref(pipeline);
    // Exactly one: a second message, from the element or a neighbour, would blur what went wrong.
    ASSERT_EQ(messages.size(), 1u) << Describe(messages);
    const BusMessage& m = messages[0];
    EXPECT_EQ(m.type, GST_MESSAGE_ERROR);
    EXPECT_EQ(m.source, "z");
    EXPECT_EQ(m.domain, c.domain) << g_quark_to_string(m.domain);
    EXPECT_EQ(m.code, c.code);
    EXPECT_NE(m.text.find(c.says), std::string::npos) << m.text;
    // Where no property is set, the library is at fault and must be named in quotes. The two cases
    // with settings use a working plug-in and are about the value.
    if (c.setting.empty()) {
      EXPECT_NE(m.text.find("'" + c.plugin + "'"), std::string::npos) << m.text;
    }
    // The reason has to fit on one line, whatever the loader or the parser had to say.
    EXPECT_EQ(m.text.find('\n'), std::string::npos) << m.text;
  }
}

TEST(GstElement, FindsThePluginByItsVariableAndTheVariableYieldsToTheProperty) {
  const std::string missing = g_scratch + "elsewhere/ztgraph.so";
  setenv("ZTGRAPH_PLUGIN", missing.c_str(), 1);
  GstElement* element = gst_element_factory_make("ztgraph", nullptr);
  gchar* chosen = nullptr;
  // Read straight after creation, before any state change, so the variable must have been taken up
  // by then. The string is a copy and must be freed.
  g_object_get(element, "plugin", &chosen, nullptr);
  EXPECT_EQ(std::string(chosen), missing);
  g_free(chosen);
  // DrainBus needs a bus, which the pipeline brings with it. The pipeline takes over the element,
  // so the pointer stays usable until the pipeline is released.
  GstElement* pipeline = gst_pipeline_new(nullptr);
  gst_bin_add(GST_BIN(pipeline), element);
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  auto messages = DrainBus(pipeline);
  ASSERT_EQ(messages.size(), 1u) << Describe(messages);
  EXPECT_EQ(messages[0].code, GST_RESOURCE_ERROR_NOT_FOUND);
  EXPECT_NE(messages[0].text.find("'" + missing + "' (from ZTGRAPH_PLUGIN)"), std::string::npos)
      << messages[0].text;
  const std::string plugin = ProgramDirectory() + "ztgraph.so";
  // The variable is still set to the file that does not exist, so reaching READY now shows that
  // the property wins. It also shows that the element can be started again after a failure.
  g_object_set(element, "plugin", plugin.c_str(), nullptr);
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  // The variable belongs to the whole process, and later tests rely on the element's own default.
  unsetenv("ZTGRAPH_PLUGIN");
}

TEST(GstElement, AFailingDrawIsWarnedAboutOnceAndTheFramesGoOn) {
  const Wav wav = MakeWav("draw-fails.wav", 2, 44100, 1.0);
  const Outcome run =
      PlayLaunch(WavPipeline(wav, "video/x-raw,format=RGB",
                             "ztgraph name=z plugin=" + ProgramDirectory() + "zthost_fault_draw_fails.so"));
  ASSERT_EQ(run.messages.size(), 1u) << Describe(run.messages);
  EXPECT_EQ(run.messages[0].type, GST_MESSAGE_WARNING);
  EXPECT_EQ(run.messages[0].source, "z");
  EXPECT_NE(run.messages[0].text.find("Draw failed"), std::string::npos) << run.messages[0].text;
  // One second is 176400 bytes, so 20 frames come out although each draw fails, and the single
  // warning above stands for all of them.
  EXPECT_EQ(run.frames.size(), static_cast<size_t>((wav.Bytes() + 8819) / 8820));
}

// --- many at once, many in a row ---------------------------------------------------------

TEST(GstElement, FourInstancesOnTheirOwnThreadsEachDrawTheirOwnStream) {
  struct Instance {
    FrameCase look;
    Wav wav;
    std::vector<std::string> expected;
    GstElement* pipeline = nullptr;
    Outcome run;
  };
  // Filled completely before a reader starts. The readers keep references to the elements, which a
  // vector that still grew would move.
  std::vector<Instance> instances;
  for (size_t i = 0; i < 4; ++i) {
    const FrameCase& c = kFrameCases[i];
    Instance instance{
        c, MakeWav("four-" + std::to_string(i) + ".wav", c.channels, c.rate, c.seconds), {}, nullptr, {}};
    instance.expected = ZthostFrames(instance.wav.path, c.width, c.height);
    instances.push_back(std::move(instance));
  }
  for (auto& instance : instances) {
    const FrameCase& c = instance.look;
    instance.pipeline = Launch(WavPipeline(instance.wav, std::string("video/x-raw,format=") + c.format +
                                                             ",width=" + std::to_string(c.width) +
                                                             ",height=" + std::to_string(c.height)));
    ASSERT_NE(instance.pipeline, nullptr);
  }
  // All four play before any is read, so their streaming threads overlap.
  for (auto& instance : instances)
    ASSERT_NE(gst_element_set_state(instance.pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  std::vector<std::thread> readers;
  for (auto& instance : instances) {
    // Each reader touches only its own instance, so the outcomes need no lock. They are looked at
    // after the join.
    readers.emplace_back([&instance] {
      GstElement* sink = gst_bin_get_by_name(GST_BIN(instance.pipeline), "out");
      PullAll(instance.pipeline, sink, instance.run);
      gst_object_unref(sink);
    });
  }
  for (auto& reader : readers) reader.join();
  for (auto& instance : instances) {
    SCOPED_TRACE(instance.look.name);
    gst_element_set_state(instance.pipeline, GST_STATE_NULL);
    gst_object_unref(instance.pipeline);
    EXPECT_TRUE(instance.run.messages.empty()) << Describe(instance.run.messages);
    ASSERT_EQ(instance.run.frames.size(), instance.expected.size());
    ExpectSameFrames(instance.run.frames, 0, instance.expected, instance.look.format);
  }
}

// The count includes "." and ".." and the descriptor opendir uses itself. These are the same in
// each call, so two counts can be compared, but one alone is not the number of open files.
size_t OpenFiles() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Regions mapped from files: libraries and what they map; not the heap's.
size_t MappedFileRegions() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // Lines of file mappings have a path after a blank, while anonymous memory has no name and
  // entries such as [heap] begin with a bracket. Searching for " /" therefore finds the files.
  size_t count = 0;
  while (std::getline(maps, line)) count += line.find(" /") != std::string::npos;
  return count;
}

// The kernel gives this value in kB after a run of blanks, which atol skips. The result is -1 if
// the line is not there.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

TEST(GstElement, PipelinesMadeAndDestroyedAgainAndAgainLeaveNothingBehind) {
  const Wav wav = MakeWav("cycles.wav", 2, 44100, 0.5);
  const std::string description = WavPipeline(wav, "video/x-raw,format=BGRx");
  auto cycle = [&] {
    const Outcome run = PlayLaunch(description);
    // Half a second is 88200 bytes, which makes ten updates of 8820.
    EXPECT_EQ(run.frames.size(), 10u);
    EXPECT_TRUE(run.messages.empty()) << Describe(run.messages);
  };
  // The first runs load GStreamer's own libraries and fill its caches.
  for (int i = 0; i < 5; ++i) cycle();
  // Measured after the warm-up, so that one-time loading does not count as a leak.
  const size_t files = OpenFiles(), regions = MappedFileRegions();
  const long resident = ResidentKiB();
  // Enough rounds to lift a small leak above the tolerances: a frame lost in each would come to
  // 27000 KiB against the 4096 allowed below.
  constexpr int kCycles = 60;
  for (int i = 0; i < kCycles; ++i) cycle();
  EXPECT_FALSE(Mapped("/ztgraph.so"));
  // Not an equality, as the number may well fall when something opened during the warm-up is
  // closed later.
  EXPECT_LE(OpenFiles(), files);
  // A session left behind would keep its libraries mapped: 60 of them a few
  // hundred regions.
  EXPECT_LE(MappedFileRegions(), regions + 8);
#if !defined(ZT_GST_TEST_SANITIZED)
  // A leak of a frame a cycle would be 60 x 450 KiB; the allocator's own
  // slack stays far below. (The sanitizers hold freed memory back on
  // purpose; LeakSanitizer checks those builds.)
  EXPECT_LE(ResidentKiB(), resident + 4096);
#else
  (void)resident;
#endif
}

TEST(GstElement, SettingsChangedWhilePlayingTakeEffectOnTheStream) {
  // The source has no end, so the test decides when to stop. The appsink's limit of 4 holds the
  // stream back while nobody reads, which bounds the memory and lets the reader set the pace.
  GstElement* pipeline = Launch(
      "audiotestsrc wave=sine freq=2000 samplesperbuffer=1000 ! audio/x-raw,rate=44100,channels=2 ! "
      "ztgraph name=z ! video/x-raw,format=RGB,width=64,height=32 ! appsink name=out sync=false "
      "max-buffers=4");
  ASSERT_NE(pipeline, nullptr);
  GstElement* z = gst_bin_get_by_name(GST_BIN(pipeline), "z");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  // The two threads depend on each other: the setter goes on until enough frames were read, and
  // the reader goes on until the setter is done. Both values are atomic because each is written in
  // one thread and read in the other.
  std::atomic<bool> setting{true};
  std::atomic<int64_t> frames{0};
  std::thread setter([&] {
    static const char* const rates[] = {"0,0,100", "100,0,100", "200,0,100"};
    static const char* const colors[] = {"#00FF00,#00FF00,#00FF00", "#0000FF,#0000FF,#0000FF", ""};
    // Until both have done their share: 300 changes, 50 frames among them.
    for (int i = 0; i < 300 || frames < 50; ++i) {
      // Both properties change in one call while the streaming thread draws. The third round sets
      // an empty colour string, so that value is covered too.
      g_object_set(z, "rate", rates[i % 3], "colors", colors[i % 3], nullptr);
      gchar *plugin = nullptr, *rate = nullptr;
      // Reading the strings back at the same time covers the other direction. Each call returns
      // copies, which are freed at once.
      g_object_get(z, "plugin", &plugin, "rate", &rate, nullptr);
      g_free(plugin);
      g_free(rate);
      std::this_thread::yield();
    }
    setting = false;
  });
  while (setting) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPullGuard);
    // A null sample means the guard ran out or the stream ended, and neither may happen with a
    // source that has no end.
    ASSERT_NE(sample, nullptr);
    gst_sample_unref(sample);
    ++frames;
  }
  setter.join();
  // The last settings: red bars at 12 updates a second (50,0,100).
  g_object_set(z, "rate", "50,0,100", "colors", "#FF0000,#FF0000,#FF0000", nullptr);
  // Frames made before the change may still be queued and come first, so frames are skipped until
  // one shows both the new rate and the new colour.
  bool seen = false;
  for (int i = 0; i < 1000 && !seen; ++i) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPullGuard);
    ASSERT_NE(sample, nullptr);
    const Frame frame = FrameOf(gst_sample_get_buffer(sample), gst_sample_get_caps(sample));
    gst_sample_unref(sample);
    bool red = false;
    // The length is passed explicitly because the pattern contains zero bytes, at which a plain C
    // string would end.
    for (size_t p = 0; p + 2 < frame.pixels.size() && !red; p += 3)
      red = frame.pixels.compare(p, 3, "\xFF\x00\x00", 3) == 0;
    seen = frame.fpsN == 12 && frame.fpsD == 1 && red;
  }
  EXPECT_TRUE(seen) << "no red frame at 12 a second after the settings changed";
  // Has to come before the change to NULL, which would empty the bus and make the check below pass
  // without meaning.
  const auto messages = DrainBus(pipeline);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  EXPECT_TRUE(messages.empty()) << Describe(messages);
  EXPECT_GT(frames, 0);
  gst_object_unref(z);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

TEST(GstElement, InspectShowsTheElementItsPropertiesAndVersion) {
#if defined(ZT_GST_TEST_SANITIZED)
  GTEST_SKIP() << "gst-inspect-1.0 cannot load a sanitized library (the runtime must come first)";
#endif
  // env sets the variable for the child alone. gst-inspect-1.0 thus has a registry of its own and
  // leaves the one this process uses as it is.
  const auto result = RunProgram(
      "/usr/bin/env", {"GST_REGISTRY=" + g_scratch + "inspect-registry.bin", "gst-inspect-1.0", "ztgraph"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The blanks after "Version" reproduce the column layout of the tool's output, so the number is
  // matched on its own line. The blank after each property name keeps it from matching inside a
  // longer word.
  for (const std::string& text : {std::string("Graph Analyzer"), std::string("Visualization"),
                                  std::string("Version                  ") + ZTGRAPH_VERSION,
                                  std::string("plugin "), std::string("colors "), std::string("rate ")})
    EXPECT_NE(result.out.find(text), std::string::npos) << text << " not in\n" << result.out;
}

}  // namespace
