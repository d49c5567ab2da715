// Builds without a sound output of their own play silently.
#include "zthost/output/sound_output.h"

namespace zthost {

std::unique_ptr<SoundOutput> OpenSystemSound(const SoundRequest&, std::string& why) {
  why = "this build has no sound output";
  return nullptr;
}

}  // namespace zthost
