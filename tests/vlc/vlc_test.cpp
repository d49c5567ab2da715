// The VLC module in VLC itself, driven through libvlc in this process (the
// vlc program refuses to run as root; libvlc does not), with no display and
// no sound device: audio to VLC's dummy output, pictures to its raw-video
// file output, written to a FIFO that a thread here reads, so that the
// frames of several songs in one run all arrive (the output reopens its
// file for each song). Every frame must be the one zthost render --raw
// draws from the same file. VLC plays in real time and drops the pictures
// still waiting when a song ends, so each clip ends in silence whose frames
// need not arrive; the frames of the sound itself must.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/zthost/test_support.h"

namespace {

using namespace zthost_test;

constexpr auto kGuard = std::chrono::seconds(120);  // only a hang reaches it
constexpr int kUpdatesPerSecond = 20;               // the plug-in's own rate
// Distinct red and blue in every zone, so that a swapped byte order shows.
const char* const kColors = "#FF2000,#C0FF10,#2040FF";

// The frames of one song as VLC's raw-video output wrote them.
struct Song {
  int width = 0, height = 0;
  std::vector<std::string> frames;
};

// A FIFO for VLC's raw-video output, read into memory by a thread as VLC
// writes it. A write end of its own keeps it open between songs.
class FrameFifo {
 public:
  explicit FrameFifo(const std::string& path) : path(path) {
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) return;
    readEnd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    writeEnd = open(path.c_str(), O_WRONLY);
    fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
    reader = std::thread([this] { Read(); });
  }
  ~FrameFifo() { Close(); }
  bool Ready() const { return readEnd >= 0 && writeEnd >= 0; }

  // Waits until count whole frames have come, or the guard passes.
  bool WaitForFrames(size_t count) {
    std::unique_lock<std::mutex> held(lock);
    return arrived.wait_for(held, kGuard, [&] { return FramesIn(data) >= count; });
  }

  // Once VLC has closed its end: everything written, split into songs.
  std::vector<Song> Close() {
    if (writeEnd >= 0) close(writeEnd);
    writeEnd = -1;
    if (reader.joinable()) reader.join();
    if (readEnd >= 0) close(readEnd);
    readEnd = -1;
    unlink(path.c_str());
    return Parse(data);
  }

 private:
  void Read() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(readEnd, buffer, sizeof buffer);
      if (n <= 0) return;
      std::lock_guard<std::mutex> held(lock);
      data.append(buffer, static_cast<size_t>(n));
      arrived.notify_all();
    }
  }

  static size_t FramesIn(const std::string& text) {
    size_t frames = 0;
    for (const Song& song : Parse(text)) frames += song.frames.size();
    return frames;
  }

  // Each song opens with "RV24 W320 H120 F20:1 Ip A1:1\n"; each frame is
  // "FRAME\n" and width x height RGB24 pixels. A frame not yet whole is left.
  static std::vector<Song> Parse(const std::string& text) {
    std::vector<Song> songs;
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      const std::string line = text.substr(at, end - at);
      if (line.compare(0, 5, "RV24 ") == 0) {
        Song song;
        sscanf(line.c_str(), "RV24 W%d H%d", &song.width, &song.height);
        songs.push_back(song);
        at = end + 1;
      } else if (line == "FRAME" && !songs.empty()) {
        const size_t size = static_cast<size_t>(songs.back().width) * songs.back().height * 3;
        if (end + 1 + size > text.size()) break;
        songs.back().frames.push_back(text.substr(end + 1, size));
        at = end + 1 + size;
      } else {
        ADD_FAILURE() << "not a raw-video stream at byte " << at << ": '" << line.substr(0, 40) << "'";
        break;
      }
    }
    return songs;
  }

  std::string path;
  int readEnd = -1, writeEnd = -1;
  std::thread reader;
  std::mutex lock;
  std::condition_variable arrived;
  std::string data;  // under lock
};

struct LogLine {
  int level;
  std::string module, text;
};

