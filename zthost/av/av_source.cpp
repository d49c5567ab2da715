// Songs that neither our WAV reader nor libsndfile takes (AAC and ALAC in
// M4A, Opus in WebM, WMA, the sound of video files, ...), decoded with
// libavformat and libavcodec in zthost-av.so: the first audio stream that
// libavformat rates best, at its own rate and channel count.
//
// The plug-in takes any rate zthost passes it (its byte count per update is
// rate x channels x 2 / updates per second, exact in 32 bits up to
// kMaxSampleRate and kMaxChannels), so nothing is resampled for it but a
// decoded rate above kMaxSampleRate, which goes to 48 kHz.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <vector>

#include "zthost/av/av_text.h"
#include "zthost/services/host_error.h"
#include "zthost/input/audio_source.h"
#include "hosting/sample_convert.h"
#include "zthost/modules/module_interface.h"

namespace zthost {
namespace {

constexpr int kResampledRate = 48000;  // Hz, for a decoded rate above kMaxSampleRate

// One decoded sample as a 16-bit one: integers keep their top 16 bits, as
// libsndfile reads wider integer files; floats go through FloatToSample, as
// every reader of ours does.
int16_t SampleAt(const uint8_t* p, AVSampleFormat packed) {
  switch (packed) {
    case AV_SAMPLE_FMT_U8:
      return static_cast<int16_t>((static_cast<int>(*p) - 128) * 256);
    case AV_SAMPLE_FMT_S16:
      return *reinterpret_cast<const int16_t*>(p);
    case AV_SAMPLE_FMT_S32:
      return static_cast<int16_t>(*reinterpret_cast<const int32_t*>(p) >> 16);
    case AV_SAMPLE_FMT_S64:
      return static_cast<int16_t>(*reinterpret_cast<const int64_t*>(p) >> 48);
    case AV_SAMPLE_FMT_FLT:
      return hosting::FloatToSample(*reinterpret_cast<const float*>(p));
    case AV_SAMPLE_FMT_DBL:
      return hosting::FloatToSample(*reinterpret_cast<const double*>(p));
    default:
      return 0;
  }
}

bool Convertible(AVSampleFormat format) {
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
      return true;
    default:
      return false;
  }
}

// Everything the source owns, freed in reverse of its making also when the
// constructor fails half-way.
struct Decoding {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  Decoding() = default;
  Decoding(const Decoding&) = delete;
  Decoding& operator=(const Decoding&) = delete;
  ~Decoding() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw HostError("cannot read " + Quoted(path) + ": " + why);
}

class AvSource final : public AudioSource {
 public:
  AvSource(const std::string& path, std::unique_ptr<Decoding> opened, int streamIndex, int channels, int rate,
           int64_t frames)
      : AudioSource(path, channels, rate, frames), d(std::move(opened)), stream(streamIndex) {}

  size_t ReadFrames(int16_t* samples, size_t frameCount) override {
    const size_t channels = static_cast<size_t>(Channels());
    const size_t wanted = frameCount * channels;
    size_t done = 0;
    while (done < wanted) {
      if (at == pending.size()) {
        pending.clear();
        at = 0;
        if (!DecodeMore()) break;
        continue;
      }
      const size_t n = std::min(wanted - done, pending.size() - at);
      std::copy(pending.begin() + static_cast<std::ptrdiff_t>(at),
                pending.begin() + static_cast<std::ptrdiff_t>(at + n), samples + done);
      at += n;
      done += n;
    }
    return done / channels;
  }

 private:
  // Appends the next decoded frame's samples to pending; false at the end.
  bool DecodeMore() {
    for (;;) {
      if (ended) return false;
      const int got = avcodec_receive_frame(d->codec, d->frame);
      if (got == 0) {
        Append(*d->frame);
        av_frame_unref(d->frame);
        if (!pending.empty()) return true;
        continue;
      }
      if (got == AVERROR_EOF) {
        ended = true;
        if (d->resampler != nullptr) Resample(nullptr, 0);  // what the resampler still holds
        return !pending.empty();
      }
      if (got != AVERROR(EAGAIN)) Fail(Name(), "cannot decode its audio: " + AvText(got));
      if (draining) {
        ended = true;
        return false;
      }
      const int read = av_read_frame(d->format, d->packet);
      if (read == AVERROR_EOF) {
        draining = true;
        avcodec_send_packet(d->codec, nullptr);
        continue;
      }
      if (read < 0) Fail(Name(), AvText(read));
      if (d->packet->stream_index == stream) {
        // A damaged packet is skipped, as players do; the rest plays on.
        avcodec_send_packet(d->codec, d->packet);
      }
      av_packet_unref(d->packet);
    }
  }

