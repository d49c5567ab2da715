#include "zthost/output/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "zthost/services/host_error.h"
#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

// What the signal handlers need, set while a Terminal exists. Plain globals:
// handlers may touch nothing else.
int ttyFd = -1;
struct termios savedSettings;
struct termios rawSettings;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;

// Leave the alternate screen, show the cursor, reset colours.
constexpr char kRestoreScreen[] = "\033[0m\033[?25h\033[?1049l";
constexpr char kEnterScreen[] = "\033[?1049h\033[?25l\033[2J";

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: write and tcsetattr only.
void RestoreTerminal() {
  if (ttyFd < 0) return;
  WriteAll(ttyFd, kRestoreScreen, sizeof kRestoreScreen - 1);
  tcsetattr(ttyFd, TCSAFLUSH, &savedSettings);
}

void EnterTerminal() {
  tcsetattr(ttyFd, TCSAFLUSH, &rawSettings);
  WriteAll(ttyFd, kEnterScreen, sizeof kEnterScreen - 1);
}

void OnResize(int) { resized = 1; }

void OnStop(int signal) { RequestStop(signal); }

// Ctrl-Z: give the terminal back, stop, and take it again when continued.
void OnSuspend(int) {
  const int saved = errno;
  RestoreTerminal();
  kill(getpid(), SIGSTOP);
  EnterTerminal();
  continued = 1;
  resized = 1;
  errno = saved;
}

// A crash: give the terminal back, then let the signal do what it does.
void OnFatal(int signal) {
  RestoreTerminal();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

Terminal::Terminal() {
  fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw HostError("play draws in a terminal, and there is none: " + ErrnoText(errno));
  if (tcgetattr(fd, &savedSettings) != 0) {
    const int error = errno;
    close(fd);
    throw HostError("cannot use the terminal: " + ErrnoText(error));
  }
  rawSettings = savedSettings;
  // Keys one at a time and unechoed; Ctrl-C and Ctrl-Z keep their signals.
  rawSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  rawSettings.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
  rawSettings.c_cc[VMIN] = 0;
  rawSettings.c_cc[VTIME] = 0;
  ttyFd = fd;
  std::atexit(RestoreTerminal);  // a safety net for an exit() from anywhere
  Install(SIGWINCH, OnResize, SA_RESTART);
  // No SA_RESTART: a blocked read returns, and the loops see the request.
  // SA_RESETHAND: a second signal ends the program at once.
  for (int signal : kStopSignals) Install(signal, OnStop, SA_RESETHAND);
  for (int signal : kFatalSignals) Install(signal, OnFatal, SA_RESETHAND);
  Install(SIGTSTP, OnSuspend, SA_RESTART);
  Install(SIGPIPE, SIG_IGN, 0);
  EnterTerminal();
}

Terminal::~Terminal() {
  RestoreTerminal();
  for (int signal : kStopSignals) Install(signal, SIG_DFL, 0);
  for (int signal : kFatalSignals) Install(signal, SIG_DFL, 0);
  Install(SIGTSTP, SIG_DFL, 0);
  Install(SIGWINCH, SIG_DFL, 0);
  ttyFd = -1;
  close(fd);
}

void Terminal::Size(int& columns, int& rows) const {
  struct winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  } else {
    columns = 80;
    rows = 24;
  }
}

bool Terminal::TakeResize() {
  if (!resized) return false;
  resized = 0;
  return true;
}

bool Terminal::TakeContinued() {
  if (!continued) return false;
  continued = 0;
  return true;
}

char Terminal::WaitForKey(int timeoutMs) {
  struct pollfd watch = {fd, POLLIN, 0};
  if (poll(&watch, 1, timeoutMs < 0 ? 0 : timeoutMs) <= 0) return 0;
  char key = 0;
  return read(fd, &key, 1) == 1 ? key : 0;
}

void Terminal::Write(const std::string& text) { WriteAll(fd, text.data(), text.size()); }

}  // namespace zthost
