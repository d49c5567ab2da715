// "zthost play": the host loop paced by what is heard (see play_loop.cpp).
#pragma once

#include <cstdint>

#include "zthost/input/audio_source.h"
#include "zthost/services/plugin_host.h"

namespace zthost {

struct PlayOptions {
  PluginOptions plugin;
  InputSpec input;
  AnalyzerSettings analyzer;  // the size follows the view
  bool sound = true;          // false: silent, paced by the wall clock
  // Updates counted from 1; 0: never. For tests and screenshots.
  int64_t stopAtUpdate = 0;     // freeze on this update's frame, sound stopped, until quit
  int64_t exitAfterUpdate = 0;  // end once this update is shown
};

// Returns the process's exit status or throws a HostError.
int RunPlay(const PlayOptions& options);

}  // namespace zthost
