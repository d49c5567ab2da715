/*
 * Provides the two clocks play can be paced by. One forwards position and pausing to a sound
 * output; the other takes its position from the totals passed to Read.
 */
#include "zthost/loop/pacing_clock.h"

namespace zthost {
namespace {

class SoundClock final : public PacingClock {
 public:
  explicit SoundClock(SoundOutput& sound) : output(sound) {}
  int64_t HeardFrames() override { return output.PlayedFrames(); }
  void Read(int64_t) override {}
  void Pause() override { output.Pause(); }
  void Resume() override { output.Resume(); }

 private:
  SoundOutput& output;
};

class LiveClock final : public PacingClock {
 public:
  int64_t HeardFrames() override { return heard; }
  void Read(int64_t frameCount) override {
    // Totals read during a pause are dropped, and as frameCount counts from the start, the first
    // Read after Resume jumps past them.
    if (!paused) heard = frameCount;
  }
  void Pause() override { paused = true; }
  void Resume() override { paused = false; }

 private:
  int64_t heard = 0;
  bool paused = false;
};

}  // namespace

std::unique_ptr<PacingClock> MakeSoundClock(SoundOutput& output) {
  return std::make_unique<SoundClock>(output);
}
std::unique_ptr<PacingClock> MakeLiveClock() { return std::make_unique<LiveClock>(); }

}  // namespace zthost
