// render --out FILE.mp4 | .mkv | .webm, and songs read through libavformat,
// checked by decoding what zthost wrote with libavformat and libavcodec
// here: the streams and their codecs, each frame's time against the end of
// its update, the sound from 0 and as long as the picture within a frame,
// lossless frames equal to --raw bit for bit, FLAC equal to the input's
// samples, a lossy frame's luma within a stated PSNR, the input's tags;
// songs in M4A, Ogg Opus and a video file's sound rendered with the right
// frame count, and played; and every bad case one line, exit 1 and no file
// left behind. Fixtures are made here with ffmpeg from a generated WAV.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "player_harness.h"
#include "test_support.h"

namespace {

using namespace zthost_test;

// 1.525 s of stereo at 44.1 kHz: 30 whole updates of 2205 frames (50 ms)
// and a short last one, so the last frame ends with the sound, not on the
// update grid; a codec's padding of a few hundred samples cannot change the
// count of 31.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrames = 67253;
constexpr int kUpdates = 31;
constexpr int kUpdateFrames = 2205;
constexpr double kPeriod = 0.05;  // s
// Odd, so that 4:2:0 pads both sides; wide enough for bars of 8 pixels,
// since 4:2:0 cannot keep the colour of a bar one or two pixels wide.
constexpr int kWidth = 161, kHeight = 61;

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t colon = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, colon - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = colon + 1;
  }
  return "";
}

struct Stream {
  std::string codec;
  int width = 0, height = 0;
  int channels = 0, rate = 0;
};

// What a file holds, decoded: the first video stream's frames as RGB24,
// cropped to the frame size asked for, with their times; the first audio
// stream's samples as interleaved 16-bit.
struct Decoded {
  std::vector<Stream> streams;
  std::vector<std::string> frames;
  std::vector<std::string> lumas;  // the Y plane, cropped, for a YUV encoding
  std::vector<double> frameTimes;  // s
  std::vector<int16_t> samples;
  double audioStart = 0;  // s, the first sample as presented
  int audioRate = 0, audioChannels = 0;
  std::map<std::string, std::string> tags;
  std::string error;
};

Decoded Decode(const std::string& path, int width, int height) {
  Decoded d;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    d.error = "libavformat cannot open " + path;
    avformat_close_input(&format);
    return d;
  }
  for (const AVDictionaryEntry* e = nullptr;
       (e = av_dict_get(format->metadata, "", e, AV_DICT_IGNORE_SUFFIX));) {
    std::string key = e->key;  // Matroska spells them in capitals
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    d.tags[key] = e->value;
  }
  const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  std::map<int, AVCodecContext*> decoders;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* p = format->streams[i]->codecpar;
    Stream s;
    s.codec = avcodec_get_name(p->codec_id);
    s.width = p->width;
    s.height = p->height;
    s.channels = p->ch_layout.nb_channels;
    s.rate = p->sample_rate;
    d.streams.push_back(s);
    if (static_cast<int>(i) != videoIndex && static_cast<int>(i) != audioIndex) continue;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, p);
    c->pkt_timebase = format->streams[i]->time_base;
    if (avcodec_open2(c, codec, nullptr) < 0) d.error = "cannot decode stream " + std::to_string(i);
    decoders[static_cast<int>(i)] = c;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  bool firstAudio = true;
  auto take = [&](int index) {
    AVCodecContext* c = decoders[index];
    while (avcodec_receive_frame(c, frame) == 0) {
      const double time = frame->best_effort_timestamp * av_q2d(format->streams[index]->time_base);
      if (index == videoIndex) {
        scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                      AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                      nullptr, nullptr, nullptr);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
        if (!(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
          const int* matrix =
              sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
          sws_setColorspaceDetails(scaler, matrix, frame->color_range == AVCOL_RANGE_JPEG, matrix, 1, 0,
                                   1 << 16, 1 << 16);
        }
        std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
        uint8_t* planes[1] = {rgb.data()};
        const int strides[1] = {frame->width * 3};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        std::string cropped;
        for (int y = 0; y < height && y < frame->height; ++y)
          cropped.append(reinterpret_cast<const char*>(&rgb[static_cast<size_t>(y) * frame->width * 3]),
                         static_cast<size_t>(std::min(width, frame->width)) * 3);
        d.frames.push_back(cropped);
        if (!(desc->flags & AV_PIX_FMT_FLAG_RGB) && frame->format == AV_PIX_FMT_YUV420P) {
          std::string luma;
          for (int y = 0; y < height && y < frame->height; ++y)
            luma.append(
                reinterpret_cast<const char*>(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0]),
                static_cast<size_t>(std::min(width, frame->width)));
          d.lumas.push_back(luma);
        }
        d.frameTimes.push_back(time);
      } else {
        if (firstAudio) d.audioStart = time;
        firstAudio = false;
        d.audioRate = frame->sample_rate;
        d.audioChannels = frame->ch_layout.nb_channels;
        SwrContext* swr = nullptr;
        swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        swr_init(swr);
        std::vector<int16_t> out(static_cast<size_t>(frame->nb_samples) * d.audioChannels);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const int got = swr_convert(swr, outPlanes, frame->nb_samples,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        d.samples.insert(d.samples.end(), out.begin(), out.begin() + std::max(got, 0) * d.audioChannels);
        swr_free(&swr);
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (decoders.count(packet->stream_index) > 0) {
      avcodec_send_packet(decoders[packet->stream_index], packet);
      take(packet->stream_index);
    }
    av_packet_unref(packet);
  }
  for (auto& [index, c] : decoders) {
    avcodec_send_packet(c, nullptr);
    take(index);
  }
  for (auto& [index, c] : decoders) avcodec_free_context(&c);
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return d;
}

double Psnr(const std::string& a, const std::string& b) {
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double e = static_cast<double>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]);
    squares += e * e;
  }
  if (squares == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(a.size())));
}

