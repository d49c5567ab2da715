// "zthost play" in a pseudo-terminal (native only: the Windows build has no
// player). The tests press its keys and read its call log (--debug), whose
// per-frame hashes show whether the frames change; they check that it
// follows a resize, and that the terminal gets its settings and screen back
// after q, after a stop signal and at the end of the input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "player_harness.h"

namespace {

using namespace zthost_test;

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

namespace {

// A plug-in that asks for 1.6 GB per update, or an update period of 0 ms, is
// refused with one line before anything is drawn, and the terminal is given
// back as it was.
TEST(Play, RefusesAPluginWhoseAnswersAreOutOfBounds) {
  static const struct {
    const char* plugin;
    const char* message;
  } cases[] = {
      {"zthost_fault_huge_update.so", "zthost: plug-in refused: GetBytesPerUpdate answered 1600000000 bytes"},
      {"zthost_fault_zero_period.so",
       "zthost: plug-in refused: GetUpdatePeriod answered 0 ms, outside 1 to 10000 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    const std::string log = ScratchDirectory("play") + "refused.log";
    PlayerInTerminal player({"--no-sound", "--plugin", ProgramDirectory() + c.plugin, "--debug", log}, 80,
                            24);
    ASSERT_TRUE(player.Started());
    const int status = player.Wait(20);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(player.output.find(c.message), std::string::npos) << player.output;
    const CallLog calls = ReadCallLog(log);
    EXPECT_TRUE(calls.before.empty()) << "a frame was drawn";
    EXPECT_TRUE(calls.HasLine("FreeLibrary"));
    EXPECT_TRUE(player.SettingsRestored());
  }
}

}  // namespace
