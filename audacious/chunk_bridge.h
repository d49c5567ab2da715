// Audacious's visualizer chunks turned into the plug-in's Draws, apart from
// Audacious so that it can be tested alone. Audacious hands a visualizer
// the newest 512 frames of float audio about every 33 ms of the song and
// skips or repeats what lies between: at 44.1 kHz chunks begin 1455 or 1456
// frames apart (65% of the audio never arrives), at 11025 Hz 440 apart
// (they overlap). No chunk goes on from the one before, so each is drawn on
// its own: the analyzer is asked for the update rate whose update fits in
// one chunk (the fewest updates per second that do), the cut starts again
// at every chunk (the levels carry on), and each chunk becomes one Draw of
// exactly GetBytesPerUpdate bytes at Audacious's own cadence, the last few
// frames that make no whole update dropped. Gathering chunks into the plug-in's own 50 ms updates
// would draw 7 times a second and join pieces of audio 33 ms apart; drawing
// each chunk whole would hand Draw a count it never asked for. A plug-in
// whose update still does not fit a chunk (one that keeps its own rate) is
// fed the chunks gathered, so that it still draws, less often.
//
// Nothing here throws: every fault of the plug-in, its libraries or the
// stream becomes the one line Problem() gives, and goes to the report
// function once, for the player's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosting/pixel_layout.h"

namespace hosting {
class VisualSession;
}

namespace zt_audacious {

// An Audacious float sample in 16 bits, as Draw takes it: times 32768,
// rounded to nearest (halves away from zero) and clamped to -32768..32767,
// NaN as 0. Exact for audio that was 16-bit: k / 32768 gives k back.
int16_t FloatToS16(float sample);

class ChunkBridge {
 public:
  using ReportFunction = std::function<void(const std::string& line)>;

  // Loads the plug-in file (its host libraries from hostLibraries, empty:
  // the plug-in's own folder). A file that does not load leaves the bridge
  // showing the problem and drawing nothing.
  ChunkBridge(const std::string& pluginPath, const std::string& hostLibraries, ReportFunction report);
  ~ChunkBridge();
  ChunkBridge(const ChunkBridge&) = delete;
  ChunkBridge& operator=(const ChunkBridge&) = delete;

  // One chunk: frames frames of channels interleaved samples, of a song at
  // rate Hz (0 when the player cannot tell yet: the chunk is skipped). A new
  // channel count, rate or chunk length configures the analyzer afresh.
  // Returns the Draws made.
  int Chunk(const float* samples, int frames, int channels, int rate);
  // Playback stopped or moved: the next chunk starts a fresh cut with the
  // analyzer's levels at their floor and, until it is drawn, the panel
  // shows no frame.
  void Clear();
  // The panel's size, in pixels.
  void SetSize(int32_t width, int32_t height);

  // Whether a frame of the size last set is drawn and can be read.
  bool HasFrame() const;
  int32_t Width() const { return width; }
  int32_t Height() const { return height; }
  // The frame, row y at out + y * stride; only while HasFrame().
  void ReadFrame(hosting::PixelLayout layout, uint8_t* out, size_t stride) const;

  // The line the panel shows instead of a frame: empty while all is well.
  // It names the plug-in file.
  std::string Problem() const;
  const std::string& PluginPath() const { return pluginPath; }

  // Of the format configured (0 before any): the updates per second asked
  // of the analyzer and the bytes per update it answered.
  int UpdatesPerSecond() const { return updatesPerSecond; }
  int32_t BytesPerUpdate() const;
  // Whether an update fits in one chunk, so that each chunk is drawn alone.
  bool ChunksDrawnAlone() const { return alone; }

 private:
  struct Format {
    int frames = 0, channels = 0, rate = 0;
    bool operator==(const Format& other) const {
      return frames == other.frames && channels == other.channels && rate == other.rate;
    }
  };

  void Configure(const Format& next);
  // A line for the report, and for the panel while kept is not null.
  void Fail(const std::string& message, std::string* kept);
  std::string Named(const std::string& message) const;

  std::string pluginPath;
  ReportFunction report;
  std::unique_ptr<hosting::VisualSession> session;  // null when the plug-in did not load
  std::string loadProblem, formatProblem, sizeProblem;

  int32_t width = 320, height = 120;  // the plug-in's own default until the panel says
  Format format;                      // last asked for, configured or refused
  bool configured = false;
  int updatesPerSecond = 0;
  bool alone = false;
  bool drawn = false;  // a frame of the current size exists
  bool drawFailureReported = false;
  std::vector<int16_t> samples;  // one chunk converted; sized once per format
};

}  // namespace zt_audacious
