// FrameSurface on the graphics library this program links. Apart from
// frame_surface.cpp, so that code that opens the library itself carries no
// reference to it.
#include "qvgu3260/frame_surface.h"
#include "qvgu3260/qvgu3260.h"

const SurfaceCalls& LinkedSurfaceCalls() {
  static const SurfaceCalls calls = {QVCreateSurface, QVDestroySurface, QVSurfacePixels};
  return calls;
}

FrameSurface::FrameSurface() : calls(&LinkedSurfaceCalls()) {}
