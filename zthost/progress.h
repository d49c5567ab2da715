// The render progress bar: redrawn in place on standard error, and only when
// standard error is a terminal, so that logs and pipes stay clean.
#pragma once

#include <cstdint>

namespace zthost {

class ProgressBar {
 public:
  // total: the number of frames to come, or -1 when unknown.
  explicit ProgressBar(int64_t total);
  ~ProgressBar();  // clears the line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(int64_t done);

 private:
  bool enabled;
  int64_t total;
  int lastShown = -1;  // percent, or frames / 10 without a total
};

}  // namespace zthost
