// The analyzer object: creation, reference count, configuration and control.
// Drawing is in bar_graph.cpp, the spectrum in spectrum.cpp, the two text
// operations in display_texts.cpp.
#include "analyzer/graph_analyzer.h"

#include <cstring>
#include <new>

#include "foundation/memory.h"

namespace {

// The brush constructor wants a colour it can refer to; the temporary lives
// until the member is constructed, then is destroyed.
CQVColor& Lvalue(CQVColor&& color) { return color; }

}  // namespace

GraphAnalyzer::GraphAnalyzer()
    : zoneBrushes{},
      zoneHeight(1),
      bounds{0, 0, 0, 0},
      backgroundBrush(Lvalue(CQVColor(0, 0, 0)), kQVSolidBrushStyle),
      topLevel(kTopLevel),
      floorLevel(kFloorLevel),
      barLevels(nullptr),
      barCount(kBarCount),
      audioFormat{0, 0, 0, 0},
      optionValue(4),
      spectrum(nullptr),
      spectrumSize(kSpectrumSize),
      frozen(0),
      lock(nullptr),
      updatePeriodMs(50),
      updatesPerSecond(20),
      refCount(0) {
  CreateCriticalSectionMutex(&lock);
  barLevels = new (std::nothrow) int32_t[barCount];
  spectrum = new (std::nothrow) int32_t[spectrumSize];
  // Without its lock the object cannot take a single locked operation; the
  // creator finds it incomplete and destroys it.
  if (lock != nullptr) ResetLevels();
  CQVColor green(0, 255, 0);
  for (CQVBrush& brush : zoneBrushes) {
    brush.SetStyle(kQVSolidBrushStyle);
    brush.SetColor(green);
  }
}

GraphAnalyzer::~GraphAnalyzer() {
  if (lock != nullptr) lock->Lock();
  delete[] spectrum;
  spectrum = nullptr;
  delete[] barLevels;
  barLevels = nullptr;
  if (lock != nullptr) lock->Unlock();
  delete lock;
  lock = nullptr;
  // The brushes follow as members: backgroundBrush, then zoneBrushes 2, 1, 0.
}

