// What the recording plug-in (recording_plugin.cpp) keeps of its host's
// calls, shared by the plug-in and the test that reads it.
#pragma once

#include <cstdint>
#include <vector>

namespace zt_test {

struct RecordedDraw {
  int32_t byteCount = 0;
  std::vector<int16_t> samples;  // as handed to Draw, byteCount / 2 of them
};

struct RecordedFormat {
  int channels, rate, bits;
};

struct RecordedRate {
  uint32_t position, minimum, maximum;
};

struct RecordedSize {
  int32_t width, height;
};

struct Recording {
  std::vector<RecordedDraw> draws;
  std::vector<RecordedFormat> formats;
  std::vector<RecordedRate> rates;
  std::vector<RecordedSize> sizes;
  int levelResets = 0;  // ResetLevels calls
};

// The plug-in's export: its one record, for all its analyzers.
using RecordedFunction = Recording* (*)();

}  // namespace zt_test
