// Builds without a sound-server client have no capture; the message says so.
#include "zthost/input/audio_source.h"
#include "zthost/services/host_error.h"

namespace zthost {

std::unique_ptr<AudioSource> OpenCaptureInput(const std::string&) {
  throw HostError("this build cannot capture sound; play a file instead");
}

}  // namespace zthost
