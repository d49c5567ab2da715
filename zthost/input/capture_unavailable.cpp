// Builds without a sound-server client have no capture; the message says so.
#include "zthost/host_error.h"
#include "zthost/input/audio_source.h"

namespace zthost {

std::unique_ptr<AudioSource> OpenCaptureInput(const std::string&) {
  throw HostError("this build cannot capture sound; play a file instead");
}

}  // namespace zthost
