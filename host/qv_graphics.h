// The host's graphics utility library, qvgu3260, as the module sees it: a
// colour, a brush that keeps its own copy of a colour, a rectangle and a
// device-context wrapper that fills rectangles with a brush.
//
// The module holds brushes by value, so their layout is part of the contract
// between the module and the library; both are built from this header.
//
// Painting rule (both builds): FillRectangle covers the pixels with x in
// [left, right) and y in [top, bottom), clipped to the device. An empty or
// inverted rectangle paints nothing. Only style kQVSolidBrushStyle paints; a
// brush of any other style, or one not given a style yet, paints nothing.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// How the classes are declared decides their decorated names, and so what a
// host's qvgu3260.dll must export: docs/host-library-abi.md lists them, and
// host/qvgu3260.names is what the module's import check compares with.
// Choices the library's description leaves open: HDC is the system's
// pointer to struct HDC__; CQVxRect is a struct (an aggregate of four edges);
// Set, SetColor, SetStyle and FillRectangle return nothing.
//
// On Windows each member the module calls is imported on its own
// (QVGU3260_API per member), never the whole class: that keeps the import
// table to the members used, and no vftable or inline member is ever taken
// from the library. Natively the class is the unit of visibility.
#if defined(QVGU3260_STATIC)
// Test builds that link their own implementation of these classes.
#define QVGU3260_CLASS
#define QVGU3260_API
#elif defined(_WIN32)
#define QVGU3260_CLASS
#if defined(QVGU3260_BUILDING)
#define QVGU3260_API __declspec(dllexport)
#else
#define QVGU3260_API __declspec(dllimport)
#endif
#else
#define QVGU3260_CLASS __attribute__((visibility("default")))
#define QVGU3260_API __attribute__((visibility("default")))
#endif

// The one style the module uses: a solid brush of the brush's colour.
constexpr long kQVSolidBrushStyle = 8;

class QVGU3260_CLASS CQVColor {
 public:
  // Black until Set gives it components.
  QVGU3260_API CQVColor();
  QVGU3260_API CQVColor(unsigned char red, unsigned char green, unsigned char blue);
  QVGU3260_API virtual ~CQVColor();

  QVGU3260_API void Set(unsigned char red, unsigned char green, unsigned char blue);

  unsigned char Red() const { return red; }
  unsigned char Green() const { return green; }
  unsigned char Blue() const { return blue; }

 private:
  unsigned char red;
  unsigned char green;
  unsigned char blue;
};

class QVGU3260_CLASS CQVBrush {
 public:
  // Black, with no style yet: paints nothing until SetStyle gives it one.
  QVGU3260_API CQVBrush();
  // The brush copies the colour: callers pass temporaries.
  QVGU3260_API CQVBrush(CQVColor& color, long style);
  QVGU3260_API virtual ~CQVBrush();
  // A brush owns its device resources; a copy would free them twice.
  CQVBrush(const CQVBrush&) = delete;
  CQVBrush& operator=(const CQVBrush&) = delete;

  // SetColor stands directly before SetStyle in the table of virtual
  // operations. Either may replace the brush's device resources, so that
  // filling with the brush never has to create any.
  QVGU3260_API virtual void SetColor(CQVColor& color);
  QVGU3260_API virtual void SetStyle(long style);

  const CQVColor& Color() const { return color; }
  long Style() const { return style; }
  // On Windows the solid GDI brush (HBRUSH) of the colour while the style is
  // kQVSolidBrushStyle, else null. Always null natively.
  void* Handle() const { return handle; }

 private:
  void UpdateHandle();

  CQVColor color;
  long style;  // 32 bits on Windows, 64 on LP64; the signature says long
  void* handle;
};

// Signed 32-bit edges, in this order. A rectangle covers x in [left, right)
// and y in [top, bottom).
struct CQVxRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(CQVxRect) == 16, "four signed 32-bit edges");

class QVGU3260_CLASS CQVDC {
 public:
  // The device context is not examined: a null or foreign one paints nothing
  // (natively) or fails inside GDI (on Windows).
  QVGU3260_API explicit CQVDC(HDC deviceContext);
  QVGU3260_API ~CQVDC();
  CQVDC(const CQVDC&) = delete;
  CQVDC& operator=(const CQVDC&) = delete;

  // Creates nothing and allocates nothing: a frame may fill thousands of
  // rectangles. Any edge values are safe, INT_MIN and INT_MAX included.
  QVGU3260_API virtual void FillRectangle(const CQVxRect& rect, CQVBrush& brush);

  HDC DeviceContext() const { return deviceContext; }

 private:
  HDC deviceContext;
};

// The layout the module relies on: it holds brushes by value, so a library
// whose brush is larger would be overrun. On 32-bit Windows, in both ABIs: a
// table pointer, then the members in order.
#if defined(_WIN32) && !defined(_WIN64)
namespace qv_layout {
// offsetof on a class with a table of virtual operations is only
// conditionally supported; these peers have the same layout and no access
// control, so the offsets are read from them.
struct Color {
  void* table;
  unsigned char red, green, blue;
};
struct Brush {
  void* table;
  Color color;
  long style;
  void* handle;
};
static_assert(sizeof(Color) == 8 && __builtin_offsetof(Color, red) == 4 && __builtin_offsetof(Color, blue) == 6,
              "CQVColor: table pointer, then red, green, blue, padded to 8");
static_assert(sizeof(Brush) == 20 && __builtin_offsetof(Brush, color) == 4 && __builtin_offsetof(Brush, style) == 12 &&
                  __builtin_offsetof(Brush, handle) == 16,
              "CQVBrush: table pointer, colour at 4, style at 12, handle at 16");
}  // namespace qv_layout
static_assert(sizeof(CQVColor) == sizeof(qv_layout::Color) && alignof(CQVColor) == 4, "CQVColor layout");
static_assert(sizeof(CQVBrush) == sizeof(qv_layout::Brush) && alignof(CQVBrush) == 4, "CQVBrush layout");
static_assert(sizeof(CQVDC) == 8, "CQVDC: table pointer and device context");
#endif
