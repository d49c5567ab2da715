// The graphics library stand-in. On Windows brushes are GDI solid brushes and
// rectangles are filled by FillRect; natively a device context is one of our
// RGB pixel surfaces, filled directly.
//
// Filling never creates or allocates anything: a brush makes its GDI brush
// when its colour or style changes, never when it paints.
#include "qvgu3260/qvgu3260.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CQVColor::CQVColor() : red(0), green(0), blue(0) {}

CQVColor::CQVColor(unsigned char initialRed, unsigned char initialGreen, unsigned char initialBlue)
    : red(initialRed), green(initialGreen), blue(initialBlue) {}

CQVColor::~CQVColor() {}

void CQVColor::Set(unsigned char newRed, unsigned char newGreen, unsigned char newBlue) {
  red = newRed;
  green = newGreen;
  blue = newBlue;
}

// Style 0 is no style: the brush paints nothing until it is given one.
CQVBrush::CQVBrush() : color(), style(0), handle(nullptr) {}

CQVBrush::CQVBrush(CQVColor& initialColor, long initialStyle)
    : color(initialColor.Red(), initialColor.Green(), initialColor.Blue()),
      style(initialStyle),
      handle(nullptr) {
  UpdateHandle();
}

CQVBrush::~CQVBrush() {
#if defined(_WIN32)
  if (handle != nullptr) DeleteObject(static_cast<HBRUSH>(handle));
#endif
}

void CQVBrush::SetColor(CQVColor& newColor) {
  color.Set(newColor.Red(), newColor.Green(), newColor.Blue());
  UpdateHandle();
}

void CQVBrush::SetStyle(long newStyle) {
  style = newStyle;
  UpdateHandle();
}

void CQVBrush::UpdateHandle() {
#if defined(_WIN32)
  // A brush whose GDI brush cannot be made paints nothing rather than fail
  // later on the drawing path.
  HBRUSH previous = static_cast<HBRUSH>(handle);
  handle = nullptr;
  if (style == kQVSolidBrushStyle) handle = CreateSolidBrush(RGB(color.Red(), color.Green(), color.Blue()));
  if (previous != nullptr) DeleteObject(previous);
#endif
}

CQVDC::CQVDC(HDC deviceContext) : deviceContext(deviceContext) {}

CQVDC::~CQVDC() {}

#if defined(_WIN32)

namespace {

// No device is 2^26 pixels on a side. Clamping to that range keeps every
// visible pixel and keeps GDI's own width and height (right - left) from
// overflowing, as it would for INT_MIN..INT_MAX.
constexpr int32_t kCoordinateLimit = 1 << 26;

LONG ClampCoordinate(int32_t value) { return std::clamp(value, -kCoordinateLimit, kCoordinateLimit); }

}  // namespace

void CQVDC::FillRectangle(const CQVxRect& rect, CQVBrush& brush) {
  if (brush.Handle() == nullptr) return;
  // GDI paints an inverted rectangle mirrored; ours paints nothing, as the
  // native surfaces do.
  RECT area = {ClampCoordinate(rect.left), ClampCoordinate(rect.top), ClampCoordinate(rect.right),
               ClampCoordinate(rect.bottom)};
  if (area.left >= area.right || area.top >= area.bottom) return;
  FillRect(deviceContext, &area, static_cast<HBRUSH>(brush.Handle()));
}

#else  // native surfaces

namespace {

constexpr uint32_t kSurfaceMagic = 0x51565346;  // "QVSF": tells our surfaces from foreign handles

struct Surface {
  uint32_t magic;
  int32_t width;
  int32_t height;
  uint8_t* pixels;  // RGB24, top row first, rows of width * 3 bytes
};

Surface* AsSurface(HDC handle) {
  Surface* surface = reinterpret_cast<Surface*>(handle);
  if (surface == nullptr || surface->magic != kSurfaceMagic) return nullptr;
  return surface;
}

}  // namespace

void CQVDC::FillRectangle(const CQVxRect& rect, CQVBrush& brush) {
  Surface* surface = AsSurface(deviceContext);
  if (surface == nullptr || brush.Style() != kQVSolidBrushStyle) return;
  // Clipping first makes every edge value safe, INT_MIN and INT_MAX included.
  const int32_t left = std::max(rect.left, 0);
  const int32_t top = std::max(rect.top, 0);
  const int32_t right = std::min(rect.right, surface->width);
  const int32_t bottom = std::min(rect.bottom, surface->height);
  if (left >= right || top >= bottom) return;
  const CQVColor& color = brush.Color();
  const uint8_t rgb[3] = {color.Red(), color.Green(), color.Blue()};
  const size_t stride = static_cast<size_t>(surface->width) * 3;
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* pixel = surface->pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(left) * 3;
    for (int32_t x = left; x < right; ++x, pixel += 3) std::memcpy(pixel, rgb, 3);
  }
}

// Surfaces come from malloc, not operator new: they belong to the host, and
// tests that count the module's allocations must not see them.
HDC QVCreateSurface(int32_t width, int32_t height) {
  if (width < 1 || width > kQVMaxSurfaceSide || height < 1 || height > kQVMaxSurfaceSide) return nullptr;
  Surface* surface = static_cast<Surface*>(std::malloc(sizeof(Surface)));
  if (surface == nullptr) return nullptr;
  surface->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * height, 3));
  if (surface->pixels == nullptr) {
    std::free(surface);
    return nullptr;
  }
  surface->magic = kSurfaceMagic;
  surface->width = width;
  surface->height = height;
  return reinterpret_cast<HDC>(surface);
}

void QVDestroySurface(HDC handle) {
  Surface* surface = AsSurface(handle);
  if (surface == nullptr) return;
  surface->magic = 0;
  std::free(surface->pixels);
  std::free(surface);
}

uint8_t* QVSurfacePixels(HDC handle) {
  Surface* surface = AsSurface(handle);
  return surface != nullptr ? surface->pixels : nullptr;
}

int32_t QVSurfaceWidth(HDC handle) {
  Surface* surface = AsSurface(handle);
  return surface != nullptr ? surface->width : 0;
}

int32_t QVSurfaceHeight(HDC handle) {
  Surface* surface = AsSurface(handle);
  return surface != nullptr ? surface->height : 0;
}

#endif
