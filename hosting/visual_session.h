// One plug-in and one analyzer as a player's adapter drives them: loaded from
// a file with the folder of its host libraries, configured from the stream's
// format, fed bytes as the player hands them over, each update drawn and the
// frame read back in the layout the player's video wants. Built on the same
// loader, bounds, cut and read-out as zthost.
//
// This header names no platform type, so that an adapter can include it
// beside its framework's headers. Every call but the destructor may throw a
// HostError (hosting/host_error.h) with the line to show the user; an
// adapter catches it (and any std::exception) before its framework's C
// callbacks. The session is used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hosting/analyzer_settings.h"
#include "hosting/pixel_layout.h"

namespace hosting {

// What the frame callback learns of the update just drawn.
struct DrawnUpdate {
  int64_t index;      // from 0 at Configure or Restart
  int64_t endByte;    // the stream's bytes up to this update's end, from the same start
  int32_t byteCount;  // handed to Draw
  bool drawFailed;    // Draw answered other than S_OK (the frame is what it left)
};

class VisualSession {
 public:
  using FrameFunction = std::function<void(const DrawnUpdate&)>;

  // Each side of the frame at most this many pixels.
  static constexpr int32_t kMaxSide = 65535;

  // Loads the plug-in file and makes one analyzer. hostLibraries is the
  // folder of the host's libraries handed to the plug-in; empty, the
  // plug-in's own folder.
  explicit VisualSession(const std::string& pluginPath, const std::string& hostLibraries = std::string());
  ~VisualSession();
  VisualSession(const VisualSession&) = delete;
  VisualSession& operator=(const VisualSession&) = delete;

  // Tells the analyzer the stream's format (16-bit samples) and the
  // settings, holds its answers to the host's bounds, makes the frame and
  // starts a fresh cut. Again at any time for a new format.
  void Configure(int channels, int sampleRate, const AnalyzerSettings& settings);
  bool Configured() const;
  // A new frame size; the picture starts black.
  void SetSize(int32_t width, int32_t height);
  void SetColors(const uint32_t colors[3]);

  // Of the format configured.
  int32_t BytesPerUpdate() const;
  int32_t UpdatePeriodMs() const;
  int32_t Width() const;
  int32_t Height() const;

  // Cuts the bytes into updates (an update may span many pushes, a push
  // many updates) and draws each; onFrame is called after every Draw, when
  // the frame can be read.
  void Push(const void* bytes, size_t size, const FrameFunction& onFrame);
  // Draws what remains as one shorter update; false when nothing remained.
  bool Finish(const FrameFunction& onFrame);
  // Forgets what is kept of an update and the levels the analyzer has
  // built up, as after a seek: the frames from there on are those a new
  // session draws from the new position.
  void Restart();
  // Forgets what is kept of an update and nothing else: the levels stay.
  // For a stream with gaps, as a player hands over pieces of one and skips
  // what lies between: the next byte starts an update.
  void DropPendingUpdate();

  // The frame as last drawn, row y at out + y * stride.
  void ReadFrame(PixelLayout layout, uint8_t* out, size_t stride) const;

  int64_t Draws() const;
  // "" when every Draw succeeded, else the one line that says how many did not.
  std::string FailedDrawsText() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace hosting
