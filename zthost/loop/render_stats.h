// render --stats: what a render cost, from zthost's own clocks, so that the
// Windows build (which has no benchmark program) can report its figures too.
#pragma once

#include <cstdint>
#include <string>

#include "zthost/loop/host_loop.h"

namespace zthost {

// User + system CPU seconds of this process so far.
double ProcessCpuSeconds();

struct RenderStats {
  int64_t frames = 0;
  int32_t width = 0, height = 0;
  double cpuSeconds = 0;   // the whole process, start-up included
  double wallSeconds = 0;  // from the start of RunRender
  LoopTimes loop;
  double frozenDrawSeconds = -1;  // per frozen Draw (the paint alone); < 0: not measured
};

// The report, several lines: frames, CPU and wall time, and microseconds per
// frame for input, Draw (split into accumulation and paint when the frozen
// Draw was measured), read-back and output.
std::string FormatRenderStats(const RenderStats& stats);

}  // namespace zthost
