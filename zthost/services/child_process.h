// A child process with a time limit: how zthost check runs each probe apart
// from itself, so that a plug-in that crashes or hangs ends only the child.
#pragma once

#include <string>
#include <vector>

namespace zthost {

struct ChildOutcome {
  enum Kind { kExited, kCrashed, kTimedOut, kNotStarted };
  Kind kind = kNotStarted;
  int exitStatus = 0;  // kExited
  // kCrashed: the signal natively, the exception code on Windows.
  unsigned long crashCode = 0;
  std::string why;  // kNotStarted
  double seconds = 0;
};

// The running program's own file, to start it again as the child.
std::string OwnExecutablePath();

// Runs program with arguments (argv[0] is made from program) and waits at
// most timeLimitSeconds; a child past the limit is killed. The child's
// standard output goes to standard error, so that the parent's stays its
// own.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      double timeLimitSeconds);

// "signal 11 (SIGSEGV)" or "exception 0xC0000005 (access violation)".
std::string CrashText(unsigned long crashCode);

// The Windows command line that hands arguments to a C program unchanged.
std::string QuoteWindowsArgument(const std::string& argument);

}  // namespace zthost
