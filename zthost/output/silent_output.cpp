#include <algorithm>
#include <chrono>

#include "zthost/output/sound_output.h"

namespace zthost {
namespace {

using Clock = std::chrono::steady_clock;

// The clock starts at the first write, so that a slow start (a plug-in
// loading, a pipe's first bytes) does not count as heard; a stream that
// runs dry restarts it from what was written, as a device after an underrun.
class SilentOutput final : public SoundOutput {
 public:
  explicit SilentOutput(int sampleRate) : rate(sampleRate > 0 ? sampleRate : 1) {}

  size_t Write(const int16_t*, size_t frameCount) override {
    if (written == 0 && frameCount > 0) Restart(0);
    written += static_cast<int64_t>(frameCount);
    return frameCount;
  }
  void EndOfStream() override {}
  int64_t PlayedFrames() override {
    if (paused || written == 0) return played;
    const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
    const int64_t now = sinceFrames + static_cast<int64_t>(seconds * rate);
    played = std::max(played, std::min(now, written));
    if (now > written) Restart(written);  // ran dry
    return played;
  }
  void Pause() override {
    PlayedFrames();
    paused = true;
  }
  void Resume() override {
    if (!paused) return;
    paused = false;
    Restart(played);
  }
  int32_t LatencyMs() override { return 0; }
  std::string Description() override { return "no sound"; }

 private:
  void Restart(int64_t frames) {
    since = Clock::now();
    sinceFrames = frames;
  }

  int rate;  // Hz
  int64_t written = 0;
  int64_t played = 0;
  bool paused = false;
  Clock::time_point since;  // when the stream stood at sinceFrames
  int64_t sinceFrames = 0;
};

}  // namespace

std::unique_ptr<SoundOutput> MakeSilentOutput(int sampleRate) {
  return std::make_unique<SilentOutput>(sampleRate);
}

std::unique_ptr<SoundOutput> OpenSoundOutput(const SoundRequest& request, std::string& warning) {
  std::string why;
  std::unique_ptr<SoundOutput> output = OpenSystemSound(request, why);
  if (output) return output;
  warning = "no sound (" + why + "); played silently";
  return MakeSilentOutput(request.sampleRate);
}

}  // namespace zthost
