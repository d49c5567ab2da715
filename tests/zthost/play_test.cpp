// "zthost play" in a pseudo-terminal (native only: the Windows build has no
// player). The tests press its keys and read its call log (--debug), whose
// per-frame hashes show whether the frames change; they check that it
// follows a resize, and that the terminal gets its settings and screen back
// after q, after a stop signal and at the end of the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace zthost_test;

const std::string kEnterScreen = "\033[?1049h";
const std::string kRestoreScreen = "\033[0m\033[?25h\033[?1049l";

// zthost play on a pseudo-terminal of its own, as its controlling terminal.
class PlayerInTerminal {
 public:
  // args must include "--debug LOG"; a log left by an earlier run is removed
  // first, so that PumpUntil reads only this run's.
  PlayerInTerminal(const std::vector<std::string>& args, int columns, int rows,
                   const std::string& stdinData = "") {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--debug") std::remove(args[i + 1].c_str());
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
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
      writer = fork();
      if (writer == 0) {
        size_t done = 0;
        while (done < stdinData.size()) {
          ssize_t n = write(pipeFds[1], stdinData.data() + done, stdinData.size() - done);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        _exit(0);
      }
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
        Pump(50);
        return status;
      }
      Pump(10);
    }
    return -1;
  }

  // Whether the terminal is as it was before the player took it.
  bool SettingsRestored() const {
    struct termios now;
    tcgetattr(slave, &now);
    return now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
           now.c_cc[VMIN] == before.c_cc[VMIN];
  }

  std::string output;

 private:
  int master = -1, slave = -1;
  pid_t child = -1, writer = -1;
  bool exited = false;
  struct termios before = {};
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

CallLog ReadCallLog(const std::string& path, const std::string& marker = "") {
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
auto FramesAfter(const std::string& marker, size_t n) {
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

std::set<std::string> Distinct(const std::vector<LoggedFrame>& frames) {
  std::set<std::string> hashes;
  for (const auto& f : frames) hashes.insert(f.hash);
  return hashes;
}

std::string BlackFrameHash(int width, int height) {
  std::string zeros(static_cast<size_t>(width) * height * 3, '\0');
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Fnv1a(zeros)));
  return text;
}

// After q: frames change until f, then stand still; the terminal is back.
TEST(Play, FreezeKeyStopsTheFramesAndQuitRestoresTheTerminal) {
  const std::string log = ScratchDirectory("play") + "freeze.log";
  PlayerInTerminal player({"--no-sound", "--debug", log}, 80, 24);
  ASSERT_TRUE(player.Started());
  // Keys go in once the frames come, however slowly the build starts.
  ASSERT_TRUE(player.PumpUntil(log, FramesAfter("", 12)));  // the demo's sweep: the frames change
  player.Press('f');
  ASSERT_TRUE(player.PumpUntil(log, FramesAfter("Freeze22", 8)));
  player.Press('q');
  const int status = player.Wait(10);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  CallLog calls = ReadCallLog(log, "Freeze22");
  EXPECT_TRUE(calls.HasLine("SetSize 80 46"));  // 80 columns, 23 rows of two pixels, one status row
  ASSERT_TRUE(calls.HasLine("Freeze22"));
  EXPECT_GE(calls.before.size(), 10u);  // 50 ms a frame
  EXPECT_GE(Distinct(calls.before).size(), 5u);
  EXPECT_GE(calls.after.size(), 5u);
  EXPECT_EQ(Distinct(calls.after).size(), 1u) << "frames changed after the freeze";
  ASSERT_GE(calls.lines.size(), 2u);
  EXPECT_EQ(calls.lines[calls.lines.size() - 2], "Release -> 0");
  EXPECT_EQ(calls.lines.back(), "FreeLibrary");

  EXPECT_EQ(player.output.find(kEnterScreen), 0u);
  EXPECT_NE(player.output.find("\xE2\x96\x80"), std::string::npos);  // half blocks
  EXPECT_NE(player.output.find("Graph Analyzer"), std::string::npos);
  ASSERT_GE(player.output.size(), kRestoreScreen.size());
  EXPECT_EQ(player.output.substr(player.output.size() - kRestoreScreen.size()), kRestoreScreen);
  EXPECT_TRUE(player.SettingsRestored());
}

