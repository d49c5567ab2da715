// Where play shows the picture, and where the user's keys and resizes come
// from. Implementations: the terminal (native, terminal_view.cpp: Draw paints
// a pixel surface that is read back and drawn with half blocks) and a window
// (Windows, window_view.cpp: Draw paints the window's memory DC through
// qvgu3260 over GDI, WM_PAINT repaints from it, keys and WM_SIZE come from
// its message loop).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace zthost {

// What the user asked for; the loop acts on each.
enum class ViewCommand {
  kNone,            // the wait ended without one
  kFreeze,          // f
  kResetAndFreeze,  // r
  kUnfreeze,        // u
  kTogglePause,     // space: sound and picture together
  kQuit,            // q, or the window closed
  kResize,          // FrameSize has changed
};

// The status line's fields; each view lays them out its own way.
struct PlayStatus {
  std::string title;              // the analyzer's display name
  std::string input;              // the file, "standard input", "capture of SOURCE"
  std::string sound;              // the sound output's description
  const char* state = "running";  // "frozen", "paused", ...
  double seconds = 0;             // stream time of the frame shown
};

class View {
 public:
  virtual ~View() = default;

  // The frame size the view has room for now: the terminal's cells, the
  // window's client area.
  virtual void FrameSize(int32_t& width, int32_t& height) = 0;
  // Makes the drawing target width x height and black; false when it cannot.
  virtual bool Resize(int32_t width, int32_t height) = 0;
  // The device context Draw paints on; valid until the next Resize.
  virtual HDC DrawingTarget() = 0;
  // The frame last drawn, read back as RGB24 rows, top first (for the call
  // log's frame hash); null when the view does not read its target back.
  virtual const std::vector<uint8_t>* ReadBack() = 0;
  // Shows the frame drawn on the target with the status.
  virtual void Present(const PlayStatus& status) = 0;
  // Waits up to timeoutMs for the user, doing the view's own work meanwhile
  // (window messages, repaints, a terminal continued after a stop); the first
  // command, or kNone when the time is up.
  virtual ViewCommand Wait(int timeoutMs) = 0;
  // False while nothing of the picture can be seen (a minimised window, a
  // visual the user has hidden): the loop then draws nothing.
  virtual bool Showing() { return true; }

  // One round of the loop: acts on the command (kNone: none), then does
  // what is due (sound, drawing); false once play is over. It must not throw.
  using Round = std::function<bool(ViewCommand)>;
  // While the system holds the view's thread in a loop of its own (a
  // window being moved or sized, its menu held open), Wait does not return.
  // A view where that happens runs round from inside such a loop about every
  // intervalMs, with each command given meanwhile, and ends the system's
  // loop once round returns false. The terminal's Wait always returns.
  virtual void KeepPlaying(Round, int /*intervalMs*/) {}
};

// What a view shows besides the picture, and the size it opens with where
// it chooses its own (a window; a terminal has the size it has).
struct ViewRequest {
  std::string title;     // the analyzer's display name
  std::string menuText;  // the analyzer's menu text, with its '&' accelerator
  int32_t width = 320, height = 120;
};

// The build's view; a HostError when there is none or it cannot open.
std::unique_ptr<View> OpenView(const ViewRequest& request);

}  // namespace zthost