// One libvlc instance and player, its log kept.
class Player {
 public:
  explicit Player(const std::vector<std::string>& extraArgs) {
    // No display, no sound device, every picture written however late,
    // nothing resampled; no text renderer, whose font library leaves its
    // caches to the end of the process.
    std::vector<std::string> args = {
        "--no-media-library", "--aout=adummy",         "--audio-visual=ztgraph", "--vout=yuv",
        "--yuv-chroma=RV24",  "--no-video-title-show", "--no-drop-late-frames",  "--no-audio-time-stretch",
        "--no-osd",           "--text-renderer=none"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    instance = libvlc_new(static_cast<int>(argv.size()), argv.data());
    if (instance == nullptr) return;
    libvlc_log_set(instance, &Player::Log, this);
    player = libvlc_media_player_new(instance);
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, &Player::Ended, this);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, &Player::Ended, this);
  }
  ~Player() { Release(); }
  bool Ready() const { return player != nullptr; }

  void Start(const std::string& path) {
    libvlc_media_t* media = libvlc_media_new_path(instance, path.c_str());
    libvlc_media_player_set_media(player, media);
    libvlc_media_release(media);
    {
      std::lock_guard<std::mutex> held(lock);
      ended = false;
    }
    libvlc_media_player_play(player);
  }
  // Until the song has ended, or the guard has passed.
  bool WaitForEnd() {
    std::unique_lock<std::mutex> held(lock);
    return changed.wait_for(held, kGuard, [this] { return ended; });
  }
  bool Play(const std::string& path) {
    Start(path);
    return WaitForEnd();
  }
  bool WaitForState(libvlc_state_t state) {
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (libvlc_media_player_get_state(player) != state)
      if (std::chrono::steady_clock::now() > until)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  }
  void SeekTo(int64_t ms) { libvlc_media_player_set_time(player, ms); }
  void SetPause(bool pause) { libvlc_media_player_set_pause(player, pause ? 1 : 0); }

  // Closes VLC's outputs, the raw-video file among them.
  void Release() {
    if (player != nullptr) {
      libvlc_media_player_stop(player);
      libvlc_media_player_release(player);
    }
    player = nullptr;
    if (instance != nullptr) {
      libvlc_log_unset(instance);
      libvlc_release(instance);
    }
    instance = nullptr;
  }

  std::vector<LogLine> Lines(int level, const std::string& module) {
    std::lock_guard<std::mutex> held(lock);
    std::vector<LogLine> matching;
    for (const LogLine& line : log)
      if (line.level == level && line.module == module) matching.push_back(line);
    return matching;
  }

 private:
  static void Log(void* data, int level, const libvlc_log_t* context, const char* format, va_list args) {
    auto* self = static_cast<Player*>(data);
    const char* module = nullptr;
    const char* file = nullptr;
    unsigned line = 0;
    libvlc_log_get_context(context, &module, &file, &line);
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> held(self->lock);
    self->log.push_back(LogLine{level, module != nullptr ? module : "", text});
  }
  static void Ended(const libvlc_event_t*, void* data) {
    auto* self = static_cast<Player*>(data);
    std::lock_guard<std::mutex> held(self->lock);
    self->ended = true;
    self->changed.notify_all();
  }

  libvlc_instance_t* instance = nullptr;
  libvlc_media_player_t* player = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;        // under lock
  std::vector<LogLine> log;  // under lock
};

// A clip of the fixture signal followed by silence.
struct Clip {
  const char* name;
  int channels, sampleRate;
  int width, height;
  double soundSeconds;
};

std::string WriteClip(const std::string& directory, const Clip& clip, double silenceSeconds) {
  const int soundFrames = static_cast<int>(clip.soundSeconds * clip.sampleRate);
  std::vector<int16_t> samples = FixtureSamples(clip.channels, soundFrames);
  samples.resize(samples.size() + static_cast<size_t>(silenceSeconds * clip.sampleRate) * clip.channels, 0);
  const std::string path = directory + clip.name + ".wav";
  WriteFile(path, MakeWav(clip.channels, clip.sampleRate, samples));
  return path;
}

// zthost's frames of the same file, at the same size, in the same colours.
std::vector<std::string> ZthostFrames(const std::string& wav, int width, int height) {
  const std::string raw = wav + ".rgb";
  const ProgramResult result =
      RunZthost({"render", wav, "--colors", kColors, "--size",
                 std::to_string(width) + "x" + std::to_string(height), "--raw", raw});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string data = ReadFile(raw);
  const size_t size = static_cast<size_t>(width) * height * 3;
  std::vector<std::string> frames;
  for (size_t at = 0; at + size <= data.size(); at += size) frames.push_back(data.substr(at, size));
  return frames;
}

// VLC's video output shows a picture again when no new one is due (while
// paused, or when a picture comes late), and its raw-video output writes
// every showing: a run of one picture counts as one. So do zthost's.
std::vector<std::string> Distinct(const std::vector<std::string>& frames) {
  std::vector<std::string> distinct;
  for (const std::string& frame : frames)
    if (distinct.empty() || frame != distinct.back()) distinct.push_back(frame);
  return distinct;
}

