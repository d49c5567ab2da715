// Natively, the host's graphics library opened from the folder of the host
// libraries at run time, for the surface the plug-in paints on. The plug-in
// links the same file, and the system loads one copy for both, so the
// surface handle means the same to each. A program that links the library
// (zthost) needs none of this; a player's adapter must not link it, or the
// player would load it each time it scans its plug-ins.
#pragma once

#if !defined(_WIN32)

#include <string>

#include "qvgu3260/frame_surface.h"

namespace hosting {

class GraphicsLibrary {
 public:
  // folder: where libqvgu3260.so is, with or without a slash at the end. A
  // HostError naming the file when it does not load or lacks a call.
  explicit GraphicsLibrary(const std::string& folder);
  ~GraphicsLibrary();
  GraphicsLibrary(const GraphicsLibrary&) = delete;
  GraphicsLibrary& operator=(const GraphicsLibrary&) = delete;

  const SurfaceCalls& Calls() const { return calls; }

 private:
  void* handle = nullptr;
  SurfaceCalls calls = {};
};

}  // namespace hosting

#endif
