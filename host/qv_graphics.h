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

#if defined(QVGU3260_STATIC)
// Test builds that link their own implementation of these classes.
#define QVGU3260_API
#elif defined(_WIN32)
#if defined(QVGU3260_BUILDING)
#define QVGU3260_API __declspec(dllexport)
#else
#define QVGU3260_API __declspec(dllimport)
#endif
#else
#define QVGU3260_API __attribute__((visibility("default")))
#endif

// The one style the module uses: a solid brush of the brush's colour.
constexpr long kQVSolidBrushStyle = 8;

class QVGU3260_API CQVColor {
 public:
  // Black until Set gives it components.
  CQVColor();
  CQVColor(unsigned char red, unsigned char green, unsigned char blue);
  virtual ~CQVColor();

  void Set(unsigned char red, unsigned char green, unsigned char blue);

  unsigned char Red() const { return red; }
  unsigned char Green() const { return green; }
  unsigned char Blue() const { return blue; }

 private:
  unsigned char red;
  unsigned char green;
  unsigned char blue;
};

class QVGU3260_API CQVBrush {
 public:
  // Black, with no style yet: paints nothing until SetStyle gives it one.
  CQVBrush();
  // The brush copies the colour: callers pass temporaries.
  CQVBrush(CQVColor& color, long style);
  virtual ~CQVBrush();
  // A brush owns its device resources; a copy would free them twice.
  CQVBrush(const CQVBrush&) = delete;
  CQVBrush& operator=(const CQVBrush&) = delete;

  // SetColor stands directly before SetStyle in the table of virtual
  // operations. Either may replace the brush's device resources, so that
  // filling with the brush never has to create any.
  virtual void SetColor(CQVColor& color);
  virtual void SetStyle(long style);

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

class QVGU3260_API CQVDC {
 public:
  // The device context is not examined: a null or foreign one paints nothing
  // (natively) or fails inside GDI (on Windows).
  explicit CQVDC(HDC deviceContext);
  ~CQVDC();
  CQVDC(const CQVDC&) = delete;
  CQVDC& operator=(const CQVDC&) = delete;

  // Creates nothing and allocates nothing: a frame may fill thousands of
  // rectangles. Any edge values are safe, INT_MIN and INT_MAX included.
  virtual void FillRectangle(const CQVxRect& rect, CQVBrush& brush);

  HDC DeviceContext() const { return deviceContext; }

 private:
  HDC deviceContext;
};
