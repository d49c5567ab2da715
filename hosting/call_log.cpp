/*
 * Keeps one log stream for the whole process; a null pointer means the log is off, and LogCall
 * then drops its line.
 */
#include "hosting/call_log.h"

#include <cerrno>
#include <cstdio>

#include "hosting/host_error.h"

namespace hosting {
namespace {

FILE* logFile = nullptr;

}  // namespace

void OpenCallLog(const std::string& path) {
  // Comes before the empty-path test, so an empty path also ends a log already open.
  CloseCallLog();
  if (path.empty()) return;
  logFile = std::fopen(path.c_str(), "w");
  if (logFile == nullptr) throw HostError("cannot write " + Quoted(path) + ": " + ErrnoText(errno));
}

void CloseCallLog() {
  if (logFile != nullptr) std::fclose(logFile);
  logFile = nullptr;
}

bool CallLogOn() { return logFile != nullptr; }

void LogCall(const std::string& line) {
  if (logFile == nullptr) return;
  std::fputs(line.c_str(), logFile);
  std::fputc('\n', logFile);
  std::fflush(logFile);
}

}  // namespace hosting
