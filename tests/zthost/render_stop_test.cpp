// render stopped or failing mid-way, output by output: a stop signal ends
// the program by that signal, a failed write with status 1, and either way
// every file output keeps nothing it began (an older file of the name as it
// was, no temporary file), --frames keeps only whole PNG files, and raw
// frames on standard output stop after a whole frame. The sound comes
// through a pipe held open, so that the render can only be midway when the
// stop or the failure lands, however fast the machine. And what the rename
// must leave alone: a named pipe, a symbolic link. Native only: the signals
// are POSIX ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stb/stb_image.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using namespace zthost_test;

constexpr int kChannels = 2, kRate = 44100;
constexpr size_t kBytesPerUpdate = 8820;  // the plug-in's 20 updates a second of 16-bit stereo
constexpr size_t kFrameBytes = 320 * 120 * 3;
constexpr int kUpdatesFed = 5;  // then the pipe stays open
// A failure within the first frames; fed 20 s, so that even the video
// encoder's look-ahead is past and its packets are written.
constexpr rlim_t kFileSizeLimit = 4096;  // bytes
constexpr int kUpdatesFedToFail = 400;

enum class Output { kFile, kFrames, kStandardOutput };

std::set<std::string> Listing(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename());
  return names;
}

bool AnyPartial(const std::string& directory) {
  for (const std::string& name : Listing(directory))
    if (name.find(".partial-") != std::string::npos) return true;
  return false;
}

// A guard that only a hang reaches: about a minute of 5 ms looks.
template <typename Condition>
bool WaitFor(Condition condition) {
  for (int i = 0; i < 12000; ++i) {
    if (condition()) return true;
    usleep(5000);
  }
  return false;
}

// zthost render - with the given outputs, its sound from a pipe; the child
// writes no file past limit bytes, and a write past it fails (EFBIG)
// rather than end it, when limit is given.
struct Render {
  pid_t pid = -1;
  int sound = -1;   // the pipe's end that feeds it
  int frames = -1;  // its standard output, or -1