// The luma the encoder was given for an RGB24 frame: BT.709, limited range.
std::string Luma709(const std::string& rgb) {
  std::string luma(rgb.size() / 3, '\0');
  for (size_t i = 0; i < luma.size(); ++i) {
    const double r = static_cast<uint8_t>(rgb[3 * i]), g = static_cast<uint8_t>(rgb[3 * i + 1]),
                 b = static_cast<uint8_t>(rgb[3 * i + 2]);
    luma[i] = static_cast<char>(std::lround(16 + (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219 / 255));
  }
  return luma;
}

std::set<std::string> Listing(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename());
  return names;
}

class ZthostVideo : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory = new std::string(ScratchDirectory("zthost-video"));
    ffmpeg = new std::string(FindProgram("ffmpeg"));
    samples = new std::vector<int16_t>(FixtureSamples(kChannels, kFrames));
    // The WAV with a title and an artist, as a tagged song carries them
    // (ffmpeg writes them as a LIST INFO chunk).
    const std::string plain = *directory + "plain.wav";
    WriteFile(plain, MakeWav(kChannels, kRate, *samples));
    song = new std::string(*directory + "song.wav");
    if (!ffmpeg->empty())
      Ffmpeg({"-i", plain, "-c", "copy", "-metadata", "title=Night Drive", "-metadata", "artist=The Zones",
              *song});
  }
  static void TearDownTestSuite() {
    delete directory;
    delete ffmpeg;
    delete samples;
    delete song;
  }
  void SetUp() override {
    if (ffmpeg->empty())
      GTEST_SKIP() << "ffmpeg is needed to make the fixtures (scripts/install-deps installs it)";
  }

  static void Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-nostdin", "-v", "error", "-y"});
    const ProgramResult run = RunProgram(*ffmpeg, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // The raw frames of the song at the fixture size, rendered once.
  static const std::string& RawFrames() {
    static std::string raw;
    if (raw.empty()) {
      const std::string path = *directory + "song.rgb";
      const ProgramResult run = RunZthost(
          {"render", *song, "--raw", path, "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight)});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      raw = ReadFile(path);
    }
    return raw;
  }

  static std::string* directory;
  static std::string* ffmpeg;
  static std::vector<int16_t>* samples;
  static std::string* song;
};
std::string* ZthostVideo::directory = nullptr;
std::string* ZthostVideo::ffmpeg = nullptr;
std::vector<int16_t>* ZthostVideo::samples = nullptr;
std::string* ZthostVideo::song = nullptr;

const size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3;

// Every container with its default and its lossless encoders.
TEST_F(ZthostVideo, EachContainerHoldsThePictureAndTheSoundInStep) {
  static const struct {
    const char* name;
    const char* file;
    std::vector<std::string> args;
    const char* video;
    const char* audio;
    int codedWidth, codedHeight;  // padded to even sides for 4:2:0
    bool exact;                   // frames equal to --raw
    double minPsnr;               // dB, for a lossy encoding
  } cases[] = {
      // Lossy: the PSNR of the luma, which 4:2:0 keeps at full resolution
      // (its halved colour cannot keep the bars' segments, two pixels high
      // and three apart, saturated: no bound on RGB would say anything of
      // the encoder). Measured at 40-50 dB over these frames with the default
      // CRF; 38 leaves room for another build of the encoders.
      {"MP4: H.264 and AAC", "a.mp4", {}, "h264", "aac", 162, 62, false, 38},
      {"MKV: H.264 and FLAC", "a.mkv", {}, "h264", "flac", 162, 62, false, 38},
      {"WebM: VP9 and Opus", "a.webm", {}, "vp9", "opus", 162, 62, false, 38},
      {"MP4 --lossless: H.264 RGB at quantiser 0", "l.mp4", {"--lossless"}, "h264", "aac", 161, 61, true, 0},
      {"MKV --lossless: FFV1", "l.mkv", {"--lossless"}, "ffv1", "flac", 161, 61, true, 0},
      {"WebM --lossless: lossless VP9", "l.webm", {"--lossless"}, "vp9", "opus", 161, 61, true, 0},
  };
  const std::string& raw = RawFrames();
  ASSERT_EQ(raw.size(), kUpdates * kFrameBytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = *directory + c.file;
    std::vector<std::string> args = {
        "render", *song, "--out", out, "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult run = RunZthost(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Decoded d = Decode(out, kWidth, kHeight);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.streams.size(), 2u);
    EXPECT_EQ(d.streams[0].codec, c.video);
    EXPECT_EQ(d.streams[0].width, c.codedWidth);
    EXPECT_EQ(d.streams[0].height, c.codedHeight);
    EXPECT_EQ(d.streams[1].codec, c.audio);
    EXPECT_EQ(d.streams[1].channels, kChannels);
    EXPECT_EQ(d.tags.count("title") ? d.tags.at("title") : "", "Night Drive");
    EXPECT_EQ(d.tags.count("artist") ? d.tags.at("artist") : "", "The Zones");

    // Frame k at the end of update k: (k + 1) updates, the last one at the
    // end of the sound.
    ASSERT_EQ(d.frames.size(), static_cast<size_t>(kUpdates));
    for (int k = 0; k < kUpdates; ++k) {
      const double end = k + 1 < kUpdates ? (k + 1) * kUpdateFrames / double(kRate) : kFrames / double(kRate);
      EXPECT_NEAR(d.frameTimes[static_cast<size_t>(k)], end, 0.0015) << "frame " << k;
    }
    // The sound from 0, as long as the input; the picture ends within a
    // frame of it.
    EXPECT_NEAR(d.audioStart, 0, 1e-6);
    const double audioSeconds = static_cast<double>(d.samples.size()) / kChannels / d.audioRate;
    EXPECT_NEAR(audioSeconds, kFrames / double(kRate), 0.025);
    const double videoEnd = d.frameTimes.back() + kPeriod;
    EXPECT_LE(std::fabs(videoEnd - audioSeconds), kPeriod + 1e-3);

    for (int k = 0; k < kUpdates; ++k) {
      const std::string expected = raw.substr(static_cast<size_t>(k) * kFrameBytes, kFrameBytes);
      if (c.exact) {
        EXPECT_TRUE(d.frames[static_cast<size_t>(k)] == expected) << "frame " << k << " differs from --raw";
      } else {
        ASSERT_EQ(d.lumas.size(), d.frames.size());
        EXPECT_GE(Psnr(d.lumas[static_cast<size_t>(k)], Luma709(expected)), c.minPsnr) << "frame " << k;
      }
    }
    if (std::string(c.audio) == "flac") {
      EXPECT_EQ(d.audioRate, kRate);
      EXPECT_TRUE(d.samples == *samples) << "FLAC does not hold the input's samples";
    }
  }
}

// --fps above the update rate repeats frames: output frame j, at j / fps,
// shows the newest update ended by then; nothing before the first one ends.
TEST_F(ZthostVideo, HigherFrameRateRepeatsTheNewestUpdate) {
  const std::string out = *directory + "fps.mkv";
  const ProgramResult run = RunZthost({"render", *song, "--out", out, "--lossless", "--fps", "60", "--size",
                                       std::to_string(kWidth) + "x" + std::to_string(kHeight)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Decoded d = Decode(out, kWidth, kHeight);
  ASSERT_EQ(d.error, "");
  const std::string& raw = RawFrames();
  ASSERT_FALSE(d.frames.empty());
  // The update ends in frames of the sound; the last one with the sound.
  std::vector<int64_t> ends;
  for (int k = 0; k < kUpdates; ++k) ends.push_back(k + 1 < kUpdates ? (k + 1) * kUpdateFrames : kFrames);
  const int64_t first = (ends.front() * 60 + kRate - 1) / kRate,
                last = (ends.back() * 60 + kRate - 1) / kRate;
  ASSERT_EQ(d.frames.size(), static_cast<size_t>(last - first + 1));
  for (size_t i = 0; i < d.frames.size(); ++i) {
    const int64_t j = first + static_cast<int64_t>(i);
    EXPECT_NEAR(d.frameTimes[i], j / 60.0, 1e-3) << "output frame " << j;
    int shown = 0;
    while (shown + 1 < kUpdates && ends[static_cast<size_t>(shown) + 1] * 60 <= j * kRate) ++shown;
    EXPECT_TRUE(d.frames[i] == raw.substr(static_cast<size_t>(shown) * kFrameBytes, kFrameBytes))
        << "output frame " << j << " is not update " << shown;
  }
}

// Songs libsndfile cannot read come through libavformat at their own rate
// and channel count, for render and info; one command makes a video of one.
TEST_F(ZthostVideo, SongsOfOtherFormatsRender) {
  static const struct {
    const char* name;
    const char* file;
    std::vector<std::string> encode;  // ffmpeg's options for the file
    int rate, channels;
    int updates;  // 1.525 s of updates at that rate: 31, the last one short
  } cases[] = {
      {"M4A with AAC", "s.m4a", {"-c:a", "aac"}, 44100, 2, 31},
      {"M4A with ALAC", "alac.m4a", {"-c:a", "alac"}, 44100, 2, 31},
      {"Ogg Opus, mono", "s.opus", {"-ac", "1", "-c:a", "libopus"}, 48000, 1, 31},
      {"a video file's sound",
       "v.mp4",
       {"-f", "lavfi", "-i", "color=c=blue:s=32x16:r=10:d=1.525", "-map", "1:v", "-map", "0:a", "-c:v",
        "libx264", "-c:a", "aac"},
       44100,
       2,
       31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = *directory + c.file;
    std::vector<std::string> args = {"-i", *song};
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    args.push_back(file);
    Ffmpeg(args);
    const std::string raw = *directory + "s.rgb";
    ProgramResult run = RunZthost({"render", file, "--raw", raw, "--size", "8x4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(raw).size(), static_cast<size_t>(c.updates) * 8 * 4 * 3);
    run = RunZthost({"info", file});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string format =
        "(" + std::to_string(c.channels) + " channels, " + std::to_string(c.rate) + " Hz, 16 bits)";
    EXPECT_NE(run.out.find(format), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("input             " + file), std::string::npos) << run.out;
  }
  // The one command of the task: an M4A song to an MP4 with its bars, its
  // sound and its tags.
  const std::string mp4 = *directory + "from-m4a.mp4";
  const ProgramResult run = RunZthost({"render", *directory + "s.m4a", "--out", mp4, "--size", "64x32"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Decoded d = Decode(mp4, 64, 32);
  ASSERT_EQ(d.streams.size(), 2u);
  EXPECT_EQ(d.streams[0].codec, "h264");
  EXPECT_EQ(d.streams[1].codec, "aac");
  EXPECT_EQ(d.frames.size(), 31u);
  EXPECT_EQ(d.tags.count("title") ? d.tags.at("title") : "", "Night Drive");
}

// play takes such a song too, to its end: every update of it drawn once.
TEST_F(ZthostVideo, PlayTakesAnM4aSongToItsEnd) {
  const std::string file = *directory + "play.m4a";
  Ffmpeg({"-i", *song, "-c:a", "aac", file});
  const std::string log = *directory + "play.log";
  PlayerInTerminal player({file, "--no-sound", "--debug", log}, 40, 12);
  ASSERT_TRUE(player.Started());
  const int status = player.Wait(20);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const CallLog calls = ReadCallLog(log);
  ASSERT_EQ(calls.before.size(), static_cast<size_t>(kUpdates));
  for (size_t i = 0; i + 1 < calls.before.size(); ++i)
    EXPECT_EQ(calls.before[i].bytes, 8820) << "update " << i;
  EXPECT_GT(calls.before.back().bytes, 0);
  EXPECT_LE(calls.before.back().bytes, 8820);
  EXPECT_TRUE(player.SettingsRestored());
}

TEST_F(ZthostVideo, BadCasesSayWhyInOneLineAndLeaveNoFile) {
  const std::string d = ScratchDirectory("zthost-video-bad");
  const std::string wav = d + "song.wav";
  WriteFile(wav, MakeWav(kChannels, kRate, FixtureSamples(kChannels, 4410)));
  const std::string silentVideo = d + "no-sound.mkv";
  Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x16:d=0.5", "-c:v", "libx264", silentVideo});
  const std::string text = d + "notes.txt";
  WriteFile(text, "not audio at all\n");
  const std::string kept = d + "kept.mp4";
  WriteFile(kept, "an older video");

  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::string line;  // the whole of standard error
  } cases[] = {
      {"a path that cannot be written",
       {"render", wav, "--out", wav + "/x.mp4"},
       "zthost: cannot write '" + wav + "/x.mp4': Not a directory"},
      {"an extension no output has",
       {"render", wav, "--out", d + "x.avi"},
       "zthost: cannot tell what to write to '" + d + "x.avi': --out takes a .gif, .mp4, .mkv or .webm file"},
      {"an encoder libavcodec lacks",
       {"render", wav, "--out", kept, "--codec", "no-such-encoder"},
       "zthost: cannot write '" + kept + "': no encoder 'no-such-encoder' in this build's libavcodec"},
      {"an audio encoder for the picture",
       {"render", wav, "--out", kept, "--codec", "flac"},
       "zthost: cannot write '" + kept + "': 'flac' is not a video encoder"},
      {"a codec the container cannot hold",
       {"render", wav, "--out", kept, "--codec", "ffv1"},
       "zthost: cannot write '" + kept + "': .mp4 cannot hold ffv1"},
      {"--lossless with an encoder that takes no RGB",
       {"render", wav, "--out", kept, "--codec", "libx264", "--lossless"},
       "zthost: cannot write '" + kept +
           "': --lossless: 'libx264' takes no RGB frames, so it cannot keep them " +
           "exact (ffv1, libx264rgb and libvpx-vp9 can)"},
      {"a song without sound",
       {"render", silentVideo, "--out", d + "x.mp4"},
       "zthost: cannot read '" + silentVideo + "': it holds no audio stream"},
      {"a file no decoder takes",
       {"render", text, "--out", d + "x.mp4"},
       "zthost: cannot read '" + text +
           "': not an audio file (libavformat: Invalid data found when processing input)"},
  };
  const std::set<std::string> before = Listing(d);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult run = RunZthost(c.args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, c.line + "\n");
    EXPECT_EQ(Listing(d), before) << "a file was left behind";
    EXPECT_EQ(ReadFile(kept), "an older video");
  }
}

}  // namespace
