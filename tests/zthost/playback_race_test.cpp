// zthost play with its threads at work (native only): the sound client's
// thread feeding the server while the loop draws, and the user's commands
// (pause, freeze, reset, unfreeze, resize, quit) arriving from another
// thread of the test at random moments. Run in every native build, these
// are the race checks under ThreadSanitizer and the leak checks under
// AddressSanitizer: the player must end cleanly, with no sanitizer report,
// and every frame in its call log must be whole: each update drawn once, in
// order and not before its audio was heard, the clock standing while paused,
// a frozen picture standing still and a reset one black at the size last
// set.
//
// Then bad input at the edges of play: the sound server killed by its
// process id mid-play (play goes on silently, one warning), a capture
// source that vanishes, formats the server refuses, a file that ends inside
// a frame and a pipe that closes early.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player_harness.h"
#include "pulse_sandbox.h"
#include "test_support.h"

namespace {

using namespace zthost_test;
using zt_test::PulseSandbox;

constexpr int kRate = 44100;                  // Hz: the sink's and the fixtures'
constexpr int kFramesPerUpdate = kRate / 20;  // the plug-in's default 20 updates a second

// Short: the server's socket path must fit a socket address.
std::string Directory() {
  static int tests = 0;
  return ScratchDirectory("race") + std::to_string(getpid()) + "-" + std::to_string(++tests);
}

std::string AsPcm(const std::vector<int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()),
                     samples.size() * 2);  // little-endian host
}

// A sanitizer's report, in what the player wrote to its terminal.
bool HasSanitizerReport(const std::string& output) {
  for (const char* mark : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"})
    if (output.find(mark) != std::string::npos) return true;
  return false;
}

// What the player wrote after giving the terminal back (all it wrote when
// it failed before taking it): its last words.
std::vector<std::string> LinesAfterTheView(const std::string& output) {
  const size_t at = output.rfind(kRestoreScreen);
  std::vector<std::string> lines;
  std::istringstream in(at == std::string::npos ? output : output.substr(at + kRestoreScreen.size()));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The call log replayed against the player's states. Returns what is wrong,
// empty when every frame is whole; drawn gets the number of updates drawn.
std::string JudgeFrames(const std::string& logText, long long& drawn,
                        int bytesPerUpdate = kFramesPerUpdate * 4) {
  enum class State { kRunning, kFrozen, kReset } state = State::kRunning;
  int width = 0, height = 0;
  bool paused = false, shortSeen = false;
  long long pausedHeard = -1;     // the position the clock stands at in this pause
  std::set<std::string> segment;  // hashes since the state or size last changed
  drawn = 0;
  std::istringstream in(logText);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::string where = "line " + std::to_string(number) + " (" + line + "): ";
    int w = 0, h = 0, bytes = 0, result = 0;
    long long index = 0;
    char hash[32] = {};
    if (std::sscanf(line.c_str(), "SetSize %d %d", &w, &h) == 2) {
      width = w;
      height = h;
      segment.clear();
    } else if (line == "Freeze22") {
      if (state != State::kReset) state = State::kFrozen;  // a reset picture stays black
      segment.clear();
    } else if (line == "ResetAndFreeze") {
      state = State::kReset;
      segment.clear();
    } else if (line == "Unfreeze") {
      state = State::kRunning;
      segment.clear();
    } else if (line.rfind("(paused after ", 0) == 0) {
      paused = true;
      pausedHeard = -1;
    } else if (line == "(resumed)") {
      paused = false;
    } else if (std::sscanf(line.c_str(), "Draw %d -> %d, frame %lld %31s", &bytes, &result, &index, hash) ==
               4) {
      // Updates heard before a pause may still be drawn during it, but the
      // clock stands: no update is heard, or drawn, that was not before.
      long long end = -1, heard = -1;
      const size_t timing = line.find(" end ");
      if (timing == std::string::npos ||
          std::sscanf(line.c_str() + timing, " end %lld heard %lld", &end, &heard) != 2)
        return where + "no timing";
      if (end > heard) return where + "drawn before its audio was heard";
      if (paused) {
        if (pausedHeard < 0) pausedHeard = heard;
        if (heard != pausedHeard) return where + "the clock ran while paused";
      }
      if (index != drawn)
        return where + "update " + std::to_string(index) + ", expected " + std::to_string(drawn);
      if (shortSeen) return where + "an update after a short one";
      if (bytes <= 0 || bytes > bytesPerUpdate)
        return where + "an update of " + std::to_string(bytes) + " bytes";
      shortSeen = bytes < bytesPerUpdate;  // only the last may be short
      ++drawn;
      segment.insert(hash);
      if (state == State::kReset && hash != BlackFrameHash(width, height))
        return where + "a reset frame that is not black at " + std::to_string(width) + "x" +
               std::to_string(height);
      // The first frame after a change may still be the one being drawn.
      if (state == State::kFrozen && segment.size() > 2) return where + "a frozen picture changed";
    }
  }
  return "";
}

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = Directory();
    server = std::make_unique<PulseSandbox>(directory);
    ASSERT_TRUE(server->Started()) << server->Error();
  }
  void TearDown() override { server.reset(); }

  std::string Fixture(int seconds) {
    const std::string wav = directory + "/fixture.wav";
    WriteFile(wav, MakeWav(2, kRate, FixtureSamples(2, seconds * kRate)));
    return wav;
  }

  std::string directory;
  std::unique_ptr<PulseSandbox> server;
};

