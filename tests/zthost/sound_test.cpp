// zthost with the desktop's sound server (native only), each test against a
// private PulseAudio server of its own with a null sink: play's sound
// recorded from the sink's monitor must be the file's samples bit for bit
// (with the silence of any dropout taken out), and each update drawn once
// its audio is heard; capture draws what the sink plays; without a server
// play goes on silently, and a source that does not exist is one clear line.
//
// Nothing here holds a time against the wall clock: a loaded machine may
// keep zthost, the server or the recorder off the CPU for any while. The
// checks are on positions (frames heard, frames recorded); how far the
// draws were from the monitor in time is printed and recorded as a figure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player_harness.h"
#include "pulse_sandbox.h"
#include "test_support.h"

namespace {

using namespace zthost_test;
using zt_test::PulseSandbox;

constexpr int kRate = 44100;    // Hz: the sink's and the fixture's
constexpr int kFrameBytes = 4;  // s16le stereo
constexpr int kPeriodFrames = kRate / 20;  // the plug-in's 50 ms update
// The monitor may miss up to this much when a stream starts or starts
// again after running dry: the server rewinds the sink to mix the sound in
// at once, and what the monitor handed out cannot be taken back. A rewind
// is at most the sink's latency, which our recorders ask to be 10 ms.
constexpr size_t kRestartMissFrames = kRate / 100;  // 10 ms
// At the end, two rewinds may follow each other: a restart just before
// it, and the drained stream's going.
constexpr size_t kEndMissFrames = 2 * kRestartMissFrames;
// Guards against a hang only: many times what the step takes on any
// machine this runs on.
constexpr int kGuardSeconds = 30;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Starts a program with its standard output in a pipe that a thread reads,
// noting when each piece arrived (on the clock zthost's call log uses).
class Recorder {
 public:
  explicit Recorder(const std::vector<std::string>& args) {
    std::vector<std::string> argvText = args;
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    std::fflush(nullptr);
    child = fork();
    if (child == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    const int in = fds[0];
    reader = std::thread([this, in] {
      char buffer[16384];
      for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
        const int64_t at = NowUs();
        std::lock_guard<std::mutex> hold(lock);
        data.append(buffer, static_cast<size_t>(n));
        arrivals.push_back({data.size(), at});
      }
      close(in);
    });
  }
  ~Recorder() { Stop(); }

  // Waits until what was recorded so far satisfies done; false when the
  // guard ran out first.
  bool WaitUntil(const std::function<bool(const std::string&)>& done, int seconds = kGuardSeconds) {
    for (int i = 0; i < seconds * 100; ++i) {
      {
        std::lock_guard<std::mutex> hold(lock);
        if (done(data)) return true;
      }
      usleep(10000);
    }
    return false;
  }
  bool WaitForData() {
    return WaitUntil([](const std::string& recorded) { return !recorded.empty(); });
  }
  bool WaitFor(const std::string& bytes) {
    return WaitUntil([&](const std::string& recorded) { return recorded.find(bytes) != std::string::npos; });
  }

  void Stop() {
    if (child <= 0) return;
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    child = -1;
    if (reader.joinable()) reader.join();
  }

  // When the byte at offset had arrived: the first piece that held it; -1
  // when it never came. Only once stopped.
  int64_t ArrivalUs(size_t offset) const {
    for (const auto& a : arrivals)
      if (a.bytesSoFar > offset) return a.atUs;
    return -1;
  }

  std::string data;  // read only once stopped, or through WaitUntil

