// A stop asked for by a signal (play's SIGINT, SIGTERM, SIGHUP, SIGQUIT):
// set by the handler, read by the loops, which then end the way the end of
// the input ends them, so that everything is released in order.
#pragma once

#include <csignal>

namespace zthost {

// The signal that asked, or 0.
int PendingStopSignal();
void RequestStop(int signal);  // async-signal-safe

}  // namespace zthost
