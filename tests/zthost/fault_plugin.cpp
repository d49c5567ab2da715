// A small, well-behaved visual plug-in with one deliberate fault, chosen by
// a compile definition (fault_plugins.cmake), for zthost check to find. It
// talks only through the interface and its exports and draws nothing, so it
// needs neither the host's graphics library nor a C++ runtime.
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/visual_plugin.h"

#if defined(FAULT_HANG_ON_ODD_BYTES) || defined(FAULT_HANG_AFTER_DRAWS)
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif
#endif

#if defined(_WIN32)
#define FAULT_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define FAULT_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

#if defined(FAULT_CODE_PAGE_TEXTS)
// Windows-1252, as a visual written for the A functions of a Western
// system has them: "Fréquences – Ã©té" (its "Ã©" alone would read as UTF-8)
// and "„Grün“ € " with an escape sequence that must not reach a terminal.
const char kName[] = "Fr\xE9quences \x96 \xC3\xA9t\xE9";
const char kMenuText[] = "\x84Gr\xFCn\x93 \x80 \x1B[2J";
#else
const char kName[] = "Fault Plugin";
const char kMenuText[] = "Fault Plugin";
#endif

#if defined(FAULT_HANG_ON_ODD_BYTES) || defined(FAULT_HANG_AFTER_DRAWS)
// Blocks rather than spins: a hang that no machine is fast enough to
// finish, that overflows nothing, and that takes no core from the tests
// running beside it.
[[noreturn]] void HangForever() {
  for (;;) {
#if defined(_WIN32)
    Sleep(INFINITE);
#else
    pause();
#endif
  }
}
#endif

#if defined(FAULT_HANG_AFTER_DRAWS)
// As a plug-in that works for a while and then hangs: a lock it never gets
// back, a device that stops answering. Counted over the whole library, so
// that a check hangs in whichever analyzer reaches the count.
constexpr int kDrawsBeforeHang = 40;
int drawsSoFar = 0;
#endif

HRESULT CopyText(const char* text, char* destination, int32_t size) {
  if (size <= 0) return S_OK;
  const size_t capacity = static_cast<size_t>(size);
  size_t n = std::strlen(text);
  if (n >= capacity) n = capacity - 1;
  std::memcpy(destination, text, n);
#if defined(FAULT_TEXT_OVERRUN)
  destination[n + 1] = '\0';  // one past the terminator: past the buffer when it is full
#endif
  destination[n] = '\0';
  return S_OK;
}

