/*
 * Measures a plug-in's period and byte count against the host's limits. The two Problem functions
 * return text, empty for an acceptable answer, and leave it to the caller to refuse.
 */
#include "hosting/plugin_bounds.h"

namespace hosting {
namespace {

// At least 1, so a depth under 8 bits cannot make the remainder below divide by zero.
int64_t BytesPerSample(int bitsPerSample) { return bitsPerSample / 8 > 0 ? bitsPerSample / 8 : 1; }

}  // namespace

std::string UpdatePeriodProblem(int32_t updatePeriodMs) {
  if (updatePeriodMs >= kMinUpdatePeriodMs && updatePeriodMs <= kMaxUpdatePeriodMs) return std::string();
  return "GetUpdatePeriod answered " + std::to_string(updatePeriodMs) + " ms, outside " +
         std::to_string(kMinUpdatePeriodMs) + " to " + std::to_string(kMaxUpdatePeriodMs) + " ms";
}

std::string BytesPerUpdateProblem(int32_t bytesPerUpdate, int channels, int sampleRate, int bitsPerSample) {
  const std::string answered = "GetBytesPerUpdate answered " + std::to_string(bytesPerUpdate) + " bytes";
  const std::string format = std::to_string(channels) + " channel(s), " + std::to_string(bitsPerSample) +
                             " bits, " + std::to_string(sampleRate) + " Hz";
  if (bytesPerUpdate <= 0) return answered + " for " + format + ": no audio to draw";
  const int64_t sampleBytes = BytesPerSample(bitsPerSample);
  if (bytesPerUpdate % sampleBytes != 0)
    return answered + " for " + format + ": not a whole number of " + std::to_string(sampleBytes) +
           "-byte samples";
  // Worked out in 64 bits: 2 channels of 16 bits at 44100 Hz allow 1764000 bytes, but 256 channels
  // of 32 bits at 1000000 Hz allow 10240000000, past 32 bits.
  const int64_t bound = int64_t{kMaxSecondsPerUpdate} * sampleBytes * channels * sampleRate;
  if (bytesPerUpdate > bound)
    return answered + " for " + format + ", more than " + std::to_string(kMaxSecondsPerUpdate) +
           " s of audio (" + std::to_string(bound) + " bytes)";
  return std::string();
}

bool EndsInsideFrame(int32_t bytesPerUpdate, int channels, int bitsPerSample) {
  const int64_t frameBytes = BytesPerSample(bitsPerSample) * channels;
  // Zero channels answer false instead of dividing by zero. With 16-bit stereo, 1026 bytes leave 2
  // of a 4-byte frame.
  return frameBytes > 0 && bytesPerUpdate % frameBytes != 0;
}

}  // namespace hosting