 private:
  struct Arrival {
    size_t bytesSoFar;
    int64_t atUs;
  };
  std::vector<Arrival> arrivals;
  std::mutex lock;
  pid_t child = -1;
  std::thread reader;
};

std::vector<std::string> MonitorRecorder(const std::string& monitor) {
  return {"parec", "-d", monitor, "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=10"};
}

struct TimedDraw {
  long long index, end, heard, atUs;
};

std::vector<TimedDraw> TimedDraws(const CallLog& log) {
  std::vector<TimedDraw> draws;
  for (const auto& line : log.lines) {
    int bytes = 0, result = 0;
    char hash[32] = {};
    TimedDraw d = {};
    if (std::sscanf(line.c_str(), "Draw %d -> %d, frame %lld %31s end %lld heard %lld at %lld", &bytes,
                    &result, &d.index, hash, &d.end, &d.heard, &d.atUs) == 7)
      draws.push_back(d);
  }
  return draws;
}

// What play's log says of the draws, whatever the machine's speed: every
// update drawn once, in order; none before zthost's own clock had heard its
// last frame; and none left waiting once due. Each pass of the loop reads
// the heard position once and draws every update it covers before it waits
// again, so an update already due at one draw is drawn in the same pass,
// at the same position: a loop that waits, sleeps or feeds its stream while
// an update is due shows it drawn at a later position. A loop held off the
// CPU draws late, but all it then owes in one pass.
void CheckDraws(const std::vector<TimedDraw>& draws, int frames) {
  ASSERT_EQ(draws.size(), static_cast<size_t>(frames / kPeriodFrames));
  for (size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(i));
    const TimedDraw& d = draws[i];
    EXPECT_EQ(d.index, static_cast<long long>(i));
    EXPECT_EQ(d.end, static_cast<long long>((i + 1) * kPeriodFrames));
    EXPECT_GE(d.heard, d.end) << "drawn before its audio was heard";
    if (i > 0 && d.end <= draws[i - 1].heard) {
      EXPECT_EQ(d.heard, draws[i - 1].heard)
          << "due when update " << i - 1 << " was drawn at " << draws[i - 1].heard
          << " frames heard, yet left for a later pass";
    }
  }
}

std::string AsBytes(const std::vector<int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()),
                     samples.size() * 2);  // little-endian host
}

// The fixture's noisy half only: any block of it occurs once, and its
// channel 0 (a square wave of +-12000 with at most +-2048 of noise) is never
// 0, so no frame of it is silence and the server's silence can be told
// from the file's sound.
std::vector<int16_t> NoisyFixture(int frames) {
  const std::vector<int16_t> whole = FixtureSamples(2, 2 * frames);
  return std::vector<int16_t>(whole.begin() + 2 * frames, whole.end());
}

bool SilentFrame(const char* frame) {
  static const char kZero[kFrameBytes] = {};
  return std::memcmp(frame, kZero, kFrameBytes) == 0;
}

// Where a piece of the recording is in the file, for a fault's message.
std::string WhereInFile(const std::string& piece, const std::string& file) {
  for (size_t at = file.find(piece); at != std::string::npos; at = file.find(piece, at + 1))
    if (at % kFrameBytes == 0) return "the file's frame " + std::to_string(at / kFrameBytes);
  return "not in the file";
}

// The recording walked against the file with the silence taken out.
struct Walk {
  std::string fault;  // empty when the recording is the file's frames
  struct Silence {
    size_t fileFrame;  // the file's frames played before it
    size_t frames;
  };
  std::vector<Silence> silences;  // within the file, not before or after it
  std::vector<size_t> missed;     // at the start, each silence and rewind, and the end
  std::vector<size_t> recordedAt;  // each file frame's frame in the recording; npos when missed
};

