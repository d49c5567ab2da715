// A stop asked for by a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT; in
// zthost.exe Ctrl+C and Ctrl+Break, and for play the console's closing too,
// console_stop.h): set by the handler, read by the loops, which then end the
// way the end of the input ends them, so that everything is released in
// order. The program then ends by that signal, so that a caller never takes
// a stopped run for a finished one.
#pragma once

#include <csignal>

namespace zthost {

// The signal that asked, or 0.
int PendingStopSignal();
void RequestStop(int signal);  // async-signal-safe
#if !defined(_WIN32)
// Readable once a stop is asked for, for a read that waits on input to poll
// beside it: a signal that comes just before the read would not interrupt
// it. Made on the first call; -1 when it cannot be. Check PendingStopSignal
// after taking it, for a stop asked for before it was made.
int StopWakeDescriptor();
#endif

// render's handlers (play's terminal installs its own): the first signal
// asks for the stop; a second one, while the program winds down, ends it at
// once, after removing the files armed below. A blocked read returns
// (EINTR; on Windows the main thread's read is cancelled), so that a stop
// lands while input is awaited too.
void InstallStopHandlers();
// When a stop was asked for, ends the process by that signal, as it would
// have ended without handlers (zthost.exe: with STATUS_CONTROL_C_EXIT, as a
// console program stopped by Ctrl+C ends); returns otherwise.
void EndIfStopRequested();

// A file to remove should a second stop signal end the program before it is
// disarmed: a temporary output file. At most four at once; -1 when none is
// free (the file is then only removed by its owner). Async-signal-safe
// removal needs the path kept as it is, so it is copied.
int ArmRemovalOnStop(const char* path);
void DisarmRemoval(int slot);

}  // namespace zthost
