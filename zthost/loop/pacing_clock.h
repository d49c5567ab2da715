// When an update is due in play: each update is drawn once the clock says
// its last frame has been heard. Implementations (pacing_clock.cpp): the
// sound output's played position, which the silent output keeps with the
// wall clock, and a live input's own arrival, heard as it is read.
#pragma once

#include <cstdint>
#include <memory>

#include "zthost/output/sound_output.h"

namespace zthost {

class PacingClock {
 public:
  virtual ~PacingClock() = default;
  // Frames of the stream heard so far; never decreases.
  virtual int64_t HeardFrames() = 0;
  // The loop has read frameCount frames of the stream in all.
  virtual void Read(int64_t frameCount) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

// Follows output.PlayedFrames(); pausing it pauses the sound.
std::unique_ptr<PacingClock> MakeSoundClock(SoundOutput& output);
// For a live input (a capture): everything read counts as heard at once;
// while paused the position stands.
std::unique_ptr<PacingClock> MakeLiveClock();

}  // namespace zthost
