#include <algorithm>
#include <chrono>

#include "zthost/output/sound_output.h"
#include "zthost/services/host_error.h"

namespace zthost {
namespace {

// The clock starts at the first write, so that a slow start (a plug-in
// loading, a pipe's first bytes) does not count as heard; a stream that
// runs dry restarts it from what was written, as a device after an underrun.
class SilentOutput final : public SoundOutput {
 public:
  SilentOutput(int sampleRate, SteadyClockReader clock) : rate(sampleRate > 0 ? sampleRate : 1), now(clock) {}

  size_t Write(const int16_t*, size_t frameCount) override {
    if (paused) return 0;
    if (written == 0 && frameCount > 0) Restart(0);
    written += static_cast<int64_t>(frameCount);
    return frameCount;
  }
  void EndOfStream() override {}
  int64_t PlayedFrames() override {
    if (paused || written == 0) return played;
    const double seconds = std::chrono::duration<double>(now() - since).count();
    const int64_t reached = sinceFrames + static_cast<int64_t>(seconds * rate);
    played = std::max(played, std::min(reached, written));
    if (reached > written) Restart(written);  // ran dry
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
    since = now();
    sinceFrames = frames;
  }

  int rate;  // Hz
  SteadyClockReader now;
  int64_t written = 0;
  int64_t played = 0;
  bool paused = false;
  std::chrono::steady_clock::time_point since;  // when the stream stood at sinceFrames
  int64_t sinceFrames = 0;
};

// The system's output until it fails mid-play (the sound server gone, the
// device unplugged); from then on silence at the same pace, with one line
// of warning, as when no server answered at the start. The frames the
// device had taken but not played yet are played silently first, so that
// the position goes on from where it stood and reaches every frame written.
class FallbackOutput final : public SoundOutput {
 public:
  FallbackOutput(std::unique_ptr<SoundOutput> device, int sampleRate, std::string& warningLine)
      : system(std::move(device)), silent(sampleRate, std::chrono::steady_clock::now), warning(warningLine) {}

  size_t Write(const int16_t* samples, size_t frameCount) override {
    size_t taken = 0;
    if (OnDevice([&](SoundOutput& device) { taken = device.Write(samples, frameCount); })) {
      written += static_cast<int64_t>(taken);
      return taken;
    }
    return silent.Write(samples, frameCount);
  }
  void EndOfStream() override {
    if (!OnDevice([](SoundOutput& device) { device.EndOfStream(); })) silent.EndOfStream();
  }
  int64_t PlayedFrames() override {
    if (OnDevice([&](SoundOutput& device) { played = device.PlayedFrames(); })) return played;
    return played + silent.PlayedFrames();
  }
  void Pause() override {
    paused = true;
    if (!OnDevice([](SoundOutput& device) { device.Pause(); })) silent.Pause();
  }
  void Resume() override {
    paused = false;
    if (!OnDevice([](SoundOutput& device) { device.Resume(); })) silent.Resume();
  }
  int32_t LatencyMs() override {
    int32_t latency = 0;
    return OnDevice([&](SoundOutput& device) { latency = device.LatencyMs(); }) ? latency : 0;
  }
  std::string Description() override {
    std::string text;
    return OnDevice([&](SoundOutput& device) { text = device.Description(); }) ? text : silent.Description();
  }

 private:
  // Runs call on the device while there is one; false when there is none
  // or it failed just now, and the silent output answers instead.
  template <typename Call>
  bool OnDevice(Call&& call) {
    if (!system) return false;
    try {
      call(*system);
      return true;
    } catch (const HostError& error) {
      Fall(error);
      return false;
    }
  }

  void Fall(const HostError& error) {
    system.reset();
    if (warning.empty()) warning = std::string(error.what()) + "; played on silently";
    // What the device took and did not play, played silently from here.
    if (written > played) silent.Write(nullptr, static_cast<size_t>(written - played));
    if (paused) silent.Pause();
  }

  std::unique_ptr<SoundOutput> system;
  SilentOutput silent;
  std::string& warning;
  int64_t written = 0;  // frames the device took
  int64_t played = 0;   // frames it had played when last asked
  bool paused = false;
};

}  // namespace

std::unique_ptr<SoundOutput> MakeSilentOutput(int sampleRate, SteadyClockReader now) {
  return std::make_unique<SilentOutput>(sampleRate, now);
}

std::unique_ptr<SoundOutput> OpenSoundOutput(const SoundRequest& request, std::string& warning) {
  std::string why;
  std::unique_ptr<SoundOutput> output = OpenSystemSound(request, why);
  if (output) return std::make_unique<FallbackOutput>(std::move(output), request.sampleRate, warning);
  warning = "no sound (" + why + "); played silently";
  return MakeSilentOutput(request.sampleRate);
}

}  // namespace zthost