class FaultPlugin final : public IVisualPlugin {
 public:
  HRESULT ZT_COMCALL QueryInterface(const void* id, void** result) override {
#if !defined(FAULT_FOREIGN_INTERFACE)
    if (!SameInterfaceId(id, IID_IVisualPlugin) && !SameInterfaceId(id, IID_IUnknown_ZT)) {
      *result = nullptr;
      return E_NOINTERFACE;
    }
#else
    (void)id;
#endif
    AddRef();
    *result = this;
    return S_OK;
  }
  LONG ZT_COMCALL AddRef() override { return __atomic_add_fetch(&count, 1, __ATOMIC_SEQ_CST); }
  LONG ZT_COMCALL Release() override {
    const LONG left = __atomic_sub_fetch(&count, 1, __ATOMIC_SEQ_CST);
    if (left > 0) return left;
#if !defined(FAULT_NO_FREE_ON_RELEASE)
    this->~FaultPlugin();
    std::free(this);
#endif
    return 0;
  }
  HRESULT ZT_COMCALL SetExtent(int32_t, int32_t, int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL Reserved4() override { return S_OK; }
  HRESULT ZT_COMCALL SetAudioFormat(const AudioFormat* f) override {
    format = *f;
    return S_OK;
  }
  HRESULT ZT_COMCALL Reserved6(int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL Draw(HDC, const int16_t* samples, int32_t byteCount) override {
#if defined(FAULT_CRASH_ON_ZERO_BYTES)
    if (byteCount == 0) *static_cast<volatile int*>(nullptr) = 1;
#endif
#if defined(FAULT_HANG_ON_ODD_BYTES)
    if (byteCount % 2 != 0) HangForever();
#endif
#if defined(FAULT_HANG_AFTER_DRAWS)
    if (__atomic_add_fetch(&drawsSoFar, 1, __ATOMIC_SEQ_CST) > kDrawsBeforeHang) HangForever();
#endif
#if defined(FAULT_ALLOCATE_IN_DRAW)
    // Not a fault any check fails on, but a cost the cost check shows.
    void* volatile scratch = std::malloc(64);
    std::free(scratch);
#endif
    // Reads what it is given, as a visual does, and no more.
    volatile int sum = 0;
    const int32_t whole = byteCount / 2;
    for (int32_t i = 0; samples != nullptr && i < whole; ++i) sum = sum + samples[i];
#if defined(FAULT_DRAW_FAILS)
    return E_FAIL;
#else
    return S_OK;
#endif
  }
  HRESULT ZT_COMCALL Reserved8(int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL SetSize(int32_t, int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL GetUpdatePeriod(int32_t* ms) override {
#if defined(FAULT_ZERO_PERIOD)
    *ms = 0;
#else
    *ms = 1000 / updatesPerSecond;
#endif
    return S_OK;
  }
  HRESULT ZT_COMCALL GetBytesPerUpdate(int32_t* bytes) override {
#if defined(FAULT_HUGE_UPDATE)
    *bytes = 1600000000;  // 1.6 GB
#else
    // Whole frames of the format set.
    const int32_t frame = (format.bitsPerSample / 8 > 0 ? format.bitsPerSample / 8 : 1) * format.channels;
    *bytes = static_cast<int32_t>(format.samplesPerSecond / static_cast<uint32_t>(updatesPerSecond)) * frame;
#endif
    return S_OK;
  }
  HRESULT ZT_COMCALL SetUpdateRate(uint32_t position, uint32_t minimum, uint32_t maximum) override {
    const uint32_t range = maximum > minimum ? maximum - minimum : 1;
    const uint32_t step = position > range ? range : position;
    updatesPerSecond = static_cast<int32_t>(5 + static_cast<uint64_t>(step) * 15 / range);
    return S_OK;
  }
  HRESULT ZT_COMCALL Reserved13(int32_t, int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL Reserved14(int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL Reserved15(int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL SetColors(const uint32_t*) override { return S_OK; }
  HRESULT ZT_COMCALL GetDisplayName(char* destination, int32_t size) override {
    return CopyText(kName, destination, size);
  }
  HRESULT ZT_COMCALL GetMenuText(char* destination, int32_t size) override {
    return CopyText(kMenuText, destination, size);
  }
  HRESULT ZT_COMCALL Unfreeze() override { return S_OK; }
  HRESULT ZT_COMCALL ResetAndFreeze() override { return S_OK; }
  HRESULT ZT_COMCALL Freeze21() override { return S_OK; }
  HRESULT ZT_COMCALL Freeze22() override { return S_OK; }
  HRESULT ZT_COMCALL Freeze23() override { return S_OK; }
  HRESULT ZT_COMCALL ResetLevels() override { return S_OK; }
  HRESULT ZT_COMCALL SetOptionValue(uint32_t value) override {
    option = value;
    return S_OK;
  }
  HRESULT ZT_COMCALL GetOptionValue(uint32_t* value) override {
    *value = option;
    return S_OK;
  }

 private:
  LONG count = 1;
  AudioFormat format = {};
  int32_t updatesPerSecond = 20;
  uint32_t option = 4;
};

}  // namespace

#if defined(FAULT_LEAK_PER_LOAD)
// Taken when the library loads, never given back; exported, so that the
// compiler cannot drop the allocation.
#if defined(_WIN32)
__declspec(dllexport) void* faultLeakedAtLoad = nullptr;
#else
__attribute__((visibility("default"))) void* faultLeakedAtLoad = nullptr;
#endif
namespace {
const bool leaked = (faultLeakedAtLoad = std::malloc(4096), std::memset(faultLeakedAtLoad, 1, 4096), true);
}  // namespace
#endif

FAULT_PLUGIN_EXPORT HRESULT ZT_EXPORTCALL ZTCreateInstance(IVisualPlugin** result) {
  void* memory = std::malloc(sizeof(FaultPlugin));
  *result = memory != nullptr ? new (memory) FaultPlugin : nullptr;
  return memory != nullptr ? S_OK : E_OUTOFMEMORY;
}

FAULT_PLUGIN_EXPORT int32_t ZT_EXPORTCALL SetDLLAccessPath(const char*) { return 0; }
