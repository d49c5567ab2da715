#include "zthost/input/audio_source.h"

namespace zthost {

std::unique_ptr<AudioSource> OpenAudioInput(const InputSpec& input) {
  if (input.path.empty()) return OpenDemoSignal();
  if (input.path == "-") return OpenRawStandardInput(input.rawChannels, input.rawSampleRate);
  return OpenAudioFile(input.path);
}

}  // namespace zthost