  Render(const std::vector<std::string>& outputs, bool readOutput, const std::string& errPath, rlim_t limit) {
    std::vector<std::string> words = {
        ZthostPath(),         "render", "-", "--channels", std::to_string(kChannels), "--sample-rate",
        std::to_string(kRate)};
    words.insert(words.end(), outputs.begin(), outputs.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int in[2], out[2] = {-1, -1};
    if (pipe(in) != 0 || (readOutput && pipe(out) != 0)) return;
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      if (readOutput) dup2(out[1], 1);
      dup2(err, 2);
      for (int fd : {in[0], in[1], out[0], out[1], err})
        if (fd > 2) close(fd);
      if (limit > 0) {
        const struct rlimit size = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
        signal(SIGXFSZ, SIG_IGN);
      }
      const struct rlimit noCore = {0, 0};  // SIGQUIT's default dumps core
      setrlimit(RLIMIT_CORE, &noCore);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(err);
    sound = in[1];
    if (readOutput) {
      close(out[1]);
      frames = out[0];
    }
  }

  bool Feed(size_t bytes) {
    const std::vector<int16_t> samples = FixtureSamples(kChannels, static_cast<int>(bytes / 4));
    const char* data = reinterpret_cast<const char*>(samples.data());
    for (size_t at = 0; at < bytes;) {
      const ssize_t n = write(sound, data + at, bytes - at);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }

  // The status it ended with; the sound pipe is closed only then, so that
  // nothing but the stop or the failure can end the render. False when the
  // guard had to kill it.
  bool Wait(int& status) {
    const bool ended = WaitFor([&]() { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(sound);
    return ended;
  }
};

TEST(RenderStop, EveryOutputKeepsNothingItBeganWhenStoppedOrFailing) {
  signal(SIGPIPE, SIG_IGN);  // a render that fails goes before taking all its sound
  static const struct {
    const char* name;
    Output output;
    const char* file;  // in the row's directory: the --out or --raw file, or --frames' directory
    const char* option;
    int signal;  // 0: the write fails instead, past the file-size limit
  } cases[] = {
      {"GIF, Ctrl-C", Output::kFile, "out.gif", "--out", SIGINT},
      {"raw file, SIGTERM", Output::kFile, "out.rgb", "--raw", SIGTERM},
      {"frames, SIGHUP", Output::kFrames, "frames", "--frames", SIGHUP},
      {"raw on standard output, SIGQUIT", Output::kStandardOutput, "-", "--raw", SIGQUIT},
      {"video, Ctrl-C", Output::kFile, "out.mp4", "--out", SIGINT},
      {"GIF, a failed write", Output::kFile, "out.gif", "--out", 0},
      {"raw file, a failed write", Output::kFile, "out.rgb", "--raw", 0},
      {"video, a failed write", Output::kFile, "out.mp4", "--out", 0},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = ScratchDirectory("render-stop-" + std::to_string(++row));
    const std::string target = c.output == Output::kStandardOutput ? "-" : d + c.file;
    const std::string older = "an older file of this name";
    if (c.output == Output::kFile) WriteFile(target, older);
    const std::set<std::string> before = Listing(d);
    const std::string errPath = ScratchDirectory("render-stop-err") + std::to_string(row) + ".txt";
    Render render({c.option, target}, c.output == Output::kStandardOutput, errPath,
                  c.signal == 0 ? kFileSizeLimit : 0);
    ASSERT_GT(render.pid, 0);
    std::atomic<size_t> received{0};  // bytes of standard output, read until it ends
    std::thread reader;
    if (render.frames >= 0)
      reader = std::thread([&]() {
        char buffer[65536];
        for (ssize_t n; (n = read(render.frames, buffer, sizeof buffer)) > 0;)
          received += static_cast<size_t>(n);
      });
    if (c.signal != 0)
      EXPECT_TRUE(render.Feed(kUpdatesFed * kBytesPerUpdate)) << "zthost stopped reading";
    else
      render.Feed(kUpdatesFedToFail * kBytesPerUpdate);  // it may fail and go before taking it all

    if (c.signal != 0) {
      // Midway: the output is begun (a GIF's first frames may still be in
      // its buffer). On standard output all the updates fed are out, so it
      // waits for more sound when stopped.
      const bool midway = WaitFor([&]() {
        switch (c.output) {
          case Output::kFile:
            return AnyPartial(d);
          case Output::kFrames:
            return FileExists(target + "/frame-00001.png");
          case Output::kStandardOutput:
            return received.load() >= kUpdatesFed * kFrameBytes;
        }
        return false;
      });
      EXPECT_TRUE(midway) << "the render did not get going";
      kill(render.pid, c.signal);
    }
    int status = 0;
    EXPECT_TRUE(render.Wait(status)) << "it did not end";
    if (reader.joinable()) reader.join();
    if (render.frames >= 0) close(render.frames);
    const std::string err = ReadFile(errPath);
    if (c.signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << err;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(err.rfind("zthost: cannot write '" + target + "': ", 0), 0u) << err;
    }

    switch (c.output) {
      case Output::kFile:
        EXPECT_EQ(ReadFile(target), older);
        EXPECT_EQ(Listing(d), before) << "a file was left behind";
        break;
      case Output::kFrames: {
        EXPECT_FALSE(AnyPartial(target)) << "a half-written frame was left behind";
        size_t whole = 0;
        for (const std::string& name : Listing(target)) {
          SCOPED_TRACE(name);
          int w = 0, h = 0, n = 0;
          const std::string png = ReadFile(target + "/" + name);
          unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                        static_cast<int>(png.size()), &w, &h, &n, 3);
          EXPECT_NE(pixels, nullptr) << "not a whole PNG";
          EXPECT_EQ(w * h, 320 * 120);
          stbi_image_free(pixels);
          ++whole;
        }
        EXPECT_GE(whole, 1u);
        EXPECT_LE(whole, static_cast<size_t>(kUpdatesFed));
        break;
      }
      case Output::kStandardOutput:
        EXPECT_EQ(received.load(), kUpdatesFed * kFrameBytes) << "not the whole frames drawn";
        break;
    }
  }
}

}  // namespace

namespace {

// What the rename must not replace: a named pipe is written as it is (a
// program reads the frames from it), and a symbolic link keeps pointing at
// its file, which gets the new frames.
TEST(RenderStop, ANameThatIsNoRegularFileIsWrittenThrough) {
  const std::string d = ScratchDirectory("render-through");
  const std::string wav = d + "song.wav";
  WriteFile(wav, MakeWav(kChannels, kRate, FixtureSamples(kChannels, kRate / 2)));  // 10 updates
  const size_t expected = 10 * kFrameBytes;

  const std::string pipePath = d + "frames.pipe";
  unlink(pipePath.c_str());
  ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
  size_t piped = 0;
  std::thread reader([&]() {
    const int fd = open(pipePath.c_str(), O_RDONLY);
    char buffer[65536];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) piped += static_cast<size_t>(n);
    if (fd >= 0) close(fd);
  });
  ProgramResult run = RunZthost({"render", wav, "--raw", pipePath});
  // Should zthost never have opened the pipe, the reader still waits for a writer.
  const int release = open(pipePath.c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  reader.join();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(piped, expected);
  struct stat status;
  ASSERT_EQ(lstat(pipePath.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  const std::string file = d + "real.rgb", link = d + "link.rgb";
  WriteFile(file, "an older file");
  unlink(link.c_str());
  ASSERT_EQ(symlink("real.rgb", link.c_str()), 0);
  run = RunZthost({"render", wav, "--raw", link});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link was replaced";
  EXPECT_EQ(ReadFile(file).size(), expected);
  EXPECT_FALSE(AnyPartial(d));
}

}  // namespace
