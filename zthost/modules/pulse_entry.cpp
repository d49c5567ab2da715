// The entry of zthost-pulse.so, and the program's stop request and call log
// as the module sees them.
#include "hosting/call_log.h"
#include "zthost/modules/module_interface.h"
#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

ProgramServices program = {};

const PulseModule kTable = {OpenPulseSound, OpenPulseCapture};

}  // namespace

// The module's capture loop asks this; the flag itself is the program's.
int PendingStopSignal() { return program.pendingStop != nullptr ? program.pendingStop() : 0; }

}  // namespace zthost

namespace hosting {

void LogCall(const std::string& line) {
  if (zthost::program.logCall != nullptr) zthost::program.logCall(line);
}

}  // namespace hosting

extern "C" __attribute__((visibility("default"))) const zthost::PulseModule* zthost_pulse_module(
    int interfaceVersion, const zthost::ProgramServices* program) {
  if (interfaceVersion != zthost::kModuleInterface || program == nullptr) return nullptr;
  zthost::program = *program;
  return &zthost::kTable;
}