// Whether the recording, silent frames taken out, is the file's frames in
// order, each once and unaltered. A dropout plays silence and then goes on
// with what comes next, so it only adds silent frames. Wherever the server
// rewinds the sink, up to kRestartMissFrames may be missing: at the file's
// start, after a silence, and (seen on a loaded machine) where a write came
// just in time, with no silence at all; at the end up to kEndMissFrames.
// Anything else lost, reordered, played twice or altered is a fault: an
// update is 5 times a rewind.
Walk WalkRecording(const std::string& recorded, const std::string& file) {
  Walk walk;
  const size_t n = recorded.size() / kFrameBytes, m = file.size() / kFrameBytes;
  auto rec = [&](size_t i) { return recorded.data() + i * kFrameBytes; };
  auto fil = [&](size_t i) { return file.data() + i * kFrameBytes; };
  walk.recordedAt.assign(m, std::string::npos);
  size_t at = 0, pos = 0;  // the next frame of the recording, of the file
  while (at < n) {
    size_t silent = 0;
    while (at < n && SilentFrame(rec(at))) ++at, ++silent;
    if (at == n) break;
    if (pos > 0 && silent > 0) walk.silences.push_back({pos, silent});
    if (pos == m) {
      walk.fault = "sound after the file's last frame, at frame " + std::to_string(at) + " of the recording";
      return walk;
    }
    // The sound goes on from the file's next frame, or up to a rewind on.
    // Found by as much of what follows as there is, up to 64 frames of
    // noise, so that it is not found by chance.
    size_t run = 0;
    while (run < 64 && at + run < n && !SilentFrame(rec(at + run))) ++run;
    size_t skip = 0;
    const size_t most = std::min(kRestartMissFrames, m - pos);
    while (skip <= most && (pos + skip + run > m ||
                            std::memcmp(rec(at), fil(pos + skip), run * kFrameBytes) != 0))
      ++skip;
    if (skip > most) {
      walk.fault = "after the file's frame " + std::to_string(pos) + ", frame " + std::to_string(at) +
                   " of the recording is not one of the file's next " + std::to_string(most) + " frames but " +
                   WhereInFile(recorded.substr(at * kFrameBytes, run * kFrameBytes), file);
      return walk;
    }
    if (pos == 0 || silent > 0 || skip > 0) walk.missed.push_back(skip);
    pos += skip;
    // On while the frames are the file's; a frame that is not starts the
    // search again.
    while (at < n && pos < m && std::memcmp(rec(at), fil(pos), kFrameBytes) == 0) walk.recordedAt[pos++] = at++;
  }
  if (m - pos > kEndMissFrames)
    walk.fault = "the recording ends at the file's frame " + std::to_string(pos);
  else
    walk.missed.push_back(m - pos);
  return walk;
}

// zthost's own word that its stream ran dry while playing: how many times.
int Dropouts(const CallLog& calls) {
  int dropouts = 0;
  for (const auto& line : calls.lines)
    if (line.rfind("(sound ran dry after ", 0) == 0) ++dropouts;
  return dropouts;
}

// The recording's last frame of sound (not silence); npos when none.
size_t LastSoundFrame(const std::string& recorded) {
  for (size_t i = recorded.size() / kFrameBytes; i > 0; --i)
    if (!SilentFrame(recorded.data() + (i - 1) * kFrameBytes)) return i - 1;
  return std::string::npos;
}

// Waits until the last sound the monitor handed on is the file's frame
// `frame` (or one of the `slack` before it) with silenceAfter silent frames
// after it: the recording then holds all of the file up to there. False
// when the guard ran out (the walk then says what is wrong).
bool WaitForSoundUpTo(Recorder& recorder, const std::string& file, size_t frame, size_t silenceAfter,
                      size_t slack = 0) {
  return recorder.WaitUntil([&](const std::string& recorded) {
    const size_t last = LastSoundFrame(recorded);
    if (last == std::string::npos || recorded.size() / kFrameBytes - last - 1 < silenceAfter) return false;
    for (size_t f = frame - std::min(frame, slack); f <= frame; ++f)
      if (recorded.compare(last * kFrameBytes, kFrameBytes, file, f * kFrameBytes, kFrameBytes) == 0) return true;
    return false;
  });
}

// After zthost ended: until the monitor has handed on the file's end, less
// what a rewind may take, and gone quiet.
bool WaitForTheEnd(Recorder& recorder, const std::string& file) {
  return WaitForSoundUpTo(recorder, file, file.size() / kFrameBytes - 1, kRestartMissFrames, kEndMissFrames);
}

class SoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = ScratchDirectory("sound") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    server = std::make_unique<PulseSandbox>(directory);
    ASSERT_TRUE(server->Started()) << server->Error();
  }
  void TearDown() override { server.reset(); }

  struct PlayCase {
    const char* name;
    bool pipe;  // raw s16le on standard input rather than a WAV file
    int seconds;
    bool heldOff;  // zthost stopped mid-file until its stream has run dry
  };
  // Plays the fixture while the monitor is recorded, and checks the
  // recording and the draws.
  void PlayAndCheck(const PlayCase& c);

  std::string directory;
  std::unique_ptr<PulseSandbox> server;
};

