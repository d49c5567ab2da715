// Where play's sound goes, and what paces the picture: the stream's played
// position. Implementations: the PulseAudio client (native,
// pulse_sound_output.cpp; it also talks to PipeWire's PulseAudio server),
// waveOut (Windows, waveout_sound_output.cpp), and the silent output
// (silent_output.cpp), whose position is the wall clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zthost {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;

  // Takes up to frameCount whole frames of interleaved 16-bit samples without
  // waiting and returns how many it took: 0 while its buffer is full. A
  // device that fails mid-stream is a HostError.
  virtual size_t Write(const int16_t* samples, size_t frameCount) = 0;
  // No more samples will come: play out what was written, however little.
  virtual void EndOfStream() = 0;
  // Frames heard so far: frames written minus those still on their way (the
  // latency the device reports). Never decreases, never exceeds what was
  // written.
  virtual int64_t PlayedFrames() = 0;
  // Paused, the output takes no samples (Write gives 0) and its position
  // stands, at once or once what was written has been heard; nothing
  // written is lost or played twice. Resume goes on from there.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // The latency the device granted, in ms; 0 for the silent output.
  virtual int32_t LatencyMs() = 0;
  // For the status line: "PulseAudio, 46 ms", "no sound".
  virtual std::string Description() = 0;
};

struct SoundRequest {
  int channels = 2;
  int sampleRate = 44100;  // Hz
  int32_t latencyMs = 50;  // asked for: low enough that the bars keep up
  std::string streamName;  // how the sound server lists the stream
};

// The system's sound output; when there is none, the silent output in its
// place and, in warning, the one line to tell the user why (without the
// program's name): a missing sound server is no reason to stop drawing.
// An output that fails later goes on silently in the same way and sets
// warning then, so warning must outlive the output.
std::unique_ptr<SoundOutput> OpenSoundOutput(const SoundRequest& request, std::string& warning);

// Discards the samples; its played position runs with the wall clock from
// the first write, never past what was written. The clock can be another
// (a test's own, moved by hand).
using SteadyClockReader = std::chrono::steady_clock::time_point (*)();
std::unique_ptr<SoundOutput> MakeSilentOutput(int sampleRate,
                                              SteadyClockReader now = std::chrono::steady_clock::now);

// Each platform's own output (one file per platform): null, with the reason
// in why, when the system has none to give.
std::unique_ptr<SoundOutput> OpenSystemSound(const SoundRequest& request, std::string& why);
// The pulse module's output, reached only through its table.
std::unique_ptr<SoundOutput> OpenPulseSound(const SoundRequest& request, std::string& why);

}  // namespace zthost
