// render --out FILE.mp4 | .mkv | .webm in zthost-av.so: the plug-in's frames
// encoded with libavcodec (H.264 in MP4 and MKV, VP9 in WebM; with
// --lossless libx264rgb at quantiser 0, FFV1, VP9's lossless mode), the
// samples it was given encoded beside them (AAC, FLAC, Opus), both muxed by
// libavformat with the input's title and artist.
//
// 4:2:0 and 4:2:2 encoders take only even sides: an odd frame is padded by
// one black column on the right or one black row at the bottom (the
// plug-in's own background), so the picture itself is never scaled.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zthost/av/av_text.h"
#include "zthost/modules/module_interface.h"
#include "zthost/output/partial_file.h"
#include "zthost/services/host_error.h"

namespace zthost {
namespace {

struct Container {
  const char* extension;
  const char* format;      // libavformat's muxer
  const char* videoCodec;  // the default encoders
  const char* losslessCodec;
  const char* audioCodec;
  int audioBitsPerChannel;  // bits per second for each channel; 0 for a lossless codec
};

constexpr Container kContainers[] = {
    {"mp4", "mp4", "libx264", "libx264rgb", "aac", 64000},
    {"mkv", "matroska", "libx264", "ffv1", "flac", 0},
    {"webm", "webm", "libvpx-vp9", "libvpx-vp9", "libopus", 48000},
};

const Container& ContainerOf(const std::string& path) {
  std::string extension = path.substr(path.rfind('.') + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Container& c : kContainers)
    if (extension == c.extension) return c;
  throw HostError("cannot write " + Quoted(path) + ": not a video file name (.mp4, .mkv or .webm)");
}

// Default constant quality per encoder: a clean picture of flat colours
// (the bars' edges keep their colour) at a small size; the bench holds
// ffmpeg to the same numbers.
int DefaultQuality(const std::string& encoder) {
  if (encoder == "libx264" || encoder == "libx264rgb") return 20;
  if (encoder == "libvpx-vp9" || encoder == "libaom-av1") return 32;
  if (encoder == "libsvtav1") return 35;
  return -1;
}

bool HasOption(const AVCodec* codec, const char* name) {
  return codec->priv_class != nullptr && av_opt_find(const_cast<AVClass**>(&codec->priv_class), name, nullptr,
                                                     0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

template <typename T>
bool Listed(const T* list, T terminator, T value) {
  if (list == nullptr) return true;  // the encoder does not say: take it on trust
  for (; *list != terminator; ++list)
    if (*list == value) return true;
  return false;
}

// What the input says its title and artist (and album and date) are:
// the container's tags, else those of its audio stream (Ogg keeps them
// there). Nothing when it cannot be read.
AVDictionary* InputTags(const std::string& path) {
  AVDictionary* tags = nullptr;
  if (path.empty() || path == "-") return tags;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return tags;
  const int stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  for (const char* key : {"title", "artist", "album", "date"}) {
    const AVDictionaryEntry* e = av_dict_get(input->metadata, key, nullptr, 0);
    if (e == nullptr && stream >= 0) e = av_dict_get(input->streams[stream]->metadata, key, nullptr, 0);
    if (e != nullptr && e->value[0] != '\0') av_dict_set(&tags, key, e->value, 0);
  }
  avformat_close_input(&input);
  return tags;
}

class AvVideoWriter final : public VideoSink {
 public:
  explicit AvVideoWriter(const VideoRequest& r) : request(r), path(r.path), container(ContainerOf(r.path)) {
    av_log_set_level(AV_LOG_QUIET);  // our one line says what went wrong
    try {
      file = std::make_unique<PartialFile>(path);
      const int status =
          avformat_alloc_output_context2(&muxer, nullptr, container.format, file->WritePath().c_str());
      if (status < 0) Fail("cannot set up " + std::string(container.format) + ": " + AvText(status));
      SetUpVideo();
      SetUpAudio();
      av_dict_free(&muxer->metadata);
      muxer->metadata = InputTags(request.tagSource);
      Check(avio_open(&muxer->pb, file->WritePath().c_str(), AVIO_FLAG_WRITE));
      AVDictionary* options = nullptr;
      // The index first, so that a browser plays while it loads and seeks.
      if (std::strcmp(container.format, "mp4") == 0) av_dict_set(&options, "movflags", "+faststart", 0);
      const int written = avformat_write_header(muxer, &options);
      av_dict_free(&options);
      Check(written);
    } catch (...) {
      Release();
      throw;
    }
  }

  ~AvVideoWriter() override { Release(); }
  AvVideoWriter(const AvVideoWriter&) = delete;
  AvVideoWriter& operator=(const AvVideoWriter&) = delete;

  void Audio(const int16_t* samples, size_t sampleCount) override {
    const int frames = static_cast<int>(sampleCount / static_cast<size_t>(request.channels));
    samplesIn += static_cast<int64_t>(sampleCount);
    const uint8_t* input = reinterpret_cast<const uint8_t*>(samples);
    ConvertAudio(&input, frames);
  }

  void Write(const Frame& frame) override {
    if (frame.width != request.width || frame.height != request.height)
      Fail("the frames change size (" + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
           ")");
    // The update ends after (index + 1) updates' samples, or with the
    // samples read when it is the short last one; stamped on the sample
    // clock at the first whole frame past its end, as play draws it once
    // that frame is heard.
    const int64_t spu = request.bytesPerUpdate / 2;
    const int64_t endSample = std::min<int64_t>((frame.index + 1) * spu, samplesIn);
    const int64_t end = (endSample + request.channels - 1) / request.channels;
    // Freed also when the encoder or the file fails.
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> picture(Convert(frame),
                                                         [](AVFrame* f) { av_frame_free(&f); });
    if (fps.num == 0) {
      // One frame per update.
      picture->pts = std::max(end, lastPts + 1);
      lastPts = picture->pts;
      EncodeVideo(picture.get());
    } else {
      // The frames due while the previous update was the newest one drawn.
      if (held != nullptr)
        ShowHeld(FirstOutputFrameAt(end));
      else
        nextOutputFrame = FirstOutputFrameAt(end);  // nothing is drawn before the first update ends
      av_frame_free(&held);
      held = picture.release();
    }
    lastEnd = end;
  }

  void Finish() override {
    if (held != nullptr) {
      ShowHeld(std::max(nextOutputFrame, FirstOutputFrameAt(lastEnd)) + 1);
      av_frame_free(&held);
    }
    EncodeVideo(nullptr);
    FlushAudio();
    Check(av_write_trailer(muxer));
    Check(avio_closep(&muxer->pb));
    file->Commit();
    Release();
  }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw HostError("cannot write " + Quoted(path) + ": " + why);
  }
  void Check(int status) const {
    if (status < 0) Fail(AvText(status));
  }

  void Release() {
    av_frame_free(&held);
    if (muxer != nullptr) {
      if (muxer->pb != nullptr) avio_closep(&muxer->pb);
      avformat_free_context(muxer);
      muxer = nullptr;
    }
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    sws_freeContext(scaler);
    scaler = nullptr;
    swr_free(&resampler);
    if (fifo != nullptr) av_audio_fifo_free(fifo);
    fifo = nullptr;
    av_packet_free(&packet);
    av_frame_free(&audioFrame);
    file.reset();  // closed above: the temporary file goes, unless Finish renamed it
  }

  const AVCodec* FindEncoder(const std::string& name, AVMediaType type) const {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr) Fail("no encoder " + Quoted(name) + " in this build's libavcodec");
    if (codec->type != type)
      Fail(Quoted(name) + " is not " + (type == AVMEDIA_TYPE_VIDEO ? "a video" : "an audio") + " encoder");
    const int fits = avformat_query_codec(muxer->oformat, codec->id, FF_COMPLIANCE_NORMAL);
    if (fits == 0) {
      const std::string format = avcodec_get_name(codec->id);
      Fail(std::string(".") + container.extension + " cannot hold " + format +
           (format == name ? "" : " (" + name + ")"));
    }
    return codec;
  }

  void SetUpVideo() {
    const VideoSettings& s = request.settings;
    const std::string name = !s.codec.empty() ? s.codec
                             : s.lossless     ? container.losslessCodec
                                              : container.videoCodec;
    const AVCodec* codec = FindEncoder(name, AVMEDIA_TYPE_VIDEO);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);

    AVPixelFormat format = AV_PIX_FMT_NONE;
    if (s.lossless) {
      // Only a format RGB goes into and comes out of unchanged.
      for (AVPixelFormat f :
           {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24, AV_PIX_FMT_GBRP, AV_PIX_FMT_BGR0, AV_PIX_FMT_RGB0})
        if (codec->pix_fmts != nullptr && Listed(codec->pix_fmts, AV_PIX_FMT_NONE, f)) {
          format = f;
          break;
        }
      if (format == AV_PIX_FMT_NONE)
        Fail("--lossless: " + Quoted(name) + " takes no RGB frames, so it cannot keep them exact (ffv1, " +
             "libx264rgb and libvpx-vp9 can)");
    } else if (Listed(codec->pix_fmts, AV_PIX_FMT_NONE, AV_PIX_FMT_YUV420P)) {
      format = AV_PIX_FMT_YUV420P;  // what every player and browser decodes
    } else {
      format = codec->pix_fmts[0];
    }
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    const int xStep = 1 << layout->log2_chroma_w, yStep = 1 << layout->log2_chroma_h;
    paddedWidth = (request.width + xStep - 1) / xStep * xStep;
    paddedHeight = (request.height + yStep - 1) / yStep * yStep;

    video = avcodec_alloc_context3(codec);
    if (video == nullptr) throw std::bad_alloc();
    video->width = paddedWidth;
    video->height = paddedHeight;
    video->pix_fmt = format;
    video->sample_aspect_ratio = AVRational{1, 1};
    if (s.fps > 0) {
      fps = av_d2q(s.fps, 1000000);
      video->time_base = av_inv_q(fps);
      video->framerate = fps;
    } else {
      // The sample clock: each frame at the end of its update exactly.
      video->time_base = AVRational{1, request.sampleRate};
      av_reduce(&video->framerate.num, &video->framerate.den,
                static_cast<int64_t>(request.sampleRate) * 2 * request.channels, request.bytesPerUpdate,
                INT32_MAX);
    }
    // A key frame every two seconds, so that a seek lands near.
    video->gop_size = std::max(1, static_cast<int>(std::lround(2 * av_q2d(video->framerate))));
    if (layout->flags & AV_PIX_FMT_FLAG_RGB) {
      video->colorspace = AVCOL_SPC_RGB;
      video->color_range = AVCOL_RANGE_JPEG;
    } else {
      video->colorspace = AVCOL_SPC_BT709;
      video->color_primaries = AVCOL_PRI_BT709;
      video->color_trc = AVCOL_TRC_BT709;
      video->color_range = AVCOL_RANGE_MPEG;
    }
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    if (name == "libvpx-vp9") {
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "deadline", "good", 0);
      av_dict_set(&options, "cpu-used", "4", 0);
    } else if (name == "libsvtav1") {
      // Its banner goes straight to standard error, past libavutil's log
      // level; its own errors still say why it refuses a size.
      setenv("SVT_LOG", "1", 0);
    } else if (name == "libaom-av1") {
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "cpu-used", "6", 0);
    }
    if (s.lossless) {
      const bool exactAlways = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
                               !(descriptor->props & AV_CODEC_PROP_LOSSY);
      if (HasOption(codec, "lossless"))
        av_dict_set(&options, "lossless", "1", 0);
      else if (codec->id == AV_CODEC_ID_H264 && HasOption(codec, "qp"))
        av_dict_set(&options, "qp", "0", 0);
      else if (!exactAlways)
        Fail("--lossless: no exact mode is known for " + Quoted(name));
    } else if (s.bitrate > 0) {
      video->bit_rate = s.bitrate;
    } else {
      const int quality = s.quality >= 0 ? s.quality : DefaultQuality(name);
      if (quality >= 0) {
        if (HasOption(codec, "crf")) {
          av_dict_set_int(&options, "crf", quality, 0);
          if (codec->id == AV_CODEC_ID_VP9 || codec->id == AV_CODEC_ID_AV1)
            video->bit_rate = 0;  // quality alone
        } else if (s.quality >= 0) {
          video->flags |= AV_CODEC_FLAG_QSCALE;
          video->global_quality = FF_QP2LAMBDA * quality;
        }
      }
    }
    const int opened = avcodec_open2(video, codec, &options);
    av_dict_free(&options);
    if (opened < 0)
      Fail(Quoted(name) + " cannot encode " + std::to_string(paddedWidth) + "x" +
           std::to_string(paddedHeight) + " " + av_get_pix_fmt_name(format) + ": " + AvText(opened));

