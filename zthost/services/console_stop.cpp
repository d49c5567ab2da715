#include "zthost/services/console_stop.h"

#include <atomic>
#include <csignal>

#include "zthost/services/interrupt.h"

#if defined(_WIN32)
#include "platform/win32.h"

namespace zthost {
namespace {

// Far more than an orderly stop takes (the loop ends at its next round,
// every 10 ms or so; the longest part is the sound's play-out, itself held
// to its own limit): only a plug-in hung in a call reaches it.
constexpr DWORD kStopGuardMs = 20000;

std::atomic<bool> running{false};
std::atomic<DWORD> loopThread{0};
HANDLE finished = nullptr;  // manual reset: set when the scope ends

int SignalFor(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return SIGTERM;
    default:
      return 0;
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signal = SignalFor(event);
  // A second request while the first is honoured takes the system's way:
  // the process ends at once (under Wine the handlers run one at a time,
  // so a second one waits for the first).
  if (signal == 0 || PendingStopSignal() != 0) return FALSE;
  // Asked before looking whether a run is on: a scope that ends in between
  // then either sees the request (and ends the process by it) or has ended
  // before, and the system ends the process as it would have.
  RequestStop(signal);
  if (!running.load()) return FALSE;
  PostThreadMessageA(loopThread.load(), WM_NULL, 0, 0);  // ends a wait for messages
  // TRUE: the run is over and the loop's thread ends the process
  // (EndIfStopRequested). FALSE, a run that did not end: the system's
  // handler ends it now.
  return WaitForSingleObject(finished, kStopGuardMs) == WAIT_OBJECT_0;
}

}  // namespace

ConsoleStopScope::ConsoleStopScope() {
  // Installed once and never taken out: the system holds its list of
  // handlers locked while one runs, so taking ours out could wait for a
  // handler that waits for this very scope. Outside a scope it declines.
  static const bool installed = [] {
    finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return finished != nullptr && SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  }();
  if (!installed) return;  // the system's own way then, as before
  ResetEvent(finished);
  loopThread.store(GetCurrentThreadId());
  running.store(true);
}

ConsoleStopScope::~ConsoleStopScope() {
  if (!running.exchange(false)) return;
  SetEvent(finished);
}

}  // namespace zthost

#else

namespace zthost {

ConsoleStopScope::ConsoleStopScope() = default;
ConsoleStopScope::~ConsoleStopScope() = default;

}  // namespace zthost

#endif
