// A drawing target for hosts and tests: a width x height frame with a device
// context that the module can paint on, read back as RGB24. Natively it is one
// of qvgu3260's pixel surfaces; on Windows a memory device context with a
// top-down 24-bit DIB section selected into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

#if !defined(_WIN32)
// The graphics library's surface calls. A program that links the library
// takes LinkedSurfaceCalls(); one that opens it only when it needs it (a
// player's adapter, which must not load it while the player scans its
// plug-ins) resolves its own.
struct SurfaceCalls {
  HDC (*create)(int32_t width, int32_t height);
  void (*destroy)(HDC surface);
  uint8_t* (*pixels)(HDC surface);
};
const SurfaceCalls& LinkedSurfaceCalls();  // zt_frame_surface only
#endif

class FrameSurface {
 public:
  // Each side at most this many pixels, in both builds.
  static constexpr int32_t kMaxSide = 65535;

#if defined(_WIN32)
  FrameSurface() = default;
#else
  FrameSurface();  // on the linked calls; zt_frame_surface only
  explicit FrameSurface(const SurfaceCalls& surfaceCalls) : calls(&surfaceCalls) {}
#endif
  ~FrameSurface();
  FrameSurface(const FrameSurface&) = delete;
  FrameSurface& operator=(const FrameSurface&) = delete;

  // Replaces any frame held before with a black one. False, holding nothing,
  // when a side is not in 1..kMaxSide or the system refuses.
  bool Create(int32_t width, int32_t height);
  void Destroy();

  // Null while nothing is held.
  HDC Dc() const { return dc; }
  int32_t Width() const { return width; }
  int32_t Height() const { return height; }
  // Width() * Height() * 3: what ReadRgb writes.
  size_t RgbSize() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 3; }

  // Paints the whole frame black.
  void Clear();
  // Writes RgbSize() bytes: R, G, B per pixel, the top row first, rows not
  // padded. Writes nothing while nothing is held.
  void ReadRgb(uint8_t* out) const;
  // The RgbSize() bytes that ReadRgb would write, in place, where the surface
  // already holds them so (natively): valid until the next drawing or
  // Create. Null where they need converting (Windows' DIB rows are BGR and
  // padded) or while nothing is held.
  const uint8_t* RgbInPlace() const;

 private:
  HDC dc = nullptr;
  int32_t width = 0;
  int32_t height = 0;
#if defined(_WIN32)
  HBITMAP bitmap = nullptr;
  HGDIOBJ previousBitmap = nullptr;
  uint8_t* bits = nullptr;  // BGR rows, each padded to 4 bytes
#else
  const SurfaceCalls* calls;
#endif
};