// How far each draw was, on the steady clock, from the monitor handing on
// the update's last frame: printed and recorded, not asserted, for the
// recorder, the server and zthost may each be held off the CPU. A draw
// early against the monitor by more than the monitor's own latency, on an
// idle machine, is the one sign of a played position that runs ahead.
void RecordDrawTimes(const std::string& name, const std::vector<TimedDraw>& draws, const Walk& walk,
                     const Recorder& recorder) {
  int64_t worstEarlyUs = 0, worstLateUs = 0;
  for (const TimedDraw& d : draws) {
    if (d.end < 1 || static_cast<size_t>(d.end) > walk.recordedAt.size()) continue;
    const size_t frame = walk.recordedAt[static_cast<size_t>(d.end) - 1];
    if (frame == std::string::npos) continue;  // missed by the monitor at a restart
    const int64_t arrived = recorder.ArrivalUs(frame * kFrameBytes + kFrameBytes - 1);
    if (arrived < 0) continue;
    worstEarlyUs = std::max<int64_t>(worstEarlyUs, arrived - d.atUs);
    worstLateUs = std::max<int64_t>(worstLateUs, d.atUs - arrived);
  }
  ::testing::Test::RecordProperty(name + "_worst_early_us", static_cast<int>(worstEarlyUs));
  ::testing::Test::RecordProperty(name + "_worst_late_us", static_cast<int>(worstLateUs));
  std::printf("%s: draw vs monitor up to %lld us before, %lld us after\n", name.c_str(),
              static_cast<long long>(worstEarlyUs), static_cast<long long>(worstLateUs));
}

void RecordDisturbances(const std::string& name, const CallLog& calls, const Walk& walk) {
  ::testing::Test::RecordProperty(name + "_dropouts", Dropouts(calls));
  ::testing::Test::RecordProperty(name + "_silences", static_cast<int>(walk.silences.size()));
  const size_t worstMissed = walk.missed.empty() ? 0 : *std::max_element(walk.missed.begin(), walk.missed.end());
  ::testing::Test::RecordProperty(name + "_worst_missed_frames", static_cast<int>(worstMissed));
  std::string missed;
  for (size_t m : walk.missed) missed += " " + std::to_string(m);
  std::printf("%s: %d dropouts logged; in the recording %zu silences, frames missed at the start, restarts and end:%s\n",
              name.c_str(), Dropouts(calls), walk.silences.size(), missed.c_str());
}

std::string SilencesText(const Walk& walk) {
  std::string text;
  for (const auto& s : walk.silences)
    text += " " + std::to_string(s.frames) + " after frame " + std::to_string(s.fileFrame) + ";";
  return text.empty() ? " none" : text;
}

