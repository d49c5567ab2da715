// zthost with the desktop's sound server (native only), each test against a
// private PulseAudio server of its own with a null sink: play's sound
// recorded from the sink's monitor must be the file's samples bit for bit,
// and each update drawn once its audio is heard; capture draws what the
// sink plays; without a server play goes on silently, and a source that
// does not exist is one clear line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

  // Waits up to seconds until some bytes came.
  bool WaitForData(int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
      {
        std::lock_guard<std::mutex> hold(lock);
        if (!data.empty()) return true;
      }
      usleep(10000);
    }
    return false;
  }

  void Stop() {
    if (child <= 0) return;
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    child = -1;
    if (reader.joinable()) reader.join();
  }

  // When the byte at offset had arrived: the first piece that held it; -1
  // when it never came.
  int64_t ArrivalUs(size_t offset) const {
    for (const auto& a : arrivals)
      if (a.bytesSoFar > offset) return a.atUs;
    return -1;
  }

  std::string data;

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

std::string AsBytes(const std::vector<int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()),
                     samples.size() * 2);  // little-endian host
}

// Where the file's frames begin in the recording: found by a block well
// inside the file (its noisy second half, so that it occurs once), as the
// first milliseconds of a stream may not reach the monitor. npos when the
// block is not there.
size_t AlignRecording(const std::string& recorded, const std::string& file) {
  const size_t probe = file.size() * 3 / 4 / kFrameBytes * kFrameBytes;
  const size_t at = recorded.find(file.substr(probe, 2048));
  return at == std::string::npos || at < probe ? std::string::npos : at - probe;
}

// zthost's own word that its stream ran dry while playing: each such line
// of the call log, joined; empty when there was none.
std::string Dropouts(const CallLog& calls) {
  std::string dropouts;
  for (const auto& line : calls.lines)
    if (line.rfind("(sound ran dry after ", 0) == 0) dropouts += " " + line;
  return dropouts;
}

// A machine busy with other work can keep zthost or the server from
// running for longer than the stream's buffer lasts: the server then plays
// a dropout of silence and everything after it reaches the monitor late.
// zthost's call log says when its stream ran dry; such an attempt is
// checked only for what does not depend on timing and is played again; so
// is one whose recording lost pieces on the recorder's side. A pass needs
// one attempt without either that meets every check, so a program that
// feeds its stream too late, or loses or alters samples, fails every one.
constexpr int kAttempts = 4;

class SoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = ScratchDirectory("sound") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    server = std::make_unique<PulseSandbox>(directory);
    ASSERT_TRUE(server->Started()) << server->Error();
  }
  void TearDown() override { server.reset(); }

  // Plays the fixture (from a file, or raw through a pipe) while the monitor
  // is recorded, and checks the recording and the draws' times. undisturbed
  // is left false when the sound ran dry, and only what does not depend on
  // timing was checked.
  void PlayAndCheck(bool pipe, int seconds, bool& undisturbed);
  // Why the last attempt was played again.
  std::string disturbance;
  // Pauses mid-file and checks the same, and the pause in the recording.
  void PauseAndCheck(bool& undisturbed);

  std::string directory;
  std::unique_ptr<PulseSandbox> server;
};

