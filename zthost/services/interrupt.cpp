#include "zthost/services/interrupt.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zthost {
namespace {

// Lock-free atomics: a handler may run on any thread, and may touch only
// these.
std::atomic<int> pendingStop{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free flag");

#if !defined(_WIN32)
int wakeRead = -1;
std::atomic<int> wakeWrite{-1};

void Wake() {
  const int fd = wakeWrite.load();
  if (fd < 0) return;
  const int saved = errno;
  const char byte = 1;
  const ssize_t written = write(fd, &byte, 1);  // non-blocking: a full pipe wakes as well
  (void)written;
  errno = saved;
}
#endif

constexpr int kSlots = 4;
constexpr size_t kPathBytes = 4096;
char armedPaths[kSlots][kPathBytes];
std::atomic<int> armed[kSlots];  // 1 while the slot's path is to be removed

#if defined(_WIN32)
HANDLE mainThread = nullptr;  // whose blocked read a stop cancels

void OnStop(int signal) {
  // The C runtime resets the handler to the default before calling it, so a
  // second Ctrl+C ends the program as it would without one; the files armed
  // are open in the main thread and could not be removed from here anyway.
  RequestStop(signal);
  if (mainThread != nullptr) CancelSynchronousIo(mainThread);
}
#else
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void Default(int signal) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void OnStop(int signal) {
  int none = 0;
  if (pendingStop.compare_exchange_strong(none, signal)) {
    Wake();
    return;
  }
  // The second: now, with nothing half-written left behind.
  for (int i = 0; i < kSlots; ++i)
    if (armed[i].load() != 0) unlink(armedPaths[i]);
  Default(signal);
  raise(signal);
}
#endif

}  // namespace

int PendingStopSignal() { return pendingStop.load(); }

void RequestStop(int signal) {
  pendingStop.store(signal);
#if !defined(_WIN32)
  Wake();
#endif
}

#if !defined(_WIN32)
int StopWakeDescriptor() {
  if (wakeRead < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    wakeRead = ends[0];
    wakeWrite.store(ends[1]);
  }
  return wakeRead;
}
#endif

void InstallStopHandlers() {
#if defined(_WIN32)
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  std::signal(SIGINT, OnStop);
  std::signal(SIGBREAK, OnStop);
#else
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStop;
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns, and the loop sees the request
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
#endif
}

void EndIfStopRequested() {
  const int signal = pendingStop.load();
  if (signal == 0) return;
  std::fflush(nullptr);
#if defined(_WIN32)
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
#else
  Default(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the default of each stop signal ends the process
#endif
}

int ArmRemovalOnStop(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (armed[i].load() != 0) continue;
    std::memcpy(armedPaths[i], path, length + 1);
    armed[i].store(1);
    return i;
  }
  return -1;
}

void DisarmRemoval(int slot) {
  if (slot >= 0 && slot < kSlots) armed[slot].store(0);
}

}  // namespace zthost
