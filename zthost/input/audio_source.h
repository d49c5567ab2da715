// Where zthost's audio comes from, always as 16-bit interleaved samples,
// channel 0 first: a file (sndfile_source.cpp natively, wave_file_source.cpp
// on Windows), raw PCM on standard input (raw_pcm_source.cpp), the built-in
// demo signal (demo_signal.cpp), or a live capture of a sound-server source
// (pulse_capture_source.cpp natively; capture_unavailable.cpp where a build
// has none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "hosting/plugin_bounds.h"
#include "hosting/update_cutter.h"

namespace zthost {

// Read as the hosting core's SampleSource says, with two more rules: a read
// error is a HostError, and a partial frame at the very end is dropped.
class AudioSource : public hosting::SampleSource {
 public:
  // At least 1 once the source is open.
  int SampleRate() const { return sampleRate; }
  // Frames in the whole stream, or -1 when unknown until its end (a pipe).
  int64_t TotalFrames() const { return totalFrames; }
  // How messages name the source: the path, "standard input" or "demo".
  const std::string& Name() const { return name; }

  // A live source (a capture) hands out what is being heard now: reads wait
  // for it, and play draws it as it comes rather than pacing it.
  virtual bool Live() const { return false; }

 protected:
  AudioSource(std::string sourceName, int sourceChannels, int sourceRate, int64_t frames)
      : SampleSource(sourceChannels),
        name(std::move(sourceName)),
        sampleRate(sourceRate),
        totalFrames(frames) {}

 private:
  std::string name;
  int sampleRate;
  int64_t totalFrames;
};

// What the command line asked for.
struct InputSpec {
  // Empty: the demo signal; "-": raw s16le on standard input; else a file.
  std::string path;
  // For standard input only; files carry their own format.
  int rawChannels = 2;
  int rawSampleRate = 44100;
  // A live capture instead of path: captureSource names the sound server's
  // source; empty is the default output's monitor.
  bool capture = false;
  std::string captureSource;
};

// Opens the input or throws a HostError that names it.
std::unique_ptr<AudioSource> OpenAudioInput(const InputSpec& input);

// The sources behind OpenAudioInput.
std::unique_ptr<AudioSource> OpenDemoSignal();
std::unique_ptr<AudioSource> OpenRawStandardInput(int channels, int sampleRate);
// libsndfile natively, our RIFF/WAVE reader on Windows.
std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path);
// The source at its own rate and channel count; a source that does not
// exist, or no sound server, is a HostError that says so.
std::unique_ptr<AudioSource> OpenCaptureInput(const std::string& source);
// The modules' sources, reached only through their tables (see
// modules/module_interface.h). OpenSndfileDescriptor reads the open
// descriptor fd (the file at path) with libsndfile and owns it from then on.
std::unique_ptr<AudioSource> OpenPulseCapture(const std::string& source);
std::unique_ptr<AudioSource> OpenSndfileDescriptor(int fd, const std::string& path);
// At most frameCount frames of source, then its end (render --seconds).
std::unique_ptr<AudioSource> LimitFrames(std::unique_ptr<AudioSource> source, int64_t frameCount);

// Largest channel count and sample rate accepted from any source.
using hosting::kMaxChannels;
using hosting::kMaxSampleRate;

}  // namespace zthost