// Commands at random moments from a thread of their own, for several
// seeds; each schedule ends in a quit at a random moment or in playing out.
TEST_F(Playback, CommandsFromAnotherThreadAtRandomMomentsLeaveEveryFrameWhole) {
  const std::string wav = Fixture(3);
  static const struct {
    unsigned seed;
    bool quits;
  } cases[] = {{1, false}, {2, true}, {3, false}, {4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const std::string log = directory + "/play-" + std::to_string(c.seed) + ".log";
    PlayerInTerminal player({wav, "--debug", log}, 80, 24);
    ASSERT_TRUE(player.Started());
    std::atomic<bool> done{false};
    std::thread user([&] {
      std::mt19937 random(c.seed);
      bool paused = false;
      const int commands = 12 + static_cast<int>(random() % 12);
      for (int i = 0; i < commands && !done; ++i) {
        usleep(static_cast<useconds_t>(10000 + random() % 120000));
        switch (random() % 6) {
          case 0:
            player.Press('f');
            break;
          case 1:
            player.Press('r');
            break;
          case 2:
            player.Press('u');
            break;
          case 3:
            player.Press(' ');
            paused = !paused;
            break;
          default:
            player.Resize(10 + static_cast<int>(random() % 150), 3 + static_cast<int>(random() % 60));
        }
      }
      if (paused) player.Press(' ');
      player.Press('u');
      if (c.quits) {
        usleep(static_cast<useconds_t>(random() % 300000));
        player.Press('q');
      }
    });
    const int status = player.Wait(60);
    done = true;
    user.join();
    ASSERT_NE(status, -1) << "the player did not end";
    EXPECT_FALSE(HasSanitizerReport(player.output)) << player.output;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << player.output.substr(player.output.size() > 2000 ? player.output.size() - 2000 : 0);
    long long drawn = 0;
    EXPECT_EQ(JudgeFrames(ReadFile(log), drawn), "");
    if (!c.quits) {
      EXPECT_EQ(drawn, 3 * 20) << "every update of the file drawn";
    }
    EXPECT_TRUE(player.SettingsRestored());
  }
}

// The server killed by its process id while the file plays: play goes on
// silently to the end at the same pace, says so once, exits 0, and (under
// AddressSanitizer) gives everything back.
// The sound comes through a pipe held open until the server is gone, so the
// server always goes mid-play, however fast the machine.
TEST_F(Playback, ServerKilledMidPlayGoesOnSilentlyWithOneWarning) {
  const std::string log = directory + "/play.log";
  PlayerInTerminal player({"-", "--channels", "2", "--sample-rate", std::to_string(kRate), "--debug", log},
                          80, 24, AsPcm(FixtureSamples(2, 3 * kRate)), true);
  ASSERT_TRUE(player.Started());
  ASSERT_TRUE(player.PumpUntil(log, FramesAfter("", 15)));
  std::ifstream pidFile(directory + "/server.pid");
  pid_t serverPid = 0;
  ASSERT_TRUE(pidFile >> serverPid) << "no server.pid in " << directory;
  ASSERT_EQ(kill(serverPid, SIGKILL), 0);
  player.CloseInput();
  const int status = player.Wait(30);
  ASSERT_NE(status, -1) << "the player did not end";
  EXPECT_FALSE(HasSanitizerReport(player.output)) << player.output;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  long long drawn = 0;
  EXPECT_EQ(JudgeFrames(ReadFile(log), drawn), "");
  EXPECT_EQ(drawn, 3 * 20) << "every update drawn after the server went";
  const std::vector<std::string> last = LinesAfterTheView(player.output);
  ASSERT_EQ(last.size(), 1u) << player.output.substr(player.output.size() > 500 ? player.output.size() - 500
                                                                                : 0);
  EXPECT_EQ(last[0].rfind("zthost: the sound server failed: ", 0), 0u) << last[0];
  EXPECT_NE(last[0].find("played on silently"), std::string::npos) << last[0];
}

// Bad input at the edges of play, each with its documented behaviour: what
// can be played is played to its end, a sound server that refuses the
// format leaves play silent with one warning, a capture that cannot go on
// ends in one clear line; never a crash, a hang or a sanitizer report.
TEST_F(Playback, BadInputAtTheEdgesGivesItsDocumentedBehaviour) {
  std::string cutWav = MakeWav(2, kRate, FixtureSamples(2, kRate / 2));
  cutWav.resize(cutWav.size() - 3);  // the last frame cut inside its second sample
  std::string raw = AsPcm(FixtureSamples(2, kRate / 3));
  raw += '\x01';  // the pipe closes inside a sample
  const std::string d = directory + "/";
  WriteFile(d + "cut.wav", cutWav);
  WriteFile(d + "channels40.wav", MakeWav(40, kRate, FixtureSamples(40, kRate / 4)));
  WriteFile(d + "rate500k.wav", MakeWav(1, 500000, FixtureSamples(1, 500000 / 4)));
  const std::string monitor = server->Monitor();
  enum class Action { kNone, kKillServer };
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::string stdinData;
    Action action;
    int exitStatus;
    int bytesPerUpdate;     // rate * channels * 2 / 20, made even
    long long updates;      // -1: as many as came
    std::string lastWords;  // the one line after the view, "" for none; "...": a prefix
  } cases[] = {
      {"a file that ends inside a sample",
       {d + "cut.wav"},
       "",
       Action::kNone,
       0,
       8820,
       // (kRate / 2 - 1) whole frames of 4 bytes in updates of 8820 bytes
       ((kRate / 2 - 1) * 4 + 8819) / 8820,
       ""},
      {"a raw pipe that closes early",
       {"-"},
       raw,
       Action::kNone,
       0,
       8820,
       ((kRate / 3) * 4 + 8819) / 8820,
       ""},
      {"more channels than the server takes",
       {d + "channels40.wav"},
       "",
       Action::kNone,
       0,
       176400,
       (kRate / 4 * 80 + 176399) / 176400,
       "zthost: no sound (the sound server takes at most 32 channels); played silently"},
      {"a rate the server refuses",
       {d + "rate500k.wav"},
       "",
       Action::kNone,
       0,
       50000,
       (500000 / 4 * 2 + 49999) / 50000,
       "zthost: no sound (the sound server cannot play 500000 Hz); played silently"},
      {"a capture source that does not exist",
       {"--capture", "nosuch"},
       "",
       Action::kNone,
       1,
       8820,
       0,
       "zthost: no sound source 'nosuch' (pactl list short sources lists them)"},
      // Last: it kills this test's server.
      {"a capture source that disappears",
       {"--capture", monitor},
       "",
       Action::kKillServer,
       1,
       8820,
       -1,
       "zthost: capture from '" + monitor + "' failed: ..."},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = d + "edge-" + std::to_string(++run) + ".log";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--debug", log});
    PlayerInTerminal player(args, 80, 24, c.stdinData);
    ASSERT_TRUE(player.Started());
    if (c.action == Action::kKillServer) {
      ASSERT_TRUE(player.PumpUntil(log, FramesAfter("", 5)));
      std::ifstream pidFile(directory + "/server.pid");
      pid_t serverPid = 0;
      ASSERT_TRUE(pidFile >> serverPid);
      kill(serverPid, SIGKILL);
    }
    const int status = player.Wait(30);
    ASSERT_NE(status, -1) << "the player did not end";
    EXPECT_FALSE(HasSanitizerReport(player.output)) << player.output;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
    long long drawn = 0;
    EXPECT_EQ(JudgeFrames(ReadFile(log), drawn, c.bytesPerUpdate), "");
    if (c.updates >= 0) {
      EXPECT_EQ(drawn, c.updates);
    } else {
      EXPECT_GE(drawn, 5);
    }
    const std::vector<std::string> last = LinesAfterTheView(player.output);
    if (c.lastWords.empty()) {
      EXPECT_TRUE(last.empty()) << last[0];
    } else {
      ASSERT_EQ(last.size(), 1u) << player.output.substr(
          player.output.size() > 500 ? player.output.size() - 500 : 0);
      const bool prefix =
          c.lastWords.size() > 3 && c.lastWords.compare(c.lastWords.size() - 3, 3, "...") == 0;
      if (prefix)
        EXPECT_EQ(last[0].substr(0, c.lastWords.size() - 3), c.lastWords.substr(0, c.lastWords.size() - 3));
      else
        EXPECT_EQ(last[0], c.lastWords);
    }
    EXPECT_TRUE(player.SettingsRestored());
  }
}

}  // namespace
