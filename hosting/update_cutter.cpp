/*
 * Cuts a stream of 16-bit samples into updates of a fixed byte count, in two ways. The feeder
 * pulls whole frames from a source and carries the samples beyond an update over to its next call.
 * The cutter collects pushed bytes in a buffer of one update and calls back each time it is full.
 * Both refuse an odd or non-positive size on construction, and both end with one shorter update if
 * samples are left.
 */
#include "hosting/update_cutter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "hosting/host_error.h"

namespace hosting {

void RequireWholeSamples(int32_t bytesPerUpdate) {
  if (bytesPerUpdate <= 0 || bytesPerUpdate % 2 != 0)
    throw HostError("the plug-in asks for " + std::to_string(bytesPerUpdate) +
                    " bytes per update, which is not a whole number of 16-bit samples");
}

UpdateFeeder::UpdateFeeder(SampleSource& input, int32_t bytesPerUpdate) : source(input) {
  RequireWholeSamples(bytesPerUpdate);
  samplesPerUpdate = static_cast<size_t>(bytesPerUpdate) / 2;
  // Reads are whole frames, so what is left after an update is less than
  // one frame: an update and a frame always fit.
  buffer.resize(samplesPerUpdate + static_cast<size_t>(source.Channels()));
}

bool UpdateFeeder::Next(const int16_t*& samples, int32_t& byteCount) {
  const size_t channels = static_cast<size_t>(source.Channels());
  // The samples handed out last time are dropped only now, so the caller's pointer holds until the
  // next call.
  std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(start),
            buffer.begin() + static_cast<std::ptrdiff_t>(filled),
            buffer.begin());  // the rest of a frame, if any
  filled -= start;
  start = 0;
  while (!ended && filled < samplesPerUpdate) {
    // Rounded up to whole frames. With 3 channels and 4 samples per update, the first read takes 2
    // frames (6 samples) and leaves 2; the next needs 2 more and reads 1 frame.
    const size_t frames = (samplesPerUpdate - filled + channels - 1) / channels;
    const size_t got = source.ReadFrames(buffer.data() + filled, frames);
    filled += got * channels;
    if (got == 0) ended = true;  // a pipe may hand out less before its end
  }
  const size_t count = std::min(samplesPerUpdate, filled);
  if (count == 0) return false;
  start = count;
  samples = buffer.data();
  byteCount = static_cast<int32_t>(count * 2);
  ++updates;
  return true;
}

UpdateCutter::UpdateCutter(int32_t bytes) : bytesPerUpdate(bytes) {
  RequireWholeSamples(bytesPerUpdate);
  update.resize(static_cast<size_t>(bytesPerUpdate) / 2);
}

void UpdateCutter::Push(const void* bytes, size_t size, const UpdateFunction& onUpdate) {
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  const size_t whole = static_cast<size_t>(bytesPerUpdate);
  uint8_t* out = reinterpret_cast<uint8_t*>(update.data());
  while (size > 0) {
    const size_t take = std::min(size, whole - filled);
    std::memcpy(out + filled, in, take);
    filled += take;
    in += take;
    size -= take;
    if (filled == whole) {
      // Emptied before the callback, so that if it throws, the next push starts a new update
      // instead of finding a full buffer.
      filled = 0;
      ++updates;
      onUpdate(update.data(), bytesPerUpdate);
    }
  }
}

bool UpdateCutter::Finish(const UpdateFunction& onUpdate) {
  // Rounds down to whole samples: 7 bytes kept give 3 samples, 6 bytes.
  const size_t samples = filled / 2;
  filled = 0;
  if (samples == 0) return false;
  ++updates;
  onUpdate(update.data(), static_cast<int32_t>(samples * 2));
  return true;
}

void UpdateCutter::Restart() { filled = 0; }

}  // namespace hosting
