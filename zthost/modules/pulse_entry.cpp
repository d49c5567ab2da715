// The entry of zthost-pulse.so, and the program's stop request as the
// module sees it.
#include "zthost/interrupt.h"
#include "zthost/modules/module_interface.h"

namespace zthost {
namespace {

int (*programPendingStop)() = nullptr;

const PulseModule kTable = {OpenPulseSound, OpenPulseCapture};

}  // namespace

// The module's capture loop asks this; the flag itself is the program's.
int PendingStopSignal() { return programPendingStop != nullptr ? programPendingStop() : 0; }

}  // namespace zthost

extern "C" __attribute__((visibility("default"))) const zthost::PulseModule* zthost_pulse_module(
    int interfaceVersion, int (*pendingStop)()) {
  if (interfaceVersion != zthost::kModuleInterface) return nullptr;
  zthost::programPendingStop = pendingStop;
  return &zthost::kTable;
}
