/*
 * Drives the plug-in over a stream with no pacing: each update the feeder cuts is drawn on the
 * surface, its pixels are fetched, and the frame goes to the callback before the next update is
 * read. One stopwatch runs through the loop, each lap ending one step and starting the next. The
 * other functions predict the number of updates and build the call log's line for a Draw.
 */
#include "zthost/loop/host_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hosting/call_log.h"
#include "zthost/services/host_error.h"

namespace zthost {

int64_t ExpectedUpdates(const AudioSource& source, int32_t bytesPerUpdate) {
  if (source.TotalFrames() < 0 || bytesPerUpdate <= 0) return -1;
  const int64_t bytes = source.TotalFrames() * source.Channels() * 2;
  // Rounds up so that a partial last update counts: 1000 stereo frames are 4000 bytes, and 1536
  // bytes per update give 5535 / 1536 = 3.
  return (bytes + bytesPerUpdate - 1) / bytesPerUpdate;
}

uint64_t FrameHash(const uint8_t* rgb, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;  // the FNV-1a offset basis and prime
  for (size_t i = 0; i < size; ++i) hash = (hash ^ rgb[i]) * 0x100000001b3ull;
  return hash;
}

std::string DrawLogLine(int32_t byteCount, HRESULT result, int64_t index, const std::vector<uint8_t>* rgb) {
  return rgb != nullptr ? DrawLogLine(byteCount, result, index, rgb->data(), rgb->size())
                        : DrawLogLine(byteCount, result, index, nullptr, 0);
}

std::string DrawLogLine(int32_t byteCount, HRESULT result, int64_t index, const uint8_t* rgb, size_t size) {
  char hash[24] = "-";
  if (rgb != nullptr)
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(FrameHash(rgb, size)));
  char line[96];
  std::snprintf(line, sizeof line, "Draw %d -> %d, frame %lld %s", static_cast<int>(byteCount),
                static_cast<int>(result), static_cast<long long>(index), hash);
  return line;
}

namespace {

using Clock = std::chrono::steady_clock;

// Adds the time since `from` to *sum (when there is one) and restarts it.
void Lap(Clock::time_point& from, double* sum) {
  if (sum == nullptr) return;
  const Clock::time_point now = Clock::now();
  *sum += std::chrono::duration<double>(now - from).count();
  from = now;
}

// The frame's pixels as RGB24: the surface's own where it holds them so,
// else read back into rgb.
const uint8_t* PixelsOf(const FrameSurface& surface, std::vector<uint8_t>& rgb) {
  // The result points into the surface or into rgb, which the next read-back overwrites.
  if (const uint8_t* inPlace = surface.RgbInPlace()) return inPlace;
  rgb.resize(surface.RgbSize());
  surface.ReadRgb(rgb.data());
  return rgb.data();
}

}  // namespace

void RunUpdates(Analyzer& analyzer, FrameSurface& surface, UpdateFeeder& feeder,
                const std::function<void(const Frame&)>& onFrame, LoopTimes* times) {
  std::vector<uint8_t> rgb;
  const int16_t* samples = nullptr;
  int32_t byteCount = 0;
  Clock::time_point lap = times != nullptr ? Clock::now() : Clock::time_point();
  while (feeder.Next(samples, byteCount)) {
    // The final Next, which returns false, is not timed.
    Lap(lap, times != nullptr ? &times->input : nullptr);
    // UpdatesDone already counts this update, so the first index is 0.
    const int64_t index = feeder.UpdatesDone() - 1;
    // A failed result is only logged; the frame is still passed on.
    HRESULT result = analyzer.Draw(surface.Dc(), samples, byteCount);
    Lap(lap, times != nullptr ? &times->draw : nullptr);
    const uint8_t* pixels = PixelsOf(surface, rgb);
    if (hosting::CallLogOn())
      hosting::LogCall(DrawLogLine(byteCount, result, index, pixels, surface.RgbSize()));
    // With the call log on, this lap includes hashing the frame.
    Lap(lap, times != nullptr ? &times->readBack : nullptr);
    onFrame(Frame{index, surface.Width(), surface.Height(), pixels});
    Lap(lap, times != nullptr ? &times->output : nullptr);
  }
}

}  // namespace zthost
