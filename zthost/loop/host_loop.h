// zthost's update loop: the stream cut into updates by the hosting core,
// each handed to Draw, the drawing surface read back after every one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosting/update_cutter.h"
#include "qvgu3260/frame_surface.h"
#include "zthost/input/audio_source.h"
#include "zthost/output/frame.h"
#include "zthost/services/plugin_host.h"

namespace zthost {

using hosting::UpdateFeeder;

// ceil(total bytes / bytesPerUpdate), or -1 when the source does not know
// its length.
int64_t ExpectedUpdates(const AudioSource& source, int32_t bytesPerUpdate);

// 64-bit FNV-1a of a frame, for the call log and the tests.
uint64_t FrameHash(const uint8_t* rgb, size_t size);

// The call log's line for a Draw: its byte count, result, the frame's index
// and hash ("-" when there is no frame to read back).
std::string DrawLogLine(int32_t byteCount, HRESULT result, int64_t index, const std::vector<uint8_t>* rgb);
std::string DrawLogLine(int32_t byteCount, HRESULT result, int64_t index, const uint8_t* rgb, size_t size);

// Where RunUpdates' time goes, for render --stats: steady-clock seconds of
// each step, summed over the frames.
struct LoopTimes {
  double input = 0;     // reading and cutting the stream into updates
  double draw = 0;      // the plug-in's Draw: its accumulation and its paint
  double readBack = 0;  // the frame read back and converted (none natively)
  double output = 0;    // every frame sink
};

// Draws every update of the feeder on the surface and passes each frame on;
// adds the time of each step to times when given.
void RunUpdates(Analyzer& analyzer, FrameSurface& surface, UpdateFeeder& feeder,
                const std::function<void(const Frame&)>& onFrame, LoopTimes* times = nullptr);

}  // namespace zthost