  void Append(const AVFrame& frame) {
    const int channels = Channels();
    if (frame.ch_layout.nb_channels != channels ||
        (d->resampler == nullptr && frame.sample_rate != SampleRate()))
      Fail(Name(), "its audio changes format midway (" + std::to_string(frame.ch_layout.nb_channels) +
                       " channels at " + std::to_string(frame.sample_rate) + " Hz after " +
                       std::to_string(channels) + " channels)");
    if (d->resampler != nullptr)
      return Resample(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame.format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const size_t width = static_cast<size_t>(av_get_bytes_per_sample(packed));
    const size_t start = pending.size();
    pending.resize(start + static_cast<size_t>(frame.nb_samples) * static_cast<size_t>(channels));
    int16_t* out = pending.data() + start;
    for (int i = 0; i < frame.nb_samples; ++i)
      for (int c = 0; c < channels; ++c) {
        const uint8_t* p = planar ? frame.extended_data[c] + static_cast<size_t>(i) * width
                                  : frame.extended_data[0] + (static_cast<size_t>(i) * channels + c) * width;
        *out++ = SampleAt(p, packed);
      }
  }

  void Resample(const uint8_t** input, int inputFrames) {
    const int room = swr_get_out_samples(d->resampler, inputFrames);
    if (room < 0) Fail(Name(), "cannot resample: " + AvText(room));
    resampled.resize(static_cast<size_t>(room) * static_cast<size_t>(Channels()) + 1);
    uint8_t* out = reinterpret_cast<uint8_t*>(resampled.data());
    const int got = swr_convert(d->resampler, &out, room, input, inputFrames);
    if (got < 0) Fail(Name(), "cannot resample: " + AvText(got));
    for (size_t i = 0; i < static_cast<size_t>(got) * static_cast<size_t>(Channels()); ++i)
      pending.push_back(hosting::FloatToSample(resampled[i]));
  }

  std::unique_ptr<Decoding> d;
  int stream;
  std::vector<int16_t> pending;  // decoded, from at on not handed out yet
  size_t at = 0;
  std::vector<double> resampled;
  bool draining = false, ended = false;
};

}  // namespace

std::unique_ptr<AudioSource> OpenAvFile(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);  // our one line says what went wrong
  auto d = std::make_unique<Decoding>();
  int status = avformat_open_input(&d->format, path.c_str(), nullptr, nullptr);
  if (status == AVERROR_INVALIDDATA) Fail(path, "not an audio file (libavformat: " + AvText(status) + ")");
  if (status < 0) Fail(path, AvText(status));
  status = avformat_find_stream_info(d->format, nullptr);
  if (status < 0) Fail(path, "not an audio file (libavformat: " + AvText(status) + ")");
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (stream == AVERROR_STREAM_NOT_FOUND) Fail(path, "it holds no audio stream");
  if (stream < 0 || decoder == nullptr) {
    // Asked again without a decoder, to name the codec of the stream none takes.
    const int undecodable = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    Fail(path, std::string("no decoder in this libavcodec takes its audio (") +
                   (undecodable >= 0 ? avcodec_get_name(d->format->streams[undecodable]->codecpar->codec_id)
                                     : "unknown codec") +
                   ")");
  }
  const AVCodecParameters* parameters = d->format->streams[stream]->codecpar;
  d->codec = avcodec_alloc_context3(decoder);
  if (d->codec == nullptr) throw std::bad_alloc();
  status = avcodec_parameters_to_context(d->codec, parameters);
  if (status >= 0) status = avcodec_open2(d->codec, decoder, nullptr);
  if (status < 0)
    Fail(path, std::string("cannot decode its audio (") + decoder->name + "): " + AvText(status));
  const int channels = d->codec->ch_layout.nb_channels;
  int rate = d->codec->sample_rate;
  if (channels < 1 || channels > kMaxChannels || rate < 1 || !Convertible(d->codec->sample_fmt))
    Fail(path,
         "unsupported format (" + std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz, " +
             (av_get_sample_fmt_name(d->codec->sample_fmt) ? av_get_sample_fmt_name(d->codec->sample_fmt)
                                                           : "unknown") +
             " samples)");
  if (rate > kMaxSampleRate) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    status = swr_alloc_set_opts2(&d->resampler, &layout, AV_SAMPLE_FMT_DBL, kResampledRate,
                                 &d->codec->ch_layout, d->codec->sample_fmt, rate, 0, nullptr);
    if (status >= 0) status = swr_init(d->resampler);
    if (status < 0) Fail(path, "cannot resample its " + std::to_string(rate) + " Hz: " + AvText(status));
    rate = kResampledRate;
  }
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (d->packet == nullptr || d->frame == nullptr) throw std::bad_alloc();

  // The length as the container states it, for the progress bar; -1 when it
  // does not say.
  const AVStream* s = d->format->streams[stream];
  int64_t frames = -1;
  if (s->duration > 0)
    frames = av_rescale_q(s->duration, s->time_base, AVRational{1, rate});
  else if (d->format->duration > 0)
    frames = av_rescale_q(d->format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
  return std::make_unique<AvSource>(path, std::move(d), stream, channels, rate, frames);
}

}  // namespace zthost
