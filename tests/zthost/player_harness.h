// "zthost play" on a pseudo-terminal of its own, for the tests that drive
// it (native only): keys pressed, resizes, signals, the screen it wrote, and
// its call log (--debug) read back line by line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace zthost_test {

inline const std::string kEnterScreen = "\033[?1049h";
inline const std::string kRestoreScreen = "\033[0m\033[?25h\033[?1049l";

// zthost play on a pseudo-terminal of its own, as its controlling terminal.
class PlayerInTerminal {
 public:
  // args must include "--debug LOG"; a log left by an earlier run is removed
  // first, so that PumpUntil reads only this run's.
  // With keepInputOpen, standard input stays open after stdinData until
  // CloseInput: the player waits for more, however fast it is.
  PlayerInTerminal(const std::vector<std::string>& args, int columns, int rows,
                   const std::string& stdinData = "", bool keepInputOpen = false) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--debug") std::remove(args[i + 1].c_str());
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
    // Only the player holds the terminal besides this harness, so that once
    // it has ended and the harness lets go, the master reads to its end.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave, &before);
    int pipeFds[2] = {-1, -1};
    const bool piped = !stdinData.empty();
    if (piped && pipe(pipeFds) != 0) return;
    std::vector<std::string> argvText = {ZthostPath(), "play"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);  // or the children would write the test's buffered output again
    child = fork();
    if (child == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(piped ? pipeFds[0] : slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      close(master);
      if (piped) close(pipeFds[1]);
      execv(argvText[0].c_str(), argv.data());
      _exit(127);
    }
    if (piped) {
      // Written from a helper, so that a player that stops reading cannot
      // block the test.
      close(pipeFds[0]);
      // CloseInput's signal waits, blocked, until everything is written.
      sigset_t closing, previous;
      sigemptyset(&closing);
      sigaddset(&closing, SIGUSR1);
      sigprocmask(SIG_BLOCK, &closing, &previous);
      writer = fork();
      if (writer == 0) {
        close(master);
        close(slave);
        size_t done = 0;
        while (done < stdinData.size()) {
          ssize_t n = write(pipeFds[1], stdinData.data() + done, stdinData.size() - done);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        int received = 0;
        if (keepInputOpen) sigwait(&closing, &received);
        _exit(0);
      }
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      close(pipeFds[1]);
    }
  }

  ~PlayerInTerminal() {
    if (child > 0 && !exited) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (writer > 0) {
      kill(writer, SIGKILL);
      waitpid(writer, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  bool Started() const { return child > 0; }

  // The end of standard input, once what was given has been written; the
  // guard only ends the wait on a player that stopped reading.
  void CloseInput() {
    if (writer <= 0) return;
    kill(writer, SIGUSR1);
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
      ended = waitpid(writer, nullptr, WNOHANG) == writer;
      if (!ended) usleep(10000);
    }
    if (!ended) {
      kill(writer, SIGKILL);
      waitpid(writer, nullptr, 0);
    }
    writer = -1;
  }

  // Reads what the player writes for the given time.
  void Pump(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      struct pollfd watch = {master, POLLIN, 0};
      if (poll(&watch, 1, static_cast<int>(left.count())) > 0) {
        char buffer[65536];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) output.append(buffer, static_cast<size_t>(n));
      }
    }
  }

  // Reads on until the call log at path satisfies done, or the time is up.
  template <typename Condition>
  bool PumpUntil(const std::string& path, Condition done, int seconds = 20) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (done(ReadFile(path))) return true;
      Pump(50);
    }
    return false;
  }

  void Press(char key) { (void)!write(master, &key, 1); }
  void Resize(int columns, int rows) {
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
  }
  void Signal(int signal) { kill(child, signal); }

  // The wait status, or -1 when the player did not end within the time.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        exited = true;
        ReadToTheEnd();
        return status;
      }
      Pump(10);
    }
    return -1;
  }

  // Whether the terminal is as it was before the player took it.
  bool SettingsRestored() const {
    struct termios now = atExit;
    if (slave >= 0) tcgetattr(slave, &now);
    return now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
           now.c_cc[VMIN] == before.c_cc[VMIN];
  }

  std::string output;

 private:
  int master = -1, slave = -1;
  pid_t child = -1, writer = -1;
  bool exited = false;
  struct termios before = {}, atExit = {};

  // Everything the ended player wrote, however long the kernel takes to
  // hand it over: with the last slave descriptor closed, the master reads
  // what is left and then fails. The guard only ends a wait for a
  // descriptor that something else still holds.
  void ReadToTheEnd() {
    tcgetattr(slave, &atExit);
    close(slave);
    slave = -1;
    char buffer[65536];
    for (;;) {
      struct pollfd watch = {master, POLLIN, 0};
      if (poll(&watch, 1, 20000) <= 0) return;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      output.append(buffer, static_cast<size_t>(n));
    }
  }
};

struct LoggedFrame {
  int bytes;
  std::string hash;
};

// The log's lines, and the frames in it, split at the first line that
// starts with marker (all frames are "before" without one).
struct CallLog {
  std::vector<std::string> lines;
  std::vector<LoggedFrame> before, after;
  bool HasLine(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
};

inline CallLog ReadCallLog(const std::string& path, const std::string& marker = "") {
  CallLog log;
  std::istringstream in(ReadFile(path));
  bool passed = false;
  for (std::string line; std::getline(in, line);) {
    log.lines.push_back(line);
    if (!marker.empty() && line.compare(0, marker.size(), marker) == 0) passed = true;
    int bytes = 0, result = 0;
    long long index = 0;
    char hash[32] = {};
    if (std::sscanf(line.c_str(), "Draw %d -> %d, frame %lld %31s", &bytes, &result, &index, hash) == 4)
      (passed ? log.after : log.before).push_back(LoggedFrame{bytes, hash});
  }
  return log;
}

// A condition for PumpUntil: at least n frames logged after the marker line
// (after the start without one).
inline auto FramesAfter(const std::string& marker, size_t n) {
  return [marker, n](const std::string& text) {
    size_t frames = 0;
    bool passed = marker.empty();
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!passed && line.compare(0, marker.size(), marker) == 0) passed = true;
      if (passed && line.compare(0, 5, "Draw ") == 0) ++frames;
    }
    return frames >= n;
  };
}

inline std::set<std::string> Distinct(const std::vector<LoggedFrame>& frames) {
  std::set<std::string> hashes;
  for (const auto& f : frames) hashes.insert(f.hash);
  return hashes;
}

inline std::string BlackFrameHash(int width, int height) {
  std::string zeros(static_cast<size_t>(width) * height * 3, '\0');
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Fnv1a(zeros)));
  return text;
}

}  // namespace zthost_test
