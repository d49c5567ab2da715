/*
 * Opens the source the command line asked for, a capture request winning over any path, and can
 * wrap a source so that it ends after a set number of frames.
 */
#include <algorithm>

#include "zthost/input/audio_source.h"

namespace zthost {
namespace {

class LimitedSource final : public AudioSource {
 public:
  // The base is built before inner takes the source, so its queries still find source set. An
  // unknown length (-1) becomes frameCount, an upper bound.
  LimitedSource(std::unique_ptr<AudioSource> source, int64_t frameCount)
      : AudioSource(source->Name(), source->Channels(), source->SampleRate(),
                    source->TotalFrames() < 0 ? frameCount : std::min(frameCount, source->TotalFrames())),
        inner(std::move(source)),
        left(frameCount) {}

  size_t ReadFrames(int16_t* samples, size_t frameCount) override {
    // Checked first, so the cast below never sees a negative count.
    if (left <= 0) return 0;
    const size_t got = inner->ReadFrames(samples, std::min(frameCount, static_cast<size_t>(left)));
    left -= static_cast<int64_t>(got);
    return got;
  }
  bool Live() const override { return inner->Live(); }

 private:
  std::unique_ptr<AudioSource> inner;
  int64_t left;
};

}  // namespace

std::unique_ptr<AudioSource> OpenAudioInput(const InputSpec& input) {
  if (input.capture) return OpenCaptureInput(input.captureSource);
  if (input.path.empty()) return OpenDemoSignal();
  if (input.path == "-") return OpenRawStandardInput(input.rawChannels, input.rawSampleRate);
  return OpenAudioFile(input.path);
}

std::unique_ptr<AudioSource> LimitFrames(std::unique_ptr<AudioSource> source, int64_t frameCount) {
  return std::make_unique<LimitedSource>(std::move(source), std::max<int64_t>(frameCount, 0));
}

}  // namespace zthost
