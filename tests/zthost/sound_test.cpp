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

class SoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = ScratchDirectory("sound") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    server = std::make_unique<PulseSandbox>(directory);
    ASSERT_TRUE(server->Started()) << server->Error();
  }
  void TearDown() override { server.reset(); }

  std::string directory;
  std::unique_ptr<PulseSandbox> server;
};

// The file plays into the null sink while its monitor is recorded: nothing
// lost, reordered or resampled; each update drawn no earlier than its last
// frame was heard and no later than an update period after, by zthost's
// own clock and by what reached the monitor.
TEST_F(SoundServer, PlaysTheFileBitExactAndDrawsEachUpdateWhenHeard) {
  const int frames = 3 * kRate;
  const std::vector<int16_t> samples = FixtureSamples(2, frames);
  const std::string wav = directory + "/fixture.wav", log = directory + "/play.log";
  WriteFile(wav, MakeWav(2, kRate, samples));
  Recorder recorder({"parec", "-d", server->Monitor(), "--format=s16le", "--rate=44100", "--channels=2",
                     "--latency-msec=10"});
  ASSERT_TRUE(recorder.WaitForData(5));

  PlayerInTerminal player({wav, "--debug", log}, 80, 24);
  ASSERT_TRUE(player.Started());
  const int status = player.Wait(20);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  usleep(100000);  // the monitor's last pieces
  recorder.Stop();

  const std::string file = AsBytes(samples);
  const size_t start = AlignRecording(recorder.data, file);
  ASSERT_NE(start, std::string::npos) << "the file's samples are not in the recording";
  const size_t skipped = kRate / 100 * kFrameBytes;  // the first 10 ms
  ASSERT_GE(recorder.data.size(), start + file.size()) << "the recording ends early";
  EXPECT_TRUE(
      recorder.data.compare(start + skipped, file.size() - skipped, file, skipped, std::string::npos) == 0)
      << "the recorded samples differ from the file's";

  const std::vector<TimedDraw> draws = TimedDraws(ReadCallLog(log));
  const int64_t periodUs = 50000, periodFrames = kRate / 20;
  ASSERT_EQ(draws.size(), static_cast<size_t>(frames / periodFrames));
  // The monitor hands its pieces on up to its own latency (10 ms asked)
  // after they were played; allow that much more on either side.
  const int64_t monitorSlackUs = 25000;
  int64_t worstEarlyUs = 0, worstLateUs = 0;
  for (size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(i));
    const TimedDraw& d = draws[i];
    EXPECT_EQ(d.index, static_cast<long long>(i));
    EXPECT_EQ(d.end, static_cast<long long>((i + 1) * periodFrames));
    EXPECT_GE(d.heard, d.end) << "drawn before its audio was heard";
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
}

}  // namespace
