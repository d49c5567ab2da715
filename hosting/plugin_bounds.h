// What a host accepts of a plug-in's configuration answers. A plug-in that
// asks for more gets one line saying so (render, play and check end; a
// player's element refuses to start), rather than an allocation of whatever
// it asked for or a timer that never fires.
#pragma once

#include <cstdint>
#include <string>

namespace hosting {

// Largest channel count and sample rate a host takes from any stream: the
// plug-in's format record holds the channels in 16 bits, and nothing real
// comes near either limit.
constexpr int kMaxChannels = 256;
constexpr int kMaxSampleRate = 1000000;  // Hz

constexpr int32_t kMinUpdatePeriodMs = 1;
constexpr int32_t kMaxUpdatePeriodMs = 10000;  // ms: a display slower than this shows nothing live
constexpr int32_t kMaxSecondsPerUpdate = 10;   // s of audio in one update

// Empty when the period is within the bounds, else why not, naming
// GetUpdatePeriod.
std::string UpdatePeriodProblem(int32_t updatePeriodMs);

// Empty when bytesPerUpdate is positive, whole samples and at most
// kMaxSecondsPerUpdate of the format, else why not, naming GetBytesPerUpdate.
// An update may end inside a frame: the interface's own rule for the count
// gives that for some formats, and the host carries the rest of the frame
// over to the next update.
std::string BytesPerUpdateProblem(int32_t bytesPerUpdate, int channels, int sampleRate, int bitsPerSample);

// Whether the count ends inside a frame (reported, not refused).
bool EndsInsideFrame(int32_t bytesPerUpdate, int channels, int bitsPerSample);

}  // namespace hosting