    videoStream = avformat_new_stream(muxer, nullptr);
    if (videoStream == nullptr) throw std::bad_alloc();
    Check(avcodec_parameters_from_context(videoStream->codecpar, video));
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;

    if (paddedWidth != request.width || paddedHeight != request.height)
      padded.assign(static_cast<size_t>(paddedWidth) * paddedHeight * 3, 0);
    scaler = sws_getContext(paddedWidth, paddedHeight, AV_PIX_FMT_RGB24, paddedWidth, paddedHeight, format,
                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (scaler == nullptr) Fail(std::string("cannot convert RGB to ") + av_get_pix_fmt_name(format));
    if (!(layout->flags & AV_PIX_FMT_FLAG_RGB)) {
      const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    packet = av_packet_alloc();
    if (packet == nullptr) throw std::bad_alloc();
  }

  void SetUpAudio() {
    const AVCodec* codec = FindEncoder(container.audioCodec, AVMEDIA_TYPE_AUDIO);
    audio = avcodec_alloc_context3(codec);
    if (audio == nullptr) throw std::bad_alloc();
    // The input's rate where the encoder takes it, else the next it takes
    // above (Opus: 48 kHz), else its highest.
    int rate = request.sampleRate;
    if (codec->supported_samplerates != nullptr && !Listed(codec->supported_samplerates, 0, rate)) {
      int above = 0, highest = 0;
      for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r > rate && (above == 0 || *r < above)) above = *r;
        highest = std::max(highest, *r);
      }
      rate = above != 0 ? above : highest;
    }
    audio->sample_rate = rate;
    audio->time_base = AVRational{1, rate};
    // 16-bit where the encoder takes it, so that a lossless codec keeps the
    // very samples the plug-in was given.
    audio->sample_fmt = Listed(codec->sample_fmts, AV_SAMPLE_FMT_NONE, AV_SAMPLE_FMT_S16)
                            ? AV_SAMPLE_FMT_S16
                            : codec->sample_fmts[0];
    av_channel_layout_default(&audio->ch_layout, request.channels);
    if (codec->ch_layouts != nullptr) {
      bool found = false;
      for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l)
        if (l->nb_channels == request.channels) {
          av_channel_layout_uninit(&audio->ch_layout);
          av_channel_layout_copy(&audio->ch_layout, l);
          found = true;
          break;
        }
      if (!found)
        Fail(std::string("the ") + codec->name + " encoder takes no sound of " +
             std::to_string(request.channels) + " channels");
    }
    if (container.audioBitsPerChannel > 0)
      audio->bit_rate = static_cast<int64_t>(container.audioBitsPerChannel) * request.channels;
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(audio, codec, nullptr);
    if (opened < 0)
      Fail(std::string("the ") + codec->name + " encoder cannot take " + std::to_string(request.channels) +
           " channels at " + std::to_string(rate) + " Hz: " + AvText(opened));
    audioStream = avformat_new_stream(muxer, nullptr);
    if (audioStream == nullptr) throw std::bad_alloc();
    Check(avcodec_parameters_from_context(audioStream->codecpar, audio));
    audioStream->time_base = audio->time_base;

    AVChannelLayout in;
    av_channel_layout_default(&in, request.channels);
    int status = swr_alloc_set_opts2(&resampler, &audio->ch_layout, audio->sample_fmt, rate, &in,
                                     AV_SAMPLE_FMT_S16, request.sampleRate, 0, nullptr);
    if (status >= 0) status = swr_init(resampler);
    if (status < 0) Fail("cannot convert the sound for " + std::string(codec->name) + ": " + AvText(status));
    fifo = av_audio_fifo_alloc(audio->sample_fmt, request.channels, 4096);
    audioFrame = av_frame_alloc();
    if (fifo == nullptr || audioFrame == nullptr) throw std::bad_alloc();
    audioFrameSize = audio->frame_size > 0 ? audio->frame_size : 4096;
  }

  // input null: what the resampler still holds.
  void ConvertAudio(const uint8_t** input, int frames) {
    const int room = swr_get_out_samples(resampler, frames);
    if (room < 0) Check(room);
    if (room == 0) return;
    uint8_t** out = nullptr;
    Check(av_samples_alloc_array_and_samples(&out, nullptr, request.channels, room, audio->sample_fmt, 0));
    const int got = swr_convert(resampler, out, room, input, frames);
    int status = got;
    if (got > 0) status = av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), got);
    av_freep(&out[0]);
    av_freep(&out);
    Check(status);
    while (av_audio_fifo_size(fifo) >= audioFrameSize) EncodeAudioFrame(audioFrameSize);
  }

  void EncodeAudioFrame(int frames) {
    av_frame_unref(audioFrame);
    audioFrame->nb_samples = frames;
    audioFrame->format = audio->sample_fmt;
    audioFrame->sample_rate = audio->sample_rate;
    Check(av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout));
    Check(av_frame_get_buffer(audioFrame, 0));
    if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(audioFrame->data), frames) != frames)
      Fail("lost sound between conversion and encoding");
    audioFrame->pts = audioPts;
    audioPts += frames;
    Send(audio, audioStream, audioFrame);
  }

  void FlushAudio() {
    ConvertAudio(nullptr, 0);
    const int left = av_audio_fifo_size(fifo);
    if (left > 0) {
      // A short last frame where the encoder takes one; else silence fills it.
      if (!(audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) &&
          !(audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && left < audioFrameSize) {
        std::vector<uint8_t*> planes(static_cast<size_t>(request.channels));
        uint8_t** silence = nullptr;
        Check(av_samples_alloc_array_and_samples(&silence, nullptr, request.channels, audioFrameSize - left,
                                                 audio->sample_fmt, 0));
        av_samples_set_silence(silence, 0, audioFrameSize - left, request.channels, audio->sample_fmt);
        const int written =
            av_audio_fifo_write(fifo, reinterpret_cast<void**>(silence), audioFrameSize - left);
        av_freep(&silence[0]);
        av_freep(&silence);
        Check(written);
      }
      EncodeAudioFrame(av_audio_fifo_size(fifo));
    }
    Send(audio, audioStream, nullptr);
  }

  AVFrame* Convert(const Frame& frame) {
    AVFrame* picture = av_frame_alloc();
    if (picture == nullptr) throw std::bad_alloc();
    picture->width = paddedWidth;
    picture->height = paddedHeight;
    picture->format = video->pix_fmt;
    picture->colorspace = video->colorspace;
    picture->color_range = video->color_range;
    int status = av_frame_get_buffer(picture, 0);
    if (status < 0) {
      av_frame_free(&picture);
      Check(status);
    }
    const uint8_t* rgb = frame.rgb;
    if (!padded.empty()) {
      const size_t row = static_cast<size_t>(request.width) * 3;
      for (int y = 0; y < request.height; ++y)
        std::memcpy(&padded[static_cast<size_t>(y) * paddedWidth * 3], rgb + y * row, row);
      rgb = padded.data();
    }
    const uint8_t* planes[1] = {rgb};
    const int strides[1] = {paddedWidth * 3};
    sws_scale(scaler, planes, strides, 0, paddedHeight, picture->data, picture->linesize);
    return picture;
  }

  // The first output frame at or after the sample-clock time end.
  int64_t FirstOutputFrameAt(int64_t end) const {
    return av_rescale_rnd(end, fps.num, static_cast<int64_t>(request.sampleRate) * fps.den, AV_ROUND_UP);
  }

  // The held picture as every output frame from nextOutputFrame up to until.
  void ShowHeld(int64_t until) {
    for (; nextOutputFrame < until; ++nextOutputFrame) {
      held->pts = nextOutputFrame;
      EncodeVideo(held);
    }
  }

  void EncodeVideo(AVFrame* picture) { Send(video, videoStream, picture); }

  void Send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int status = avcodec_send_frame(codec, frame);
    if (status < 0) Fail(std::string("the ") + codec->codec->name + " encoder: " + AvText(status));
    for (;;) {
      status = avcodec_receive_packet(codec, packet);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
      if (status < 0) Fail(std::string("the ") + codec->codec->name + " encoder: " + AvText(status));
      if (codec == audio && container.audioCodec == std::string("libopus")) {
        // Matroska states the encoder's delay beside the blocks and readers
        // take it off the sound's timestamps: stamped from 0 here, the sound
        // plays from 0 and the muxer need not shift the picture later.
        packet->pts += audio->initial_padding;
        packet->dts += audio->initial_padding;
      }
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      Check(av_interleaved_write_frame(muxer, packet));
    }
  }

  const VideoRequest request;
  const std::string path;
  const Container& container;
  std::unique_ptr<PartialFile> file;  // written under a temporary name, renamed by Finish
  AVFormatContext* muxer = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* audioFrame = nullptr;
  int audioFrameSize = 0;
  int64_t audioPts = 0;  // samples sent to the audio encoder
  int paddedWidth = 0, paddedHeight = 0;
  std::vector<uint8_t> padded;  // the frame with its black edge, when it needs one
  int64_t samplesIn = 0;        // 16-bit samples handed over, all channels
  int64_t lastPts = -1, lastEnd = 0;
  AVRational fps = {0, 1};  // --fps; 0: one frame per update
  AVFrame* held = nullptr;  // --fps: the newest update's picture, not yet shown to its end
  int64_t nextOutputFrame = 0;
};

}  // namespace

std::unique_ptr<VideoSink> MakeAvVideoWriter(const VideoRequest& request) {
  return std::make_unique<AvVideoWriter>(request);
}

}  // namespace zthost
