/*
 * Holds one drawable frame and hands its pixels out as RGB. Create drops the old frame first and
 * sets the members only once the new one exists, so a non-null dc means the rest can be used, and
 * Clear, ReadRgb and Destroy test just that. On Windows the pixels are the BGR rows of a DIB
 * section, converted row by row; elsewhere the surface is made, reached and released through
 * calls, and its bytes are copied unchanged.
 */
#include "qvgu3260/frame_surface.h"

#include <cstring>

#include "qvgu3260/qvgu3260.h"

FrameSurface::~FrameSurface() { Destroy(); }

#if defined(_WIN32)

namespace {

// Rounds up to the 4-byte row alignment of a DIB: a width of 5 gives 15 bytes, 18 after the
// addition, 16 once the low bits are cleared.
size_t RowBytes(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3); }

uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// One row of BGR pixels as RGB. Four pixels are three 32-bit words either
// way, so they go as three loads, byte moves within registers and three
// stores (a byte at a time cost 48 us per 320x120 frame under Wine); the
// words are little-endian, as on every Windows target.
void BgrRowToRgb(const uint8_t* bgr, uint8_t* out, int32_t width) {
  int32_t x = 0;
  for (; x + 4 <= width; x += 4, bgr += 12, out += 12) {
    const uint32_t a = Word(bgr), b = Word(bgr + 4), c = Word(bgr + 8);  // B0G0R0B1 G1R1B2G2 R2B3G3R3
    const uint32_t words[3] = {
        (a >> 16 & 0xFF) | (a & 0xFF00) | (a & 0xFF) << 16 | (b >> 8 & 0xFF) << 24,           // R0G0B0R1
        (b & 0xFF) | (a >> 24) << 8 | (c & 0xFF) << 16 | (b >> 24) << 24,                     // G1B1R2G2
        (b >> 16 & 0xFF) | (c >> 24) << 8 | (c >> 16 & 0xFF) << 16 | (c >> 8 & 0xFF) << 24};  // B2R3G3B3
    std::memcpy(out, words, sizeof words);
  }
  // The last width % 4 pixels go singly: another 12-byte store would run past the end of the
  // caller's buffer on the last row.
  for (; x < width; ++x, bgr += 3, out += 3) {
    out[0] = bgr[2];
    out[1] = bgr[1];
    out[2] = bgr[0];
  }
}

}  // namespace

bool FrameSurface::Create(int32_t newWidth, int32_t newHeight) {
  Destroy();
  if (newWidth < 1 || newWidth > kMaxSide || newHeight < 1 || newHeight > kMaxSide) return false;
  HDC memoryDc = CreateCompatibleDC(nullptr);
  if (memoryDc == nullptr) return false;
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = newWidth;
  info.bmiHeader.biHeight = -newHeight;  // negative: top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP section = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (section == nullptr || pixels == nullptr) {
    if (section != nullptr) DeleteObject(section);
    DeleteDC(memoryDc);
    return false;
  }
  // The bitmap the new context came with is kept, because Destroy has to select it back.
  previousBitmap = SelectObject(memoryDc, section);
  dc = memoryDc;
  bitmap = section;
  bits = static_cast<uint8_t*>(pixels);
  width = newWidth;
  height = newHeight;
  Clear();
  return true;
}

void FrameSurface::Destroy() {
  if (dc != nullptr) {
    // GDI does not delete a bitmap while it is selected into a context, so the order is deselect,
    // delete the bitmap, delete the context.
    SelectObject(dc, previousBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  dc = nullptr;
  bitmap = nullptr;
  previousBitmap = nullptr;
  bits = nullptr;
  width = 0;
  height = 0;
}

void FrameSurface::Clear() {
  if (dc == nullptr) return;
  // Drawing still queued by GDI could otherwise land after the memset and show on the black frame.
  GdiFlush();
  std::memset(bits, 0, RowBytes(width) * static_cast<size_t>(height));
}

const uint8_t* FrameSurface::RgbInPlace() const { return nullptr; }

void FrameSurface::ReadRgb(uint8_t* out) const {
  if (dc == nullptr) return;
  GdiFlush();  // GDI may still hold drawing back
  const size_t rowBytes = RowBytes(width);
  for (int32_t y = 0; y < height; ++y, out += static_cast<size_t>(width) * 3)
    BgrRowToRgb(bits + static_cast<size_t>(y) * rowBytes, out, width);
}

#else

static_assert(FrameSurface::kMaxSide == kQVMaxSurfaceSide, "one limit for both builds");

bool FrameSurface::Create(int32_t newWidth, int32_t newHeight) {
  Destroy();
  // No range check here: the linked create, QVCreateSurface, itself returns null for a side
  // outside the limit asserted above.
  dc = calls->create(newWidth, newHeight);
  if (dc == nullptr) return false;
  width = newWidth;
  height = newHeight;
  return true;
}

void FrameSurface::Destroy() {
  if (dc != nullptr) calls->destroy(dc);
  dc = nullptr;
  width = 0;
  height = 0;
}

void FrameSurface::Clear() {
  if (dc != nullptr) std::memset(calls->pixels(dc), 0, RgbSize());
}

void FrameSurface::ReadRgb(uint8_t* out) const {
  if (dc != nullptr) std::memcpy(out, calls->pixels(dc), RgbSize());
}

const uint8_t* FrameSurface::RgbInPlace() const { return dc != nullptr ? calls->pixels(dc) : nullptr; }

#endif
