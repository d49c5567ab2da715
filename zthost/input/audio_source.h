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

namespace zthost {

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // Both at least 1 once the source is open.
  int Channels() const { return channels; }
  int SampleRate() const { return sampleRate; }
  // Frames in the whole stream, or -1 when unknown until its end (a pipe).
  int64_t TotalFrames() const { return totalFrames; }
  // How messages name the source: the path, "standard input" or "demo".
  const std::string& Name() const { return name; }

  // Reads up to frameCount whole frames (Channels() samples each) into
  // samples and returns how many; 0 only at the end of the stream. A read
  // error is a HostError. A partial frame at the very end is dropped (its
  // bytes may have been read into samples past the frames returned, never
  // past frameCount).
  virtual size_t ReadFrames(int16_t* samples, size_t frameCount) = 0;
  // A live source (a capture) hands out what is being heard now: reads wait
  // for it, and play draws it as it comes rather than pacing it.
  virtual bool Live() const { return false; }

 protected:
  AudioSource(std::string sourceName, int sourceChannels, int sourceRate, int64_t frames)
      : name(std::move(sourceName)), channels(sourceChannels), sampleRate(sourceRate), totalFrames(frames) {}

 private:
  std::string name;
  int channels;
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

// Largest channel count and sample rate accepted from any source: the
// plug-in's format record holds the channels in 16 bits, and nothing real
// comes near either limit.
constexpr int kMaxChannels = 256;
constexpr int kMaxSampleRate = 1000000;  // Hz

}  // namespace zthost