// The file plays into the null sink while its monitor is recorded: nothing
// lost, reordered or altered, whatever dropouts a busy machine causes; each
// update drawn once zthost's own clock has heard its last frame, and in the
// pass it fell due. Held off the CPU until its stream has run dry, zthost
// says so in its log, and then goes on with the very next frame.
TEST_F(SoundServer, PlaysTheFileBitExactAndDrawsEachUpdateWhenHeard) {
  static const PlayCase cases[] = {
      {"file", false, 2, false},
      {"raw pipe", true, 1, false},
      {"file, held off", false, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayAndCheck(c);
    if (HasFatalFailure()) return;
  }
}

void SoundServer::PlayAndCheck(const PlayCase& c) {
  const int frames = c.seconds * kRate;
  const std::vector<int16_t> samples = NoisyFixture(frames);
  const std::string file = AsBytes(samples);
  const std::string wav = directory + "/fixture.wav", log = directory + "/play.log";
  WriteFile(wav, MakeWav(2, kRate, samples));
  Recorder recorder(MonitorRecorder(server->Monitor()));
  ASSERT_TRUE(recorder.WaitForData());

  const std::vector<std::string> args =
      c.pipe ? std::vector<std::string>{"-", "--channels", "2", "--sample-rate", "44100", "--debug", log}
             : std::vector<std::string>{wav, "--debug", log};
  PlayerInTerminal player(args, 80, 24, c.pipe ? file : "");
  ASSERT_TRUE(player.Started());
  if (c.heldOff) {
    // Stopped until the monitor has played 100 ms of silence after the
    // file's sound: its stream has certainly run dry.
    ASSERT_TRUE(player.PumpUntil(log, FramesAfter("", 8)));
    player.Signal(SIGSTOP);
    const bool ranDry = recorder.WaitUntil([](const std::string& recorded) {
      const size_t last = LastSoundFrame(recorded);
      return last != std::string::npos && recorded.size() / kFrameBytes - last - 1 >= kRate / 10;
    });
    player.Signal(SIGCONT);
    ASSERT_TRUE(ranDry) << "the monitor did not go silent while zthost was stopped";
  }
  const int status = player.Wait(kGuardSeconds + c.seconds);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(WaitForTheEnd(recorder, file)) << "the monitor never handed on the file's end";
  recorder.Stop();

  const CallLog calls = ReadCallLog(log);
  CheckDraws(TimedDraws(calls), frames);
  const Walk walk = WalkRecording(recorder.data, file);
  EXPECT_EQ(walk.fault, "") << "silences in the recording:" << SilencesText(walk);
  if (c.heldOff) {
    EXPECT_GE(Dropouts(calls), 1) << "zthost's log does not say its stream ran dry";
    EXPECT_FALSE(walk.silences.empty()) << "no silence in the recording";
  }
  const std::string name = c.pipe ? "pipe" : c.heldOff ? "held_off" : "file";
  RecordDisturbances(name, calls, walk);
  RecordDrawTimes(name, TimedDraws(calls), walk, recorder);
}

// Space mid-file: nothing is drawn while paused, and afterwards the sound
// goes on from where it stopped: the recording holds the file with silence
// just after the last frame written before the pause, nothing lost or
// played twice; every update is drawn.
TEST_F(SoundServer, SpacePausesSoundAndPictureAndLosesNothing) {
  // Long enough that the pause, pressed after the fourth update, lands
  // mid-file however long zthost takes to read the key.
  const int frames = 4 * kRate;
  const std::vector<int16_t> samples = NoisyFixture(frames);
  const std::string file = AsBytes(samples);
  const std::string wav = directory + "/fixture.wav", log = directory + "/pause.log";
  WriteFile(wav, MakeWav(2, kRate, samples));
  Recorder recorder(MonitorRecorder(server->Monitor()));
  ASSERT_TRUE(recorder.WaitForData());

  PlayerInTerminal player({wav, "--debug", log}, 80, 24);
  ASSERT_TRUE(player.Started());
  ASSERT_TRUE(player.PumpUntil(log, FramesAfter("", 4)));
  player.Press(' ');
  long long writtenAtPause = -1;
  ASSERT_TRUE(player.PumpUntil(log, [&](const std::string& text) {
    const size_t at = text.find("(paused after ");
    return at != std::string::npos && std::sscanf(text.c_str() + at, "(paused after %lld frames)", &writtenAtPause) == 1;
  }));
  ASSERT_GT(writtenAtPause, 0);
  ASSERT_LT(writtenAtPause, frames) << "the pause came after the whole file was written";
  for (int i = 0; i < kGuardSeconds * 20 && player.output.find("paused") == std::string::npos; ++i) player.Pump(50);
  EXPECT_NE(player.output.find("paused"), std::string::npos) << "the status line does not say so";
  // Resumed once the monitor has played all that was written before the
  // pause, and silence after it.
  EXPECT_TRUE(WaitForSoundUpTo(recorder, file, static_cast<size_t>(writtenAtPause) - 1, kRestartMissFrames))
      << "the sound did not stop after frame " << writtenAtPause;
  player.Press(' ');
  const int status = player.Wait(kGuardSeconds + 4);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(WaitForTheEnd(recorder, file)) << "the monitor never handed on the file's end";
  recorder.Stop();

  // While paused only the updates whose audio was already written may still
  // be drawn, as it plays out.
  const CallLog calls = ReadCallLog(log);
  bool inPause = false;
  for (const auto& line : calls.lines) {
    if (line.rfind("(paused after ", 0) == 0) inPause = true;
    if (line == "(resumed)") inPause = false;
    long long end = 0;
    if (inPause && std::sscanf(line.c_str(), "Draw %*d -> %*d, frame %*d %*s end %lld", &end) == 1) {
      EXPECT_LE(end, writtenAtPause) << line;
    }
  }
  ASSERT_TRUE(calls.HasLine("(resumed)"));
  CheckDraws(TimedDraws(calls), frames);

  // The file, whole and in order, with the pause's silence where it was
  // pressed; any other silence is a dropout.
  const Walk walk = WalkRecording(recorder.data, file);
  EXPECT_EQ(walk.fault, "") << "silences in the recording:" << SilencesText(walk);
  EXPECT_TRUE(std::any_of(walk.silences.begin(), walk.silences.end(),
                          [&](const Walk::Silence& s) { return s.fileFrame == static_cast<size_t>(writtenAtPause); }))
      << "no silence just after frame " << writtenAtPause << ", the last written before the pause; silences:"
      << SilencesText(walk);
  RecordDisturbances("pause", calls, walk);
}

// A tone at bin 8 (bar 4) played into the sink by the server's own client
// while zthost captures the sink's monitor for two seconds: bar 4 reaches
// the top zone, the bars far from it stay in the bottom one.
TEST_F(SoundServer, CaptureDrawsWhatTheSinkPlays) {
  const int width = 200, height = 90;
  // Far longer than the capture, so that it sounds all through however
  // long zthost takes to start; stopped once the capture is done.
  std::vector<int16_t> tone;
  for (int i = 0; i < 30 * kRate; ++i) {
    // 44100 * 8 / 64 Hz: a period of 8 samples, exactly bin 8 of every
    // 64-frame block, so that nothing leaks into the other bins.
    static const int16_t kPeriod[8] = {0, 11585, 16384, 11585, 0, -11585, -16384, -11585};
    tone.push_back(kPeriod[i % 8]);
    tone.push_back(kPeriod[i % 8]);
  }
  const std::string wav = directory + "/tone.wav", raw = directory + "/capture.rgb";
  WriteFile(wav, MakeWav(2, kRate, tone));
  Recorder playing({"paplay", wav});
  {
    Recorder monitor(MonitorRecorder(server->Monitor()));
    ASSERT_TRUE(monitor.WaitUntil(
        [](const std::string& recorded) { return LastSoundFrame(recorded) != std::string::npos; }))
        << "the tone never reached the monitor";
  }
  ProgramResult run = RunZthost({"render", "--capture", server->Monitor(), "--seconds", "2", "--raw", raw,
                                 "--size", std::to_string(width) + "x" + std::to_string(height), "--colors",
                                 "#FF0000,#FFFF00,#0000FF"});
  playing.Stop();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string frames = ReadFile(raw);
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  ASSERT_EQ(frames.size(), 40 * frameBytes);  // 2 s of 50 ms updates

  // The bar geometry: 16 bars of w pixels with 2-pixel gaps from x0.
  const int n = 16, w = (width - 2 * n - 2) / n, x0 = (width - n * w - 2 * n - 2) / 2 + 2;
  auto litZone = [&](size_t frame, int bar) {  // the highest zone the bar lights: -1 none, 0 bottom, 2 top
    const uint8_t* rgb = reinterpret_cast<const uint8_t*>(frames.data()) + frame * frameBytes;
    const int x = x0 + bar * (w + 2) + w / 2;
    int zone = -1;
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
      if (p[0] == 255 && p[1] == 0 && p[2] == 0) zone = std::max(zone, 2);
      if (p[0] == 255 && p[1] == 255 && p[2] == 0) zone = std::max(zone, 1);
      if (p[0] == 0 && p[1] == 0 && p[2] == 255) zone = std::max(zone, 0);
    }
    return zone;
  };
  // The last frame: the tone has sounded all through the capture.
  EXPECT_EQ(litZone(39, 4), 2) << "the tone's bar does not reach the top zone";
  for (size_t f = 0; f < 40; ++f)
    for (int bar = 9; bar < n; ++bar) EXPECT_LE(litZone(f, bar), 0) << "frame " << f << ", bar " << bar;
}

