/*
 * Implements the colour, brush and device context classes without drawing: the HDC passed in is
 * really a FillRecorder pointer. Constructing and destroying a CQVDC bump counters there, and
 * fills are logged with the brush's colour and style at that moment. A null handle records
 * nothing.
 */
#include "tests/analyzer/recording_qvgu.h"

CQVColor::CQVColor() : red(0), green(0), blue(0) {}
CQVColor::CQVColor(unsigned char r, unsigned char g, unsigned char b) : red(r), green(g), blue(b) {}
CQVColor::~CQVColor() {}
void CQVColor::Set(unsigned char r, unsigned char g, unsigned char b) {
  red = r;
  green = g;
  blue = b;
}

CQVBrush::CQVBrush() : color(), style(0), handle(nullptr) {}
CQVBrush::CQVBrush(CQVColor& c, long s) : color(c.Red(), c.Green(), c.Blue()), style(s), handle(nullptr) {}
CQVBrush::~CQVBrush() {}
void CQVBrush::SetColor(CQVColor& c) { color.Set(c.Red(), c.Green(), c.Blue()); }
void CQVBrush::SetStyle(long s) { style = s; }
void CQVBrush::UpdateHandle() {}

CQVDC::CQVDC(HDC dc) : deviceContext(dc) {
  if (dc != nullptr) ++reinterpret_cast<FillRecorder*>(dc)->dcConstructed;
}
CQVDC::~CQVDC() {
  if (deviceContext != nullptr) ++reinterpret_cast<FillRecorder*>(deviceContext)->dcDestroyed;
}

void CQVDC::FillRectangle(const CQVxRect& rect, CQVBrush& brush) {
  FillRecorder* recorder = reinterpret_cast<FillRecorder*>(deviceContext);
  if (recorder == nullptr) return;
  // Counted before the capacity check, so total keeps growing once the log is full, while count
  // stops at kCapacity.
  ++recorder->total;
  if (recorder->count == FillRecorder::kCapacity) return;
  const CQVColor& color = brush.Color();
  recorder->fills[recorder->count++] = {rect,          &brush,       color.Red(),
                                        color.Green(), color.Blue(), brush.Style()};
}
