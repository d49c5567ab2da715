#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

volatile std::sig_atomic_t pendingStop = 0;

}  // namespace

int PendingStopSignal() { return pendingStop; }
void RequestStop(int signal) { pendingStop = signal; }

}  // namespace zthost
