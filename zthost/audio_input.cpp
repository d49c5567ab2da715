/*
 * Chooses the audio source by path: empty is the demo, "-" standard input, else a file.
 */
#include "zthost/audio_source.h"

namespace zthost {

std::unique_ptr<AudioSource> OpenAudioInput(const InputSpec& spec) {
  if (spec.path.empty()) return OpenDemoSignal();
  if (spec.path == "-") return OpenRawStandardInput(spec.rawChannels, spec.rawSampleRate);
  return OpenAudioFile(spec.path);
}

}  // namespace zthost
