/*
 * Redraws one line on stderr by starting each write with a carriage return and ending without a
 * newline. lastShown carries the last drawn step between calls, so Update skips repeats and the
 * destructor clears only a line that was drawn.
 */
#include "zthost/progress.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#define ZTHOST_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define ZTHOST_ISATTY(fd) isatty(fd)
#endif

namespace zthost {

ProgressBar::ProgressBar(int64_t frames) : enabled(ZTHOST_ISATTY(2) != 0), total(frames) {}

ProgressBar::~ProgressBar() {
  if (enabled && lastShown >= 0) std::fputs("\r\033[K", stderr);
}

void ProgressBar::Update(int64_t done) {
  if (!enabled) return;
  constexpr int kWidth = 40;  // characters of the bar
  if (total > 0) {
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == lastShown) return;
    lastShown = percent;
    // With done 100 of 300, percent is 33 and filled is 13, so resize adds 27 dots.
    const int filled = static_cast<int>(done * kWidth / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\rrendering [%s] %3d%%  %lld/%lld frames", bar.c_str(), percent,
                 static_cast<long long>(done), static_cast<long long>(total));
  } else {
    if (done / 10 == lastShown) return;
    lastShown = static_cast<int>(done / 10);
    std::fprintf(stderr, "\rrendering  %lld frames", static_cast<long long>(done));
  }
  std::fflush(stderr);
}

}  // namespace zthost
