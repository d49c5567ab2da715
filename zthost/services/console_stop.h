// The console's requests to stop play on Windows.
//
// Windows delivers Ctrl+C, Ctrl+Break and the console's closing (and a
// logoff or shutdown) on a thread of its own, and ends the process once the
// handlers decline (at once when there is none), or for the closing as soon
// as they have returned: the run would be cut off wherever it stood, the
// call log's end with it. While a
// ConsoleStopScope lives, such an event asks for a stop (interrupt.h) and
// holds its thread until the scope ends, so that the run has released
// everything in order by then; a run that does not end within a guard is
// left to the system. The run then ends the process by the stop
// (EndIfStopRequested, interrupt.h). Natively the stop signals come through
// the terminal's handlers, and a scope does nothing.
#pragma once

namespace zthost {

class ConsoleStopScope {
 public:
  // Construct and destroy on the thread that runs the loop: a request also
  // wakes that thread's wait for window messages.
  ConsoleStopScope();
  ~ConsoleStopScope();
  ConsoleStopScope(const ConsoleStopScope&) = delete;
  ConsoleStopScope& operator=(const ConsoleStopScope&) = delete;
};

}  // namespace zthost