// play --capture runs at the source's own format, names the source in its
// status line, and ends on q, or by a stop signal once all is given back.
TEST_F(SoundServer, PlayCaptureNamesTheSourceAndEndsOnQOrASignal) {
  static const struct {
    const char* name;
    int signal;  // 0: press q
  } cases[] = {
      {"q", 0},
      {"SIGTERM", SIGTERM},
      {"SIGINT", SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = directory + "/capture-" + c.name + ".log";
    PlayerInTerminal player({"--capture", server->Monitor(), "--debug", log}, 100, 24);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.PumpUntil(log, FramesAfter("", 5)));
    if (c.signal == 0)
      player.Press('q');
    else
      player.Signal(c.signal);
    const int status = player.Wait(kGuardSeconds);
    if (c.signal == 0) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    EXPECT_NE(player.output.find("capture of " + server->Monitor()), std::string::npos);
    const CallLog calls = ReadCallLog(log);
    EXPECT_TRUE(calls.HasLine("SetAudioFormat 2 ch 16 bit 44100 Hz"));
    ASSERT_FALSE(calls.lines.empty());
    EXPECT_EQ(calls.lines.back(), "FreeLibrary");
    EXPECT_TRUE(player.SettingsRestored());
  }
}

// A capture takes the source's own rate and channel count.
TEST(Capture, TakesTheSourcesOwnFormat) {
  static const struct { int rate, channels; } cases[] = {{48000, 1}, {22050, 4}};
  for (const auto& c : cases) {
    const std::string format = std::to_string(c.channels) + " ch 16 bit " + std::to_string(c.rate) + " Hz";
    SCOPED_TRACE(format);
    const std::string directory = ScratchDirectory("capture-format") + std::to_string(c.rate);
    PulseSandbox server(directory, c.rate, c.channels);
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::string log = directory + "/format.log";
    ProgramResult run = RunZthost({"render", "--capture", server.Monitor(), "--seconds", "0.2", "--raw",
                                   directory + "/x.rgb", "--debug", log});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadCallLog(log).HasLine("SetAudioFormat " + format));
    EXPECT_EQ(ReadFile(directory + "/x.rgb").size(), 4u * 320 * 120 * 3);  // 0.2 s of 50 ms updates
  }
}

