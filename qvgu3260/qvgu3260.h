// The graphics library stand-in, qvgu3260, as a host sees it: the CQV classes
// of host/qv_graphics.h and, natively, the pixel surfaces that stand for
// device contexts.
//
// Natively a device context is a handle to an RGB pixel surface that the host
// creates, hands to the module (through CQVDC) and reads back. On Windows the
// device context is a real GDI one and these functions do not exist.
#pragma once

#include <cstdint>

#include "host/qv_graphics.h"

#if !defined(_WIN32)

// Largest side of a surface, in pixels. No device the module draws on is
// taller: window client areas are reported in 16 bits.
constexpr int32_t kQVMaxSurfaceSide = 65535;

extern "C" {

// A black surface of width x height pixels, or null when a side is not in
// 1..kQVMaxSurfaceSide or memory runs out.
QVGU3260_API HDC QVCreateSurface(int32_t width, int32_t height);
// Null is accepted.
QVGU3260_API void QVDestroySurface(HDC surface);
// width * height * 3 bytes, R, G, B for each pixel, the top row first and no
// padding between rows; null for a null or foreign handle.
QVGU3260_API uint8_t* QVSurfacePixels(HDC surface);
// 0 for a null or foreign handle.
QVGU3260_API int32_t QVSurfaceWidth(HDC surface);
QVGU3260_API int32_t QVSurfaceHeight(HDC surface);

}  // extern "C"

#endif  // !_WIN32
