// What a plug-in may leave behind in the process, measured the way the
// endurance test measures it: the next thread-local slot, handles (Windows)
// or descriptors and mappings (natively), and heap bytes in use.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zthost {

struct ResourceUsage {
  long nextSlot = 0;
  long heapBytes = 0;
  long handles = 0;       // Windows
  long descriptors = 0;   // natively
  long fileMappings = 0;  // natively: libraries and files still mapped
  long mappings = 0;      // natively: all of them
};

ResourceUsage MeasureResources();

struct GrowthVerdict {
  bool ran = true;                   // false: a cycle failed
  std::vector<std::string> growths;  // one line per resource that grew
};

// Runs warmUp cycles, then kGrowthWindows windows of cyclesPerWindow cycles,
// measuring around each window. A resource counts as growing only when it
// grew in every window: a leak per cycle does, while a one-time growth (the
// system loader's or the C runtime's first-use caches, which may come after
// any warm-up) lands in one window only.
constexpr int kGrowthWindows = 4;
// loadsLibraries: each cycle loads and unloads the plug-in, which under
// AddressSanitizer grows the heap by a little of the runtime's own.
GrowthVerdict MeasureGrowth(int warmUp, int cyclesPerWindow, bool loadsLibraries,
                            const std::function<bool()>& cycle);

}  // namespace zthost
