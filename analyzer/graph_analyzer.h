// The module's one visual: a 16-bar spectrum display behind the host's
// IVisualPlugin interface. The object is its own interface pointer: its first
// word points to the 27 operations in slot order, and it adds no virtual
// operation of its own (no virtual destructor: Release destroys it).
//
// Every operation but the reference count, the reserved slots and the two
// text operations runs under the object's re-entrant lock, so a frame drawn by
// Draw never mixes two sizes, two colour sets or a half-reset spectrum.
//
// Fields are public so that the accumulation and drawing tests can set and
// read them; the host sees nothing but the interface. They stay in this order
// (one access level keeps the declaration order in memory).
#pragma once

#include <cstdint>

#include "foundation/mutex.h"
#include "host/qv_graphics.h"
#include "host/visual_plugin.h"

class GraphAnalyzer final : public IVisualPlugin {
 public:
  static constexpr int32_t kBarCount = 16;
  static constexpr int32_t kSpectrumSize = 32;  // bins of one 64-point analysis
  static constexpr int32_t kBlockFrames = 64;   // frames per analysis
  static constexpr int32_t kBlockLog2 = 6;
  static constexpr int32_t kTopLevel = 0;       // dB: a bar of the full height
  static constexpr int32_t kFloorLevel = -100;  // dB: an empty bar
  static_assert(kSpectrumSize >= 2 * kBarCount - 1, "bar i shows bin 2i");
  static_assert(kSpectrumSize == kBlockFrames / 2, "one analysis yields the lower half of its bins");

  // Segments whose top row is at or below this y are skipped: no device the
  // module draws on is that tall (window client areas are reported in 16 bits,
  // the stand-in surfaces are capped at 65535 rows), so every visible pixel is
  // the same, and a huge height cannot make a bar of 700 million fills.
  static constexpr int64_t kMaxDeviceRows = 65536;

  // Runs the construction steps. The result may lack its lock or an array when
  // memory ran out; IsComplete() tells, and ZTCreateInstance then destroys it.
  GraphAnalyzer();
  ~GraphAnalyzer();
  GraphAnalyzer(const GraphAnalyzer&) = delete;
  GraphAnalyzer& operator=(const GraphAnalyzer&) = delete;

  bool IsComplete() const { return lock != nullptr && barLevels != nullptr && spectrum != nullptr; }

  HRESULT ZT_COMCALL QueryInterface(const void* interfaceId, void** result) override;
  LONG ZT_COMCALL AddRef() override;
  LONG ZT_COMCALL Release() override;
  HRESULT ZT_COMCALL SetExtent(int32_t ignored, int32_t width, int32_t height) override;
  HRESULT ZT_COMCALL Reserved4() override;
  HRESULT ZT_COMCALL SetAudioFormat(const AudioFormat* format) override;
  HRESULT ZT_COMCALL Reserved6(int32_t ignored) override;
  HRESULT ZT_COMCALL Draw(HDC deviceContext, const int16_t* samples, int32_t byteCount) override;
  HRESULT ZT_COMCALL Reserved8(int32_t ignored) override;
  HRESULT ZT_COMCALL SetSize(int32_t width, int32_t height) override;
  HRESULT ZT_COMCALL GetUpdatePeriod(int32_t* result) override;
  HRESULT ZT_COMCALL GetBytesPerUpdate(int32_t* result) override;
  HRESULT ZT_COMCALL SetUpdateRate(uint32_t position, uint32_t minimum, uint32_t maximum) override;
  HRESULT ZT_COMCALL Reserved13(int32_t ignored1, int32_t ignored2) override;
  HRESULT ZT_COMCALL Reserved14(int32_t ignored) override;
  HRESULT ZT_COMCALL Reserved15(int32_t ignored) override;
  HRESULT ZT_COMCALL SetColors(const uint32_t* colors) override;
  // Defined with the module's resource connection (analyzer/display_texts.cpp,
  // built into the module library): they fetch module strings 2 and 1.
  HRESULT ZT_COMCALL GetDisplayName(char* destination, int32_t size) override;
  HRESULT ZT_COMCALL GetMenuText(char* destination, int32_t size) override;
  HRESULT ZT_COMCALL Unfreeze() override;
  HRESULT ZT_COMCALL ResetAndFreeze() override;
  HRESULT ZT_COMCALL Freeze21() override;
  HRESULT ZT_COMCALL Freeze22() override;
  HRESULT ZT_COMCALL Freeze23() override;
  HRESULT ZT_COMCALL ResetLevels() override;
  HRESULT ZT_COMCALL SetOptionValue(uint32_t value) override;
  HRESULT ZT_COMCALL GetOptionValue(uint32_t* result) override;

  // Folds sampleCount interleaved 16-bit samples into spectrum, one analysis
  // per channel of every 64-frame block but the last. Called by Draw with the
  // lock held. The analyses go through the batched kernels.
  void AccumulateSpectrum(int32_t sampleCount, const int16_t* samples);
  // The same, bit for bit, one FixedFFT and BinLoudness after the other in
  // the order blocks and channels arrive: the reference for the batched form
  // and the baseline its speed is measured against. Nothing in the module
  // calls it.
  void AccumulateSpectrumScalar(int32_t sampleCount, const int16_t* samples);
  // Paints bar barIndex as a column of 1-pixel segments 3 pixels apart, from
  // the bottom of bounds up to the bar's height.
  void DrawBar(CQVDC& dc, int32_t barIndex, int32_t x, int32_t width);

  CQVBrush zoneBrushes[3];  // 0 the bottom zone, 1 the middle, 2 the top
  int32_t zoneHeight;       // pixels; a third of the height after SetSize
  CQVxRect bounds;          // left and top stay 0; right, bottom: the size last set
  CQVBrush backgroundBrush;
  int32_t topLevel;    // dB
  int32_t floorLevel;  // dB; what every level is reset to
  int32_t* barLevels;  // barCount entries, dB
  int32_t barCount;
  AudioFormat audioFormat;
  uint32_t optionValue;  // kept for the host; nothing else reads it
  int32_t* spectrum;     // spectrumSize entries, dB, the running average
  int32_t spectrumSize;
  int32_t frozen;  // non-zero: Draw takes in no samples
  Mutex* lock;
  int32_t updatePeriodMs;    // 1000 / updatesPerSecond
  int32_t updatesPerSecond;  // never 0: SetUpdateRate refuses a rate of 0
  volatile LONG refCount;    // changed only by interlocked operations

 private:
  // One analysis of AccumulateSpectrumScalar: channel `channel` of the
  // 64-frame block at `block` into `levels` (kSpectrumSize dB values).
  static void AnalyseChannel(const int16_t* block, int32_t channels, int32_t channel, int32_t* levels);
};

// Makes a new analyzer holding one reference for the caller. On failure stores
// null and returns E_OUTOFMEMORY.
extern "C" ZT_VISIBLE HRESULT ZT_EXPORTCALL ZTCreateInstance(IVisualPlugin** result);
