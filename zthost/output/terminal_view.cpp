// The terminal as play's view (native): Draw paints a pixel surface, which
// is read back and drawn with half blocks, two pixels a cell, with a status
// line below when the terminal has a row to spare. Keys come raw from the
// terminal; a resize (SIGWINCH) is a kResize for the loop.
#include <chrono>
#include <cstdio>

#include "qvgu3260/frame_surface.h"
#include "zthost/output/half_block_painter.h"
#include "zthost/output/terminal.h"
#include "zthost/output/view.h"
#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

std::string StatusLine(const PlayStatus& status, int columns) {
  char text[512];
  // What changes first, so that a narrow terminal still shows it.
  std::snprintf(
      text, sizeof text, " %s  %-13s %6.1f s   %s   %s   f freeze  r reset  u unfreeze  space pause  q quit",
      status.title.c_str(), status.state, status.seconds, status.input.c_str(), status.sound.c_str());
  std::string line = text;
  if (line.size() > static_cast<size_t>(columns)) line.resize(static_cast<size_t>(columns));
  return line;
}

class TerminalView final : public View {
 public:
  void FrameSize(int32_t& width, int32_t& height) override {
    int columns = 0, rows = 0;
    terminal.Size(columns, rows);
    // One row for the status line if the terminal has rows to spare; two
    // pixel rows per text row.
    statusRow = rows >= 2 ? rows : 0;
    width = columns;
    height = 2 * (rows >= 2 ? rows - 1 : rows);
  }

  bool Resize(int32_t width, int32_t height) override {
    fresh = false;
    return surface.Create(width, height);
  }

  HDC DrawingTarget() override {
    fresh = false;
    return surface.Dc();
  }

  const std::vector<uint8_t>* ReadBack() override {
    rgb.resize(surface.RgbSize());
    surface.ReadRgb(rgb.data());
    fresh = true;
    return &rgb;
  }

  void Present(const PlayStatus& status) override {
    if (!fresh) ReadBack();
    std::string screen = painter.Paint(rgb, surface.Width(), surface.Height());
    if (statusRow > 0) {
      screen += "\033[" + std::to_string(statusRow) + ";1H\033[7m" + StatusLine(status, surface.Width()) +
                "\033[0m\033[K";
    }
    terminal.Write(screen);
    shown = status;
    anyShown = true;
  }

  ViewCommand Wait(int timeoutMs) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (terminal.TakeResize()) return Resized();
      if (terminal.TakeContinued()) {
        // The screen was the shell's meanwhile: draw it whole again.
        painter.Invalidate();
        if (anyShown) Present(shown);
      }
      if (PendingStopSignal() != 0) return ViewCommand::kNone;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      switch (terminal.WaitForKey(static_cast<int>(left.count()))) {
        case 'f':
        case 'F':
          return ViewCommand::kFreeze;
        case 'r':
        case 'R':
          return ViewCommand::kResetAndFreeze;
        case 'u':
        case 'U':
          return ViewCommand::kUnfreeze;
        case ' ':
          return ViewCommand::kTogglePause;
        case 'q':
        case 'Q':
          return ViewCommand::kQuit;
        default:
          // Time up, a signal (a resize) or another key: look again while
          // time is left.
          if (std::chrono::steady_clock::now() < deadline) break;
          return terminal.TakeResize() ? Resized() : ViewCommand::kNone;
      }
    }
  }

 private:
  // The old picture may stand garbled or in the wrong place: clear it, and
  // have the next frame drawn whole.
  ViewCommand Resized() {
    terminal.Write("\033[2J");
    painter.Invalidate();
    return ViewCommand::kResize;
  }

  Terminal terminal;
  FrameSurface surface;
  HalfBlockPainter painter;
  std::vector<uint8_t> rgb;
  bool fresh = false;  // rgb holds what the surface holds
  int statusRow = 0;   // 1-based; 0: no status line
  PlayStatus shown;
  bool anyShown = false;
};

}  // namespace

std::unique_ptr<View> OpenView(const ViewRequest&) { return std::make_unique<TerminalView>(); }

}  // namespace zthost
