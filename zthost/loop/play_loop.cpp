// "zthost play": the host loop paced by the update period, drawn live in the
// terminal with half blocks, the frame fitted to the terminal and following
// its resizes. Keys f, r and u freeze, reset-and-freeze and unfreeze the
// analyzer; q quits.
#include <chrono>
#include <csignal>
#include <cstdio>

#include "qvgu3260/frame_surface.h"
#include "zthost/commands.h"
#include "zthost/host_error.h"
#include "zthost/interrupt.h"
#include "zthost/loop/host_loop.h"
#include "zthost/output/half_block_painter.h"
#include "zthost/output/terminal.h"

namespace zthost {
namespace {

using Clock = std::chrono::steady_clock;

// One row for the status line below the frame, if the terminal has rows to
// spare; two pixel rows per text row.
void FrameSizeFor(const Terminal& terminal, int32_t& width, int32_t& height, int& statusRow) {
  int columns = 0, rows = 0;
  terminal.Size(columns, rows);
  statusRow = rows >= 2 ? rows : 0;
  width = columns;
  height = 2 * (rows >= 2 ? rows - 1 : rows);
}

std::string StatusLine(const std::string& name, const char* state, double seconds, int columns) {
  char text[256];
  std::snprintf(text, sizeof text, " %s  %-14s %6.1f s   f freeze  r reset  u unfreeze  q quit", name.c_str(),
                state, seconds);
  std::string line = text;
  if (line.size() > static_cast<size_t>(columns)) line.resize(static_cast<size_t>(columns));
  return line;
}

// Plays until the input ends, q, or a stop signal; everything it holds is
// given back when it returns.
void PlayLoop(const PlayOptions& options) {
  std::unique_ptr<AudioSource> input = OpenAudioInput(options.input);
  std::unique_ptr<PluginLibrary> library = LoadPlugin(options.plugin);
  Analyzer analyzer(*library);
  const std::string name = analyzer.DisplayName();

  Terminal terminal;
  AnalyzerSettings settings = options.analyzer;
  int statusRow = 0;
  FrameSizeFor(terminal, settings.width, settings.height, statusRow);
  analyzer.Configure(input->Channels(), input->SampleRate(), 16, settings);
  const int32_t periodMs = analyzer.UpdatePeriodMs();
  UpdateFeeder feeder(*input, analyzer.BytesPerUpdate());
  const auto period = std::chrono::milliseconds(periodMs > 0 ? periodMs : 1);

  FrameSurface surface;
  if (!surface.Create(settings.width, settings.height))
    throw HostError("cannot make a drawing surface of " + std::to_string(settings.width) + "x" +
                    std::to_string(settings.height));
  HalfBlockPainter painter;
  std::vector<uint8_t> rgb;
  const char* state = "running";
  bool quit = false;
  Clock::time_point next = Clock::now();
  const double secondsPerFrame = periodMs / 1000.0;

  while (!quit && PendingStopSignal() == 0) {
    if (terminal.TakeResize()) {
      int32_t width = 0, height = 0;
      FrameSizeFor(terminal, width, height, statusRow);
      if (width != surface.Width() || height != surface.Height()) {
        analyzer.SetSize(width, height);
        if (!surface.Create(width, height)) throw HostError("cannot make a drawing surface");
      }
      terminal.Write("\033[2J");
      painter.Invalidate();
    }
    if (terminal.TakeContinued()) painter.Invalidate();

    const int16_t* samples = nullptr;
    int32_t byteCount = 0;
    if (!feeder.Next(samples, byteCount)) break;
    const int64_t index = feeder.UpdatesDone() - 1;
    DrawUpdate(analyzer, surface, samples, byteCount, index, rgb);
    std::string screen = painter.Paint(rgb, surface.Width(), surface.Height());
    if (statusRow > 0) {
      screen += "\033[" + std::to_string(statusRow) + ";1H\033[7m" +
                StatusLine(name, state, static_cast<double>(index) * secondsPerFrame, surface.Width()) +
                "\033[0m\033[K";
    }
    terminal.Write(screen);

    // Wait for the next update, answering keys meanwhile. A late frame moves
    // the schedule rather than bringing a burst of frames to catch up.
    next += period;
    if (Clock::now() > next + period) next = Clock::now();
    while (!quit && PendingStopSignal() == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      if (left <= 0) break;
      switch (terminal.WaitForKey(static_cast<int>(left))) {
        case 'f':
        case 'F':
          analyzer.Freeze22();
          state = "frozen";
          break;
        case 'r':
        case 'R':
          analyzer.ResetAndFreeze();
          state = "reset, frozen";
          break;
        case 'u':
        case 'U':
          analyzer.Unfreeze();
          state = "running";
          break;
        case 'q':
        case 'Q':
          quit = true;
          break;
        default:
          break;
      }
    }
  }
}

}  // namespace

int RunPlay(const PlayOptions& options) {
  PlayLoop(options);
  if (const int stopSignal = PendingStopSignal()) {
    // The terminal, the analyzer and the plug-in are back in order; now the
    // signal ends the program as it would have, so that the caller sees it.
    std::signal(stopSignal, SIG_DFL);
    std::raise(stopSignal);
  }
  return 0;
}

}  // namespace zthost