// Creation fails as a whole: an object without its lock or either array would
// fail at its first operation, so it is destroyed again, nothing is kept, and
// the caller learns E_OUTOFMEMORY as when the object itself cannot be had.
extern "C" HRESULT ZT_EXPORTCALL ZTCreateInstance(IVisualPlugin** result) {
  void* memory = zt::Allocate(sizeof(GraphAnalyzer));
  if (memory == nullptr) {
    *result = nullptr;
    return E_OUTOFMEMORY;
  }
  GraphAnalyzer* analyzer = new (memory) GraphAnalyzer();
  if (!analyzer->IsComplete()) {
    analyzer->~GraphAnalyzer();
    zt::Free(memory);
    *result = nullptr;
    return E_OUTOFMEMORY;
  }
  IVisualPlugin* plugin = analyzer;
  *result = plugin;
  plugin->AddRef();
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::QueryInterface(const void* interfaceId, void** result) {
  if (SameInterfaceId(interfaceId, IID_IVisualPlugin) || SameInterfaceId(interfaceId, IID_IUnknown_ZT)) {
    IVisualPlugin* self = this;
    self->AddRef();
    *result = self;
    return S_OK;
  }
  *result = nullptr;
  return E_NOINTERFACE;
}

LONG ZT_COMCALL GraphAnalyzer::AddRef() { return InterlockedIncrement(&refCount); }

LONG ZT_COMCALL GraphAnalyzer::Release() {
  const LONG count = InterlockedDecrement(&refCount);
  if (count > 0) return count;
  this->~GraphAnalyzer();
  zt::Free(this);
  return 0;
}

HRESULT ZT_COMCALL GraphAnalyzer::SetExtent(int32_t, int32_t width, int32_t height) {
  MutexGuard guard(lock);
  bounds.right = bounds.left + width;  // left and top are always 0
  bounds.bottom = bounds.top + height;
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::Reserved4() { return S_OK; }

HRESULT ZT_COMCALL GraphAnalyzer::SetAudioFormat(const AudioFormat* format) {
  MutexGuard guard(lock);
  std::memcpy(&audioFormat, format, sizeof audioFormat);
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::Reserved6(int32_t) { return S_OK; }

HRESULT ZT_COMCALL GraphAnalyzer::Reserved8(int32_t) { return S_OK; }

HRESULT ZT_COMCALL GraphAnalyzer::SetSize(int32_t width, int32_t height) {
  MutexGuard guard(lock);
  bounds.right = bounds.left + width;  // left and top are always 0
  bounds.bottom = bounds.top + height;
  zoneHeight = (bounds.bottom - bounds.top) / 3;
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::GetUpdatePeriod(int32_t* result) {
  MutexGuard guard(lock);
  *result = updatePeriodMs;
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::GetBytesPerUpdate(int32_t* result) {
  MutexGuard guard(lock);
  const uint32_t bytesPerSample = audioFormat.bitsPerSample / 8u;
  const uint32_t bytesPerSecond = bytesPerSample * audioFormat.samplesPerSecond * audioFormat.channels;
  // updatesPerSecond is never 0 (SetUpdateRate keeps it so), hence no check.
  uint32_t n = bytesPerSecond / static_cast<uint32_t>(updatesPerSecond);
  const int32_t signedN = static_cast<int32_t>(n);
  if (signedN > 0 && (signedN & 1) != 0) ++n;  // the host wants whole 16-bit samples
  *result = static_cast<int32_t>(n);
  return S_OK;
}

// A rate that cannot be formed, because maximum equals minimum (a divisor of
// 0) or because the sum wraps around to 0 (a rate that the period and the
// byte count would divide by), is refused: the object keeps its last rate and
// period. They are always a valid pair, 20 and 50 ms until a rate is set.
HRESULT ZT_COMCALL GraphAnalyzer::SetUpdateRate(uint32_t position, uint32_t minimum, uint32_t maximum) {
  MutexGuard guard(lock);
  const uint32_t range = maximum - minimum;
  if (range == 0) return S_OK;
  const uint32_t rate = (position * 15u) / range + 5u;
  if (rate == 0) return S_OK;
  updatesPerSecond = static_cast<int32_t>(rate);
  // Signed, as the host reads it; a rate above INT32_MAX is negative here and
  // the division by it is well defined (-1 cannot meet INT32_MIN on top).
  updatePeriodMs = 1000 / updatesPerSecond;
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::Reserved13(int32_t, int32_t) { return S_OK; }

HRESULT ZT_COMCALL GraphAnalyzer::Reserved14(int32_t) { return S_OK; }

HRESULT ZT_COMCALL GraphAnalyzer::Reserved15(int32_t) { return S_OK; }

namespace {

// Components in bits 0-7, 8-15 and 16-23, in CQVColor's order; the high byte
// is ignored.
void SetFromValue(CQVColor& color, uint32_t value) {
  color.Set(static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>((value >> 8) & 0xFF),
            static_cast<unsigned char>((value >> 16) & 0xFF));
}

}  // namespace

// Colour 0 paints the top zone, colour 2 the bottom one.
HRESULT ZT_COMCALL GraphAnalyzer::SetColors(const uint32_t* colors) {
  lock->Lock();
  CQVColor fromLast;
  CQVColor fromMiddle;
  CQVColor fromFirst;
  SetFromValue(fromLast, colors[2]);
  SetFromValue(fromMiddle, colors[1]);
  SetFromValue(fromFirst, colors[0]);
  zoneBrushes[0].SetColor(fromLast);
  zoneBrushes[1].SetColor(fromMiddle);
  zoneBrushes[2].SetColor(fromFirst);
  lock->Unlock();
  return S_OK;  // the colours go after the lock is left
}

HRESULT ZT_COMCALL GraphAnalyzer::Unfreeze() {
  MutexGuard guard(lock);
  frozen = 0;
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::ResetAndFreeze() {
  MutexGuard guard(lock);
  IVisualPlugin* self = this;
  self->ResetLevels();
  frozen = 1;
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::Freeze21() {
  MutexGuard guard(lock);
  frozen = 1;
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::Freeze22() {
  MutexGuard guard(lock);
  frozen = 1;
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::Freeze23() {
  MutexGuard guard(lock);
  frozen = 1;
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::ResetLevels() {
  MutexGuard guard(lock);
  if (barLevels != nullptr) {
    for (int32_t i = 0; i < barCount; ++i) barLevels[i] = floorLevel;
  }
  if (spectrum != nullptr) {
    for (int32_t k = 0; k < spectrumSize; ++k) spectrum[k] = floorLevel;
  }
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::SetOptionValue(uint32_t value) {
  MutexGuard guard(lock);
  optionValue = value;
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::GetOptionValue(uint32_t* result) {
  MutexGuard guard(lock);
  *result = optionValue;
  return S_OK;
}
