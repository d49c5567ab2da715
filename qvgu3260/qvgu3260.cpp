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

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the row fill below stores its pixel pattern as little-endian words"
#endif

// The drawing path fills a few thousand rows a frame, mostly one pixel high
// and tens of pixels wide, and one large background. A row is written in
// 16-byte stores of the repeating 3-byte pixel (three make 16 pixels), the
// rest in 8-byte words and a few bytes, rather than pixel by pixel; a grey or
// black fill is a memset; the further rows of a rectangle are copies of its
// first. The pattern is built in registers: storing it byte by byte and
// reading it back wide would stall on every fill.
typedef uint64_t Pair __attribute__((vector_size(16)));

struct RowPattern {
  uint64_t words[3];  // bytes 0..23 of a row of the colour, as 8-byte words
  Pair pairs[3];      // bytes 0..47

  explicit RowPattern(const CQVColor& color) {
    const uint64_t r = color.Red(), g = color.Green(), b = color.Blue();
    // The three phases of the pixel, each repeated over a word: a word
    // starting on byte 0 begins with red, on byte 8 with blue, on 16 with green.
    const uint64_t rgb = r | g << 8 | b << 16, brg = b | r << 8 | g << 16, gbr = g | b << 8 | r << 16;
    words[0] = rgb | rgb << 24 | rgb << 48;
    words[1] = brg | brg << 24 | brg << 48;
    words[2] = gbr | gbr << 24 | gbr << 48;
    pairs[0] = Pair{words[0], words[1]};
    pairs[1] = Pair{words[2], words[0]};
    pairs[2] = Pair{words[1], words[2]};
  }

  // bytes, a whole number of pixels, from row on.
  void Fill(uint8_t* row, size_t bytes) const {
    size_t done = 0;
    for (; done + 48 <= bytes; done += 48) {
      std::memcpy(row + done, &pairs[0], 16);
      std::memcpy(row + done + 16, &pairs[1], 16);
      std::memcpy(row + done + 32, &pairs[2], 16);
    }
    // Under 16 pixels left: whole words, then the low bytes of the next.
    int w = 0;
    for (; done + 8 <= bytes; done += 8, w = w == 2 ? 0 : w + 1) std::memcpy(row + done, &words[w], 8);
    uint64_t rest = words[w];
    if ((bytes - done) & 4) {
      const uint32_t low = static_cast<uint32_t>(rest);
      std::memcpy(row + done, &low, 4);
      rest >>= 32;
      done += 4;
    }
    if ((bytes - done) & 2) {
      const uint16_t low = static_cast<uint16_t>(rest);
      std::memcpy(row + done, &low, 2);
      rest >>= 16;
      done += 2;
    }
    if (done < bytes) row[done] = static_cast<uint8_t>(rest);
  }
};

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
  const size_t stride = static_cast<size_t>(surface->width) * 3;
  const size_t rowBytes = static_cast<size_t>(right - left) * 3;
  const size_t rows = static_cast<size_t>(bottom - top);
  uint8_t* first = surface->pixels + static_cast<size_t>(top) * stride + static_cast<size_t>(left) * 3;

  if (color.Red() == color.Green() && color.Green() == color.Blue()) {
    if (rowBytes == stride) {
      std::memset(first, color.Red(), rowBytes * rows);  // whole rows lie back to back
    } else {
      for (size_t y = 0; y < rows; ++y) std::memset(first + y * stride, color.Red(), rowBytes);
    }
    return;
  }
  RowPattern(color).Fill(first, rowBytes);
  for (size_t y = 1; y < rows; ++y) std::memcpy(first + y * stride, first, rowBytes);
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
