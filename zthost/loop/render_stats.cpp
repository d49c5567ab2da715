/*
 * Measures the CPU time this process has used and formats a finished render's totals as text. The
 * two functions share no state: the formatter works only from the RenderStats it is handed,
 * turning total seconds into microseconds per frame and adding the Draw split only when a frozen
 * Draw was measured.
 */
#include "zthost/loop/render_stats.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace zthost {

double ProcessCpuSeconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  // A failed query yields 0 seconds instead of an error, so a missing clock never stops a render.
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto seconds = [](const FILETIME& t) {  // 100 ns units
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(user) + seconds(kernel);
#else
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  const auto seconds = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

std::string FormatRenderStats(const RenderStats& s) {
  const double frames = s.frames > 0 ? static_cast<double>(s.frames) : 1;
  // For example, 2 s over 1000 frames is 2000 us; with no frames the divisor is 1.
  const auto us = [frames](double seconds) { return seconds / frames * 1e6; };
  char text[1024];
  int n = std::snprintf(text, sizeof text,
                        "render stats: %lld frames of %dx%d\n"
                        "  CPU time   %.3f s (user + system, the whole process), %.1f us per frame\n"
                        "  wall time  %.3f s\n"
                        "  per frame, us (steady clock): input %.2f, Draw %.2f",
                        static_cast<long long>(s.frames), static_cast<int>(s.width), static_cast<int>(s.height),
                        s.cpuSeconds, us(s.cpuSeconds), s.wallSeconds, us(s.loop.input), us(s.loop.draw));
  // snprintf returns the length it wanted, so an n past the buffer would make the remaining size
  // wrap round.
  if (s.frozenDrawSeconds >= 0 && n > 0 && n < static_cast<int>(sizeof text)) {
    const double paint = s.frozenDrawSeconds * 1e6;
    // Clamped at 0, since a frozen Draw can measure slower than the average one.
    const double accumulation = us(s.loop.draw) > paint ? us(s.loop.draw) - paint : 0;
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                       " (accumulation ~%.2f, paint ~%.2f: a frozen Draw)", accumulation, paint);
  }
  if (n > 0 && n < static_cast<int>(sizeof text))
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ", read-back %.2f, output %.2f\n",
                  us(s.loop.readBack), us(s.loop.output));
  return text;
}

}  // namespace zthost