// What cannot work says so in one line and fails; what can, goes on.
TEST_F(SoundServer, MissingSourceIsOneClearLine) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"render", {"render", "--capture", "no_such_source", "--seconds", "1", "--raw", "missing.rgb"}},
      {"play", {"play", "--capture", "no_such_source"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult run = RunZthost(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zthost: no sound source 'no_such_source' (pactl list short sources lists them)\n");
    EXPECT_FALSE(FileExists("missing.rgb"));
  }
}

// No server at all: its environment names a socket where nothing listens.
class NoSoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = ScratchDirectory("no-server");
    setenv("PULSE_SERVER", ("unix:" + directory + "nothing-here").c_str(), 1);
    setenv("PULSE_COOKIE", (directory + "cookie").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_COOKIE");
  }
  std::string directory;
};

// play warns once, after the terminal is back, draws every update paced by
// the clock, and ends well.
TEST_F(NoSoundServer, PlayWarnsOnceAndDrawsEveryUpdate) {
  const std::vector<int16_t> samples = FixtureSamples(2, kRate);
  const std::string wav = directory + "one-second.wav", log = directory + "silent.log";
  WriteFile(wav, MakeWav(2, kRate, samples));
  PlayerInTerminal player({wav, "--debug", log}, 80, 24);
  ASSERT_TRUE(player.Started());
  const int status = player.Wait(kGuardSeconds + 1);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<TimedDraw> draws = TimedDraws(ReadCallLog(log));
  ASSERT_EQ(draws.size(), 20u);
  for (size_t i = 0; i < draws.size(); ++i) {
    EXPECT_EQ(draws[i].index, static_cast<long long>(i));
    EXPECT_GE(draws[i].heard, draws[i].end) << "update " << i;
  }
  const size_t restored = player.output.rfind(kRestoreScreen);
  ASSERT_NE(restored, std::string::npos);
  const std::string after = player.output.substr(restored + kRestoreScreen.size());
  EXPECT_EQ(after.rfind("zthost: no sound (", 0), 0u) << after;
  EXPECT_EQ(std::count(player.output.begin(), player.output.end(), '\n'),
            std::count(after.begin(), after.end(), '\n'));
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1) << after;
}

TEST_F(NoSoundServer, CaptureIsOneClearLine) {
  ProgramResult run =
      RunZthost({"render", "--capture", "any", "--seconds", "1", "--raw", directory + "x.rgb"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.rfind("zthost: cannot capture: no sound server answers (", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_FALSE(FileExists(directory + "x.rgb"));
}

}  // namespace
