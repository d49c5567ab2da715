// Driving the real plug-in as a host built by another compiler does: through
// the slots of the object's table, with the object first and then the
// arguments; and a surface painted with a canary colour all over first, so
// that a frame shows every pixel the plug-in touched. Shared by the boundary
// tests and the analyzer fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/visual_plugin.h"
#include "platform/win32.h"
#include "qvgu3260/frame_surface.h"
#if !defined(_WIN32)
#include "qvgu3260/qvgu3260.h"
#endif

namespace zt_test {

// Calls slot `slot` of the object's table (the kSlot... indices).
template <typename Result, typename... Args>
Result CallSlot(IVisualPlugin* plugin, int slot, Args... args) {
  typedef Result(ZT_COMCALL * Slot)(IVisualPlugin*, Args...);
  void** table = *reinterpret_cast<void***>(plugin);
  return reinterpret_cast<Slot>(table[slot])(plugin, args...);
}

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A colour the plug-in never paints: its frames are black and zone colours.
constexpr Rgb kCanary = {0x5A, 0xA5, 0x3C};

inline void PaintCanary(FrameSurface& surface) {
#if defined(_WIN32)
  HBRUSH brush = CreateSolidBrush(RGB(kCanary.r, kCanary.g, kCanary.b));
  RECT all = {0, 0, surface.Width(), surface.Height()};
  FillRect(surface.Dc(), &all, brush);
  DeleteObject(brush);
#else
  uint8_t* pixels = QVSurfacePixels(surface.Dc());
  for (size_t i = 0; i < surface.RgbSize(); i += 3)
    pixels[i] = kCanary.r, pixels[i + 1] = kCanary.g, pixels[i + 2] = kCanary.b;
#endif
}

}  // namespace zt_test
