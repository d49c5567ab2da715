// A visual plug-in that records what its host hands it, for the tests of
// the Audacious chunk bridge: each Draw's samples, each format, update rate
// and size, and how often its levels were reset. Its bytes per update and its update rate follow the
// interface's own rules (bytes per second over updates per second, made even; position * 15 / (maximum -
// minimum) + 5), as the real plug-in does; with RECORDER_FIXED_RATE it keeps 20 updates per second whatever
// it is asked, as a plug-in may. The test reads the record through ZtRecorded.
#include <cstring>
#include <vector>

#include "host/visual_plugin.h"
#include "tests/audacious/recorder.h"

namespace {

zt_test::Recording recording;

class RecordingPlugin final : public IVisualPlugin {
 public:
  HRESULT ZT_COMCALL QueryInterface(const void* id, void** result) override {
    if (!SameInterfaceId(id, IID_IVisualPlugin) && !SameInterfaceId(id, IID_IUnknown_ZT)) {
      *result = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *result = this;
    return S_OK;
  }
  LONG ZT_COMCALL AddRef() override { return ++count; }
  LONG ZT_COMCALL Release() override {
    const LONG left = --count;
    if (left <= 0) delete this;
    return left > 0 ? left : 0;
  }
  HRESULT ZT_COMCALL SetExtent(int32_t, int32_t, int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL Reserved4() override { return S_OK; }
  HRESULT ZT_COMCALL SetAudioFormat(const AudioFormat* f) override {
    format = *f;
    recording.formats.push_back({f->channels, static_cast<int>(f->samplesPerSecond), f->bitsPerSample});
    return S_OK;
  }
  HRESULT ZT_COMCALL Reserved6(int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL Draw(HDC, const int16_t* samples, int32_t byteCount) override {
    zt_test::RecordedDraw draw;
    draw.byteCount = byteCount;
    if (samples != nullptr && byteCount > 0) draw.samples.assign(samples, samples + byteCount / 2);
    recording.draws.push_back(std::move(draw));
    return S_OK;
  }
  HRESULT ZT_COMCALL Reserved8(int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL SetSize(int32_t width, int32_t height) override {
    recording.sizes.push_back({width, height});
    return S_OK;
  }
  HRESULT ZT_COMCALL GetUpdatePeriod(int32_t* ms) override {
    *ms = 1000 / updatesPerSecond;
    return S_OK;
  }
  HRESULT ZT_COMCALL GetBytesPerUpdate(int32_t* bytes) override {
    const uint32_t perSecond = format.bitsPerSample / 8 * format.samplesPerSecond * format.channels;
    int32_t n = static_cast<int32_t>(perSecond / static_cast<uint32_t>(updatesPerSecond));
    if (n > 0 && n % 2 != 0) ++n;
    *bytes = n;
    return S_OK;
  }
  HRESULT ZT_COMCALL SetUpdateRate(uint32_t position, uint32_t minimum, uint32_t maximum) override {
    recording.rates.push_back({position, minimum, maximum});
#if !defined(RECORDER_FIXED_RATE)
    updatesPerSecond = static_cast<int32_t>(position * 15 / (maximum - minimum) + 5);
#endif
    return S_OK;
  }
  HRESULT ZT_COMCALL Reserved13(int32_t, int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL Reserved14(int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL Reserved15(int32_t) override { return S_OK; }
  HRESULT ZT_COMCALL SetColors(const uint32_t*) override { return S_OK; }
  HRESULT ZT_COMCALL GetDisplayName(char* destination, int32_t size) override {
    return Copy(destination, size);
  }
  HRESULT ZT_COMCALL GetMenuText(char* destination, int32_t size) override { return Copy(destination, size); }
  HRESULT ZT_COMCALL Unfreeze() override { return S_OK; }
  HRESULT ZT_COMCALL ResetAndFreeze() override { return S_OK; }
  HRESULT ZT_COMCALL Freeze21() override { return S_OK; }
  HRESULT ZT_COMCALL Freeze22() override { return S_OK; }
  HRESULT ZT_COMCALL Freeze23() override { return S_OK; }
  HRESULT ZT_COMCALL ResetLevels() override {
    ++recording.levelResets;
    return S_OK;
  }
  HRESULT ZT_COMCALL SetOptionValue(uint32_t) override { return S_OK; }
  HRESULT ZT_COMCALL GetOptionValue(uint32_t* value) override {
    *value = 4;
    return S_OK;
  }

 private:
  static HRESULT Copy(char* destination, int32_t size) {
    if (size > 0) std::strncpy(destination, "Recorder", static_cast<size_t>(size - 1))[size - 1] = '\0';
    return S_OK;
  }

  LONG count = 1;
  AudioFormat format = {};
  int32_t updatesPerSecond = 20;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT ZT_EXPORTCALL
ZTCreateInstance(IVisualPlugin** result) {
  *result = new RecordingPlugin;
  return S_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t ZT_EXPORTCALL SetDLLAccessPath(const char*) {
  return 0;
}

extern "C" __attribute__((visibility("default"))) zt_test::Recording* ZtRecorded() { return &recording; }
