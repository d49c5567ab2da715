// Video files with the song's sound: render --out FILE.mp4, .mkv or .webm.
// The frames and the samples the plug-in was given are encoded with
// libavcodec and muxed with libavformat in zthost-av.so (natively only; the
// Windows build has no FFmpeg libraries to link).
//
// Timing: frame k is stamped with the time its update ends, on the sample
// clock, so that the picture shows what has just been heard, as play draws
// it; the sound starts at 0. The file is written under a temporary name in
// the same directory and renamed only once it is whole, so a failed render
// leaves no broken file and replaces nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zthost/input/audio_source.h"
#include "zthost/output/frame_sink.h"

namespace zthost {

// What the command line asks of the encoding.
struct VideoSettings {
  std::string codec;    // empty: the container's default encoder
  int quality = -1;     // the encoder's constant-quality number (CRF); -1: its default here
  int64_t bitrate = 0;  // bits per second; 0: constant quality instead
  double fps = 0;       // 0: the plug-in's update rate, one frame per update
  bool lossless = false;
};

// What an --out path names: by its extension, as ffmpeg chooses; "-" is a
// GIF on standard output.
enum class OutputKind { kGif, kVideo, kUnknown };
OutputKind OutputKindOf(const std::string& path);
// Whether this build writes video at all.
bool VideoOutputAvailable();

struct VideoRequest {
  std::string path;
  VideoSettings settings;
  int32_t width = 0, height = 0;  // of the plug-in's frames
  int channels = 0, sampleRate = 0;
  int32_t bytesPerUpdate = 0;  // of interleaved 16-bit samples
  std::string tagSource;       // a file whose title and artist are carried over; may be empty
};

// A FrameSink that also takes the update's sound: every sample handed to
// the plug-in, in order, before the frame of the update that ends with it.
class VideoSink : public FrameSink {
 public:
  virtual void Audio(const int16_t* samples, size_t sampleCount) = 0;
};

// Loads zthost-av.so; a HostError naming the file and the reason when
// there is none or the encoding cannot be set up.
std::unique_ptr<VideoSink> MakeVideoWriter(const VideoRequest& request);

// The source as it is, handing a copy of every sample read to the sink
// once one is set (samples read before are held until then).
class AudioTap final : public AudioSource {
 public:
  explicit AudioTap(std::unique_ptr<AudioSource> source);
  void SetSink(VideoSink* sink);
  size_t ReadFrames(int16_t* samples, size_t frameCount) override;
  bool Live() const override { return inner->Live(); }

 private:
  std::unique_ptr<AudioSource> inner;
  VideoSink* target = nullptr;
  std::vector<int16_t> held;
};

}  // namespace zthost