// r empties the display (reset, then frozen: only the background); u lets
// the analyzer run again.
TEST(Play, ResetKeyEmptiesTheDisplayAndUnfreezeResumes) {
  const std::string log = ScratchDirectory("play") + "reset.log";
  PlayerInTerminal player({"--no-sound", "--debug", log}, 60, 21);  // 60 x 40 pixels
  ASSERT_TRUE(player.Started());
  ASSERT_TRUE(player.PumpUntil(log, FramesAfter("", 8)));
  player.Press('r');
  ASSERT_TRUE(player.PumpUntil(log, FramesAfter("ResetAndFreeze", 6)));
  player.Press('u');
  ASSERT_TRUE(player.PumpUntil(log, FramesAfter("Unfreeze", 8)));
  player.Press('q');
  const int status = player.Wait(10);
  ASSERT_TRUE(WIFEXITED(status)) << status;

  CallLog reset = ReadCallLog(log, "ResetAndFreeze");
  ASSERT_GE(reset.after.size(), 5u);
  // Up to the unfreeze every frame after the reset is black.
  CallLog resumed = ReadCallLog(log, "Unfreeze");
  const size_t frozenFrames = reset.after.size() - resumed.after.size();
  ASSERT_GE(frozenFrames, 5u);
  for (size_t i = 0; i < frozenFrames; ++i)
    EXPECT_EQ(reset.after[i].hash, BlackFrameHash(60, 40)) << "frame " << i;
  EXPECT_GE(resumed.after.size(), 5u);
  EXPECT_GE(Distinct(resumed.after).size(), 3u) << "frames stood still after the unfreeze";
}

TEST(Play, FollowsTheTerminalsSize) {
  const std::string log = ScratchDirectory("play") + "resize.log";
  PlayerInTerminal player({"--no-sound", "--debug", log}, 80, 24);
  ASSERT_TRUE(player.Started());
  ASSERT_TRUE(player.PumpUntil(log, FramesAfter("", 3)));
  player.Resize(100, 30);
  ASSERT_TRUE(player.PumpUntil(log, FramesAfter("SetSize 100 58", 3)));
  player.Press('q');
  ASSERT_TRUE(WIFEXITED(player.Wait(10)));
  CallLog calls = ReadCallLog(log);
  EXPECT_TRUE(calls.HasLine("SetSize 80 46"));
  EXPECT_TRUE(calls.HasLine("SetSize 100 58"));
}

// A stop signal: the player gives everything back in order, restores the
// terminal, and then ends by that signal.
TEST(Play, StopSignalRestoresTheTerminalAndEndsByTheSignal) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string log = ScratchDirectory("play") + "signal-" + std::to_string(signal) + ".log";
    PlayerInTerminal player({"--no-sound", "--debug", log}, 80, 24);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.PumpUntil(log, FramesAfter("", 3)));
    player.Signal(signal);
    const int status = player.Wait(10);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    CallLog calls = ReadCallLog(log);
    ASSERT_GE(calls.lines.size(), 2u);
    EXPECT_EQ(calls.lines.back(), "FreeLibrary");
    ASSERT_GE(player.output.size(), kRestoreScreen.size());
    EXPECT_EQ(player.output.substr(player.output.size() - kRestoreScreen.size()), kRestoreScreen);
    EXPECT_TRUE(player.SettingsRestored());
  }
}

// Raw PCM through a pipe while the keys come from the terminal, as in
// "ffmpeg ... - | zthost play -": it plays to the end of the input and stops.
TEST(Play, PlaysRawPcmFromStandardInputToItsEnd) {
  const std::string log = ScratchDirectory("play") + "pipe.log";
  const std::vector<int16_t> samples = FixtureSamples(2, 3000);
  const std::string pcm(reinterpret_cast<const char*>(samples.data()),
                        samples.size() * 2);  // little-endian host
  PlayerInTerminal player({"--no-sound", "-", "--channels", "2", "--sample-rate", "11025", "--debug", log},
                          40, 12, pcm);
  ASSERT_TRUE(player.Started());
  const int status = player.Wait(10);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  CallLog calls = ReadCallLog(log);
  std::vector<int> sizes;
  for (const auto& f : calls.before) sizes.push_back(f.bytes);
  EXPECT_EQ(sizes, (std::vector<int>{2206, 2206, 2206, 2206, 2206, 970}));
  EXPECT_TRUE(player.SettingsRestored());
}

}  // namespace
