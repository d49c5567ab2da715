/*
 * Cuts a stream of 16-bit samples into updates of a fixed size and drives the plug-in's drawing
 * with them. RunUpdates pulls each update from UpdateFeeder::Next, has DrawUpdate draw it and read
 * the surface back, then passes the frame to onFrame. One rgb buffer serves the whole run, so a
 * callback that wants to keep a frame must copy it.
 */
#include "zthost/loop/host_loop.h"

#include <algorithm>
#include <cstdio>

#include "zthost/host_error.h"
#include "zthost/loop/call_log.h"

namespace zthost {

UpdateFeeder::UpdateFeeder(AudioSource& input, int32_t bytesPerUpdate) : source(input) {
  if (bytesPerUpdate <= 0 || bytesPerUpdate % 2 != 0)
    throw HostError("the plug-in asks for " + std::to_string(bytesPerUpdate) +
                    " bytes per update, which is not a whole number of 16-bit samples");
  samplesPerUpdate = static_cast<size_t>(bytesPerUpdate) / 2;
  update.resize(samplesPerUpdate);
}

bool UpdateFeeder::Next(const int16_t*& samples, int32_t& byteCount) {
  const size_t channels = static_cast<size_t>(source.Channels());
  // What an update left over is less than a frame: moved to the front, so
  // that the buffer stays within an update and a frame however the updates
  // fall across frames.
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingStart));
  pendingStart = 0;
  while (!ended && pending.size() - pendingStart < samplesPerUpdate) {
    const size_t missing = samplesPerUpdate - (pending.size() - pendingStart);
    // Rounds up, since the source reads whole frames: with 2 channels and 5 samples missing, (5 +
    // 1) / 2 = 3 frames are asked for, and the sixth sample waits in pending for the next update.
    const size_t frames = (missing + channels - 1) / channels;
    const size_t old = pending.size();
    pending.resize(old + frames * channels);
    const size_t got = source.ReadFrames(pending.data() + old, frames);
    // Cuts off the room a short read left unfilled, so that its zeros are not handed out as sound.
    pending.resize(old + got * channels);
    if (got == 0) ended = true;  // a pipe may hand out less before its end
  }
  const size_t count = std::min(samplesPerUpdate, pending.size() - pendingStart);
  // A short last update still goes out, but an empty one is neither handed out nor counted.
  if (count == 0) return false;
  std::copy(pending.begin() + static_cast<std::ptrdiff_t>(pendingStart),
            pending.begin() + static_cast<std::ptrdiff_t>(pendingStart + count), update.begin());
  pendingStart += count;
  // Points into the feeder's own buffer, which the next call overwrites.
  samples = update.data();
  byteCount = static_cast<int32_t>(count * 2);
  ++updates;
  return true;
}

int64_t ExpectedUpdates(const AudioSource& source, int32_t bytesPerUpdate) {
  if (source.TotalFrames() < 0 || bytesPerUpdate <= 0) return -1;
  const int64_t bytes = source.TotalFrames() * source.Channels() * 2;
  // Rounds up to count a short last update: 4000 bytes at 1470 per update give 5469 / 1470 = 3.
  return (bytes + bytesPerUpdate - 1) / bytesPerUpdate;
}

uint64_t FrameHash(const uint8_t* rgb, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;  // the FNV-1a offset basis and prime
  // The unsigned product wraps at 64 bits, as FNV-1a needs.
  for (size_t i = 0; i < size; ++i) hash = (hash ^ rgb[i]) * 0x100000001b3ull;
  return hash;
}

std::string DrawLogLine(int32_t byteCount, HRESULT result, int64_t index, const std::vector<uint8_t>* rgb) {
  char hash[24] = "-";
  if (rgb != nullptr)
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(FrameHash(rgb->data(), rgb->size())));
  char line[96];
  std::snprintf(line, sizeof line, "Draw %d -> %d, frame %lld %s", static_cast<int>(byteCount),
                static_cast<int>(result), static_cast<long long>(index), hash);
  return line;
}

void DrawUpdate(Analyzer& analyzer, FrameSurface& surface, const int16_t* samples, int32_t byteCount,
                int64_t index, std::vector<uint8_t>& rgb) {
  HRESULT result = analyzer.Draw(surface.Dc(), samples, byteCount);
  rgb.resize(surface.RgbSize());
  surface.ReadRgb(rgb.data());
  if (CallLogOn()) LogCall(DrawLogLine(byteCount, result, index, &rgb));
}

void RunUpdates(Analyzer& analyzer, FrameSurface& surface, UpdateFeeder& feeder,
                const std::function<void(const Frame&)>& onFrame) {
  std::vector<uint8_t> rgb(surface.RgbSize());
  const int16_t* samples = nullptr;
  int32_t byteCount = 0;
  while (feeder.Next(samples, byteCount)) {
    // Next has already counted this update, so one less gives an index from 0.
    const int64_t index = feeder.UpdatesDone() - 1;
    DrawUpdate(analyzer, surface, samples, byteCount, index, rgb);
    onFrame(Frame{index, surface.Width(), surface.Height(), rgb});
  }
}

}  // namespace zthost