// The file plays into the null sink while its monitor is recorded: nothing
// lost, reordered or resampled; each update drawn no earlier than its last
// frame was heard and no later than an update period after, by zthost's
// own clock and by what reached the monitor.
TEST_F(SoundServer, PlaysTheFileBitExactAndDrawsEachUpdateWhenHeard) {
  static const struct {
    const char* name;
    bool pipe;  // raw s16le on standard input rather than a WAV file
    int seconds;
  } cases[] = {
      {"file", false, 2},
      {"raw pipe", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool undisturbed = false;
    for (int attempt = 1; attempt <= kAttempts && !undisturbed; ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      PlayAndCheck(c.pipe, c.seconds, undisturbed);
      if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(undisturbed) << "no attempt of " << kAttempts << " played undisturbed; the last: " << disturbance;
  }
}

void SoundServer::PlayAndCheck(bool pipe, int seconds, bool& undisturbed) {
  undisturbed = false;
  const int frames = seconds * kRate;
  const std::vector<int16_t> samples = FixtureSamples(2, frames);
  const std::string wav = directory + "/fixture.wav",
                    log = directory + (pipe ? "/play-pipe.log" : "/play.log");
  WriteFile(wav, MakeWav(2, kRate, samples));
  Recorder recorder({"parec", "-d", server->Monitor(), "--format=s16le", "--rate=44100", "--channels=2",
                     "--latency-msec=10"});
  ASSERT_TRUE(recorder.WaitForData(5));

  const std::vector<std::string> args =
      pipe ? std::vector<std::string>{"-", "--channels", "2", "--sample-rate", "44100", "--debug", log}
           : std::vector<std::string>{wav, "--debug", log};
  PlayerInTerminal player(args, 80, 24, pipe ? AsBytes(samples) : "");
  ASSERT_TRUE(player.Started());
  const int status = player.Wait(20);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  usleep(100000);  // the monitor's last pieces
  recorder.Stop();

  // What does not depend on timing: every update drawn, in order, none
  // before its audio was heard by zthost's own clock.
  const CallLog calls = ReadCallLog(log);
  const std::vector<TimedDraw> draws = TimedDraws(calls);
  const int64_t periodUs = 50000, periodFrames = kRate / 20;
  ASSERT_EQ(draws.size(), static_cast<size_t>(frames / periodFrames));
  for (size_t i = 0; i < draws.size(); ++i) {
    const TimedDraw& d = draws[i];
    EXPECT_EQ(d.index, static_cast<long long>(i));
    EXPECT_EQ(d.end, static_cast<long long>((i + 1) * periodFrames)) << "update " << i;
    EXPECT_GE(d.heard, d.end) << "update " << i << " drawn before its audio was heard";
  }
  const std::string dropouts = Dropouts(calls);
  if (!dropouts.empty()) {
    std::printf("dropouts, played again:%s\n", dropouts.c_str());
    disturbance = "the sound ran dry";
    return;
  }

  const std::string file = AsBytes(samples);
  const size_t start = AlignRecording(recorder.data, file);
  ASSERT_NE(start, std::string::npos) << "the file's samples are not in the recording";
  ASSERT_GE(recorder.data.size(), start + file.size()) << "the recording ends early";
  const size_t skipped = kRate / 100 * kFrameBytes;  // the first 10 ms
  if (recorder.data.compare(start + skipped, file.size() - skipped, file, skipped, std::string::npos) != 0) {
    // Seen only on a loaded machine, with no dropout of zthost's stream in
    // its log: the recorder's side loses pieces too. Played again; a
    // program that loses or alters samples does so in every attempt.
    size_t at = skipped;
    while (at < file.size() && recorder.data[start + at] == file[at]) ++at;
    std::printf("the recording differs from byte %zu of %zu, played again\n", at, file.size());
    disturbance = "the recorded samples differ from the file's";
    return;
  }
  // The monitor hands its pieces on up to its own latency (10 ms asked)
  // after they were played; allow that much more on either side.
  const int64_t monitorSlackUs = 25000;
  int64_t worstEarlyUs = 0, worstLateUs = 0;
  for (size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(i));
    const TimedDraw& d = draws[i];
    EXPECT_LT(d.heard, d.end + periodFrames) << "drawn more than an update period late";
    const int64_t arrived = recorder.ArrivalUs(start + static_cast<size_t>(d.end) * kFrameBytes - 1);
    ASSERT_GT(arrived, 0);
    worstEarlyUs = std::max<int64_t>(worstEarlyUs, arrived - d.atUs);
    worstLateUs = std::max<int64_t>(worstLateUs, d.atUs - arrived);
    EXPECT_GE(d.atUs, arrived - monitorSlackUs) << "drawn before the monitor had the audio";
    EXPECT_LE(d.atUs, arrived + periodUs) << "drawn more than an update period after the monitor had it";
  }
  RecordProperty("worst_early_us", static_cast<int>(worstEarlyUs));
  RecordProperty("worst_late_us", static_cast<int>(worstLateUs));
  std::printf("draw vs monitor: up to %lld us before, %lld us after\n", static_cast<long long>(worstEarlyUs),
              static_cast<long long>(worstLateUs));
  undisturbed = true;
}

// Space mid-file: nothing is drawn while paused, and afterwards the sound
// goes on from where it stopped: the recording holds the file in two pieces
// with silence between, nothing lost or played twice; every update is drawn.
TEST_F(SoundServer, SpacePausesSoundAndPictureAndLosesNothing) {
  bool undisturbed = false;
  for (int attempt = 1; attempt <= kAttempts && !undisturbed; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    PauseAndCheck(undisturbed);
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(undisturbed) << "the sound ran dry in every one of " << kAttempts << " attempts";
}

void SoundServer::PauseAndCheck(bool& undisturbed) {
  undisturbed = false;
  // The fixture's noisy half only, so that a block anywhere in it occurs once.
  const int frames = 2 * kRate;
  const std::vector<int16_t> whole = FixtureSamples(2, 2 * frames);
  const std::vector<int16_t> samples(whole.begin() + 2 * frames, whole.end());
  const std::string wav = directory + "/fixture.wav", log = directory + "/pause.log";
  WriteFile(wav, MakeWav(2, kRate, samples));
  Recorder recorder({"parec", "-d", server->Monitor(), "--format=s16le", "--rate=44100", "--channels=2",
                     "--latency-msec=10"});
  ASSERT_TRUE(recorder.WaitForData(5));

  PlayerInTerminal player({wav, "--debug", log}, 80, 24);
  ASSERT_TRUE(player.Started());
  ASSERT_TRUE(player.PumpUntil(log, FramesAfter("", 8)));
  player.Press(' ');
  ASSERT_TRUE(player.PumpUntil(
      log, [](const std::string& text) { return text.find("(paused after ") != std::string::npos; }));
  player.Pump(400);
  EXPECT_NE(player.output.find("paused"), std::string::npos) << "the status line does not say so";
  player.Press(' ');
  const int status = player.Wait(20);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  usleep(100000);
  recorder.Stop();

  // While paused only the updates whose audio was already written may still
  // be drawn, as it plays out.
  const CallLog calls = ReadCallLog(log);
  long long writtenAtPause = -1;
  bool inPause = false;
  for (const auto& line : calls.lines) {
    if (std::sscanf(line.c_str(), "(paused after %lld frames)", &writtenAtPause) == 1) inPause = true;
    if (line == "(resumed)") inPause = false;
    long long end = 0;
    if (inPause && std::sscanf(line.c_str(), "Draw %*d -> %*d, frame %*d %*s end %lld", &end) == 1) {
      EXPECT_LE(end, writtenAtPause) << line;
    }
  }
  ASSERT_GT(writtenAtPause, 0);
  ASSERT_TRUE(calls.HasLine("(resumed)"));
  const std::vector<TimedDraw> draws = TimedDraws(calls);
  EXPECT_EQ(draws.size(), static_cast<size_t>(frames / (kRate / 20)));
  for (const auto& d : draws) EXPECT_GE(d.heard, d.end) << "update " << d.index;
  const std::string dropouts = Dropouts(calls);
  if (!dropouts.empty()) {
    std::printf("dropouts, played again:%s\n", dropouts.c_str());
    return;
  }

  // Both pieces: the head found by a block near the start, the tail by one
  // near the end. The head holds all that was written before the pause. As
  // at a stream's start, the monitor may miss the first milliseconds after
  // the resume (the server rewinds the sink to mix the sound in at once,
  // and what the monitor handed out cannot be taken back); past those the
  // tail goes on exactly from the pause, nothing played twice.
  const std::string file = AsBytes(samples);
  const size_t headProbe = file.size() / 8 / kFrameBytes * kFrameBytes;
  const size_t headAt = recorder.data.find(file.substr(headProbe, 2048));
  const size_t tail = AlignRecording(recorder.data, file);
  ASSERT_NE(headAt, std::string::npos);
  ASSERT_NE(tail, std::string::npos);
  const size_t head = headAt - headProbe;
  ASSERT_GT(tail, head) << "no pause in the recording";
  size_t split = headProbe;  // the first frame that is not where the head puts it
  while (split < file.size() &&
         recorder.data.compare(head + split, kFrameBytes, file, split, kFrameBytes) == 0)
    split += kFrameBytes;
  EXPECT_EQ(static_cast<long long>(split / kFrameBytes), writtenAtPause) << "the pause cut the sound short";
  ASSERT_GE(recorder.data.size(), tail + file.size());
  size_t missed = 0;
  while (split + missed < file.size() &&
         recorder.data.compare(tail + split + missed, kFrameBytes, file, split + missed, kFrameBytes) != 0)
    missed += kFrameBytes;
  EXPECT_LE(missed, static_cast<size_t>(kRate / 100 * kFrameBytes))
      << "more than 10 ms missing after the resume";
  EXPECT_EQ(recorder.data.compare(tail + split + missed, file.size() - split - missed, file, split + missed,
                                  std::string::npos),
            0)
      << "the sound after the pause does not go on from frame " << split / kFrameBytes;
  const std::string gap = recorder.data.substr(head + split, tail - head + missed);
  EXPECT_EQ(gap.find_first_not_of('\0'), std::string::npos)
      << "the pause is not silent: " << gap.size() << " bytes from frame " << split / kFrameBytes;
  undisturbed = true;
}

// A tone at bin 8 (bar 4) played into the sink by the server's own client
// while zthost captures the sink's monitor for two seconds: bar 4 reaches
// the top zone, the bars far from it stay in the bottom one.
TEST_F(SoundServer, CaptureDrawsWhatTheSinkPlays) {
  const int width = 200, height = 90;
  std::vector<int16_t> tone;
  for (int i = 0; i < 4 * kRate; ++i) {
    // 44100 * 8 / 64 Hz: a period of 8 samples, exactly bin 8 of every
    // 64-frame block, so that nothing leaks into the other bins.
    static const int16_t kPeriod[8] = {0, 11585, 16384, 11585, 0, -11585, -16384, -11585};
    tone.push_back(kPeriod[i % 8]);
    tone.push_back(kPeriod[i % 8]);
  }
  const std::string wav = directory + "/tone.wav", raw = directory + "/capture.rgb";
  WriteFile(wav, MakeWav(2, kRate, tone));
  Recorder playing({"paplay", wav});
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
  // The last frame: the tone has been sounding for well over a second.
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
    const int status = player.Wait(10);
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
  const int status = player.Wait(20);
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