// Where frames, from begin on, first part from zthost's from frame 0 on;
// frames.size() when they do not.
size_t FirstDifference(const std::vector<std::string>& frames, size_t begin,
                       const std::vector<std::string>& zthost) {
  for (size_t i = begin; i < frames.size(); ++i)
    if (i - begin >= zthost.size() || frames[i] != zthost[i - begin]) return i;
  return frames.size();
}

std::string ModuleFolder() { return ProgramDirectory() + "../vlc-plugins"; }

class VlcModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module, found in its build-tree folder, finds the plug-in in bin/
    // by itself.
    setenv("VLC_PLUGIN_PATH", ModuleFolder().c_str(), 1);
    unsetenv("ZTGRAPH_PLUGIN");
    directory = ScratchDirectory("vlc");
  }
  std::string directory;
};

// Describes where a song's frames part from zthost's, or "" when they are
// zthost's from the first on, in order, at least up to the end of the
// sound (soundUpdates of zthost's frames).
std::string CompareSong(const Song& song, const std::vector<std::string>& zthost, size_t soundUpdates) {
  const std::vector<std::string> frames = Distinct(song.frames);
  const std::vector<std::string> expected = Distinct(zthost);
  const size_t differs = FirstDifference(frames, 0, expected);
  if (differs < frames.size())
    return "picture " + std::to_string(differs) + " of " + std::to_string(frames.size()) +
           " differs from zthost's (of " + std::to_string(expected.size()) + ")";
  const size_t least = Distinct(std::vector<std::string>(
                                    zthost.begin(), zthost.begin() + std::min(soundUpdates, zthost.size())))
                           .size();
  if (frames.size() < least)
    return std::to_string(frames.size()) + " pictures came, the sound alone has " + std::to_string(least);
  return "";
}

size_t SoundUpdates(const Clip& clip) { return static_cast<size_t>(clip.soundSeconds * kUpdatesPerSecond); }

// The table of formats as songs of one playlist: each song's frames are
// zthost's, from the first, in order, at least as many as its sound has
// updates; the module follows the player from one format to the next.
TEST_F(VlcModule, FramesAreZthostsForEachSongOfAPlaylist) {
  static const Clip clips[] = {
      {"stereo-44100", 2, 44100, 320, 120, 2.0},
      {"stereo-11025", 2, 11025, 320, 120, 2.0},  // updates end inside a frame
      {"mono-22050", 1, 22050, 320, 120, 2.0},
  };
  const std::string fifoPath = directory + "playlist.fifo";
  FrameFifo fifo(fifoPath);
  ASSERT_TRUE(fifo.Ready());
  std::vector<std::string> wavs;
  for (const Clip& clip : clips) wavs.push_back(WriteClip(directory, clip, 2.5));
  {
    Player player({"--yuv-file=" + fifoPath, "--ztgraph-colors=" + std::string(kColors)});
    ASSERT_TRUE(player.Ready());
    for (const std::string& wav : wavs) ASSERT_TRUE(player.Play(wav)) << wav << " did not end";
    EXPECT_TRUE(player.Lines(LIBVLC_ERROR, "ztgraph").empty());
  }
  const std::vector<Song> songs = fifo.Close();
  ASSERT_EQ(songs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(clips[i].name);
    EXPECT_EQ(songs[i].width, clips[i].width);
    EXPECT_EQ(songs[i].height, clips[i].height);
    EXPECT_EQ(
        CompareSong(songs[i], ZthostFrames(wavs[i], clips[i].width, clips[i].height), SoundUpdates(clips[i])),
        "");
  }
}

// Plays wav, a clip at the clip's size, in a player of its own, and once
// the first framesBefore frames have come does midway to it; waits for the
// end. The one song's frames, or none after a failure.
std::vector<std::string> PlayWithAction(const std::string& directory, const Clip& clip,
                                        const std::string& wav, size_t framesBefore,
                                        const std::function<void(Player&)>& midway) {
  const std::string fifoPath = directory + clip.name + ".fifo";
  FrameFifo fifo(fifoPath);
  if (!fifo.Ready()) {
    ADD_FAILURE() << "no FIFO " << fifoPath;
    return {};
  }
  {
    Player player({"--yuv-file=" + fifoPath, "--ztgraph-colors=" + std::string(kColors),
                   "--ztgraph-width=" + std::to_string(clip.width),
                   "--ztgraph-height=" + std::to_string(clip.height)});
    if (!player.Ready()) {
      ADD_FAILURE() << "libvlc did not start";
      return {};
    }
    player.Start(wav);
    if (!fifo.WaitForFrames(framesBefore)) {
      ADD_FAILURE() << framesBefore << " frames did not come";
      return {};
    }
    midway(player);
    EXPECT_TRUE(player.WaitForEnd()) << "the song did not end";
  }
  const std::vector<Song> songs = fifo.Close();
  EXPECT_EQ(songs.size(), 1u);
  return songs.size() == 1 ? songs[0].frames : std::vector<std::string>();
}

