// The parts of video output that both builds share: what an --out name
// asks for, and the tap that hands the plug-in's samples to the video.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zthost/output/video_writer.h"

namespace {

using namespace zthost;

TEST(OutputKindOf, GoesByTheExtensionAsFfmpegDoes) {
  static const struct {
    const char* path;
    OutputKind kind;
  } cases[] = {
      {"song.gif", OutputKind::kGif},
      {"SONG.GIF", OutputKind::kGif},
      {"song.mp4", OutputKind::kVideo},
      {"dir/song.Mkv", OutputKind::kVideo},
      {"a.b.webm", OutputKind::kVideo},
      {"song.avi", OutputKind::kUnknown},
      {"song", OutputKind::kUnknown},
      {"song.mp4/", OutputKind::kUnknown},
      {"v.mp4/song", OutputKind::kUnknown},
      {"v.mp4\\song", OutputKind::kUnknown},
      {"song.mp4.part", OutputKind::kUnknown},
      {"song.mp", OutputKind::kUnknown},
      {"-", OutputKind::kGif},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OutputKindOf(c.path), c.kind);
  }
}

class CountingSource final : public AudioSource {
 public:
  CountingSource(int channels, size_t frames)
      : AudioSource("counting", channels, 8000, static_cast<int64_t>(frames)), left(frames) {}
  size_t ReadFrames(int16_t* samples, size_t frameCount) override {
    const size_t n = std::min(frameCount, left);
    for (size_t i = 0; i < n * static_cast<size_t>(Channels()); ++i) samples[i] = next++;
    left -= n;
    return n;
  }

 private:
  size_t left;
  int16_t next = 0;
};

class Recorder final : public VideoSink {
 public:
  std::vector<int16_t> heard;
  void Audio(const int16_t* samples, size_t sampleCount) override {
    heard.insert(heard.end(), samples, samples + sampleCount);
  }
  void Write(const Frame&) override {}
  void Finish() override {}
};

// Every sample read reaches the sink once, in order, whether it was read
// before the sink was set or after.
TEST(AudioTap, HandsEverySampleReadToTheSinkOnce) {
  AudioTap tap(std::make_unique<CountingSource>(3, 10));
  EXPECT_EQ(tap.Channels(), 3);
  EXPECT_EQ(tap.TotalFrames(), 10);
  std::vector<int16_t> buffer(30, 0x5555);
  ASSERT_EQ(tap.ReadFrames(buffer.data(), 4), 4u);
  Recorder sink;
  tap.SetSink(&sink);
  ASSERT_EQ(tap.ReadFrames(buffer.data(), 4), 4u);
  ASSERT_EQ(tap.ReadFrames(buffer.data(), 4), 2u);
  EXPECT_EQ(tap.ReadFrames(buffer.data(), 4), 0u);
  std::vector<int16_t> expected(30);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int16_t>(i);
  EXPECT_EQ(sink.heard, expected);
}

}  // namespace