// A seek back to the start mid-song: the frames until then are zthost's
// from the first, and so are the frames after it, from the first again; no
// frame mixes audio from both sides of the seek. At an odd size, whose
// pictures VLC pads.
TEST_F(VlcModule, ASeekStartsAFreshCutAtTheNewPosition) {
  const Clip clip = {"seek-mono-44100", 1, 44100, 333, 97, 3.0};
  const std::string wav = WriteClip(directory, clip, 2.5);
  const std::vector<std::string> frames =
      Distinct(PlayWithAction(directory, clip, wav, 15, [](Player& player) { player.SeekTo(0); }));
  const std::vector<std::string> zthost = ZthostFrames(wav, clip.width, clip.height);
  const std::vector<std::string> expected = Distinct(zthost);
  // The first run is zthost's from frame 0 on until the seek; the frames
  // after it are zthost's from frame 0 again.
  const size_t firstRunEnd = FirstDifference(frames, 0, expected);
  ASSERT_GE(firstRunEnd, 15u);
  ASSERT_LT(firstRunEnd, frames.size()) << "no picture after the seek";
  const size_t secondRunEnd = FirstDifference(frames, firstRunEnd, expected);
  EXPECT_EQ(secondRunEnd, frames.size()) << "picture " << secondRunEnd << " of " << frames.size()
                                         << " is not zthost's; the seek came after picture " << firstRunEnd;
  const std::vector<std::string> sound(zthost.begin(), zthost.begin() + SoundUpdates(clip));
  EXPECT_GE(frames.size() - firstRunEnd, Distinct(sound).size());
}

// A pause mid-song and play again: the pictures go on where they were, no
// frame lost, and the song plays to its end.
TEST_F(VlcModule, APauseLosesNoFrame) {
  const Clip clip = {"pause-stereo-44100", 2, 44100, 320, 120, 3.0};
  const std::string wav = WriteClip(directory, clip, 2.5);
  Song song;
  song.frames = PlayWithAction(directory, clip, wav, 15, [](Player& player) {
    player.SetPause(true);
    ASSERT_TRUE(player.WaitForState(libvlc_Paused));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // held a while, as a listener does
    player.SetPause(false);
  });
  EXPECT_EQ(CompareSong(song, ZthostFrames(wav, clip.width, clip.height), SoundUpdates(clip)), "");
}

// A plug-in the module cannot use, or a setting it cannot take: one error
// from the module naming the file or the setting, the module refuses to
// open, and VLC plays the song to its end without a visualization.
TEST_F(VlcModule, ABadPluginOrSettingIsOneErrorAndTheSongPlaysOn) {
  const Clip clip = {"bad", 2, 44100, 320, 120, 1.0};
  const std::string wav = WriteClip(directory, clip, 0.0);
  const std::string notALibrary = directory + "not-a-plugin.so";
  WriteFile(notALibrary, "this is no shared object\n");
  const std::string missing = directory + "missing/ztgraph.so";
  const std::string failing = ProgramDirectory() + "zthost_test_failing_plugin.so";
  static const struct {
    const char* name;
    std::string option;
    std::string named;  // what the error must name
  } cases[] = {
      {"missing file", "--ztgraph-plugin=" + missing, missing},
      {"not a library", "--ztgraph-plugin=" + notALibrary, notALibrary},
      {"no analyzer", "--ztgraph-plugin=" + failing, failing},
      {"colours", "--ztgraph-colors=red,green,blue", "ztgraph-colors"},
      {"rate", "--ztgraph-rate=fast", "ztgraph-rate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifoPath = directory + "bad.fifo";
    FrameFifo fifo(fifoPath);
    ASSERT_TRUE(fifo.Ready());
    std::vector<LogLine> errors;
    {
      Player player({"--yuv-file=" + fifoPath, c.option});
      ASSERT_TRUE(player.Ready());
      EXPECT_TRUE(player.Play(wav)) << "the song did not play to its end";
      errors = player.Lines(LIBVLC_ERROR, "ztgraph");
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find(c.named), std::string::npos) << errors[0].text;
    EXPECT_TRUE(fifo.Close().empty()) << "a video output was opened";
  }
}

}  // namespace
