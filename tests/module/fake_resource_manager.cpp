// The fake behind fake_resource_manager.h. Built twice: with QVCreateInstance,
// and (ZT_FAKE_WITHOUT_CREATE) without it.
#include "tests/module/fake_resource_manager.h"

#include <cstring>

#include "host/resource_manager.h"

#if defined(_WIN32)
#define ZT_FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define ZT_FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Shared by the manager object and the exported functions, and zeroed whenever the library is
// loaded afresh. Settings are read at the time of each call, so a test must write them through
// FakeRecord before the module asks.
FakeManagerRecord record{};

class FakeManager final : public IResourceManager {
 public:
  HRESULT ZT_COMCALL QueryInterface(const void*, void** result) override {
    ++record.otherCalls;
    *result = nullptr;
    return E_NOINTERFACE;
  }
  LONG ZT_COMCALL AddRef() override {
    ++record.otherCalls;
    return 2;
  }
  // The manager is a static object, so nothing is destroyed here; the answer is the configured
  // number, not a real reference count.
  LONG ZT_COMCALL Release() override {
    ++record.releaseCalls;
    return record.releaseResult;
  }
  HRESULT ZT_COMCALL RegisterModule(HINSTANCE instance, int32_t moduleId) override {
    ++record.registerCalls;
    record.registeredInstance = instance;
    record.registeredModuleId = moduleId;
    return E_FAIL;  // ignored by the module
  }
  HRESULT ZT_COMCALL Reserved4() override { return Other(); }
  HRESULT ZT_COMCALL UnregisterModule(HINSTANCE instance) override {
    ++record.unregisterCalls;
    record.unregisteredInstance = instance;
    return E_FAIL;
  }
  HRESULT ZT_COMCALL Reserved6() override { return Other(); }
  HRESULT ZT_COMCALL Reserved7() override { return Other(); }
  HRESULT ZT_COMCALL Reserved8() override { return Other(); }
  HRESULT ZT_COMCALL Reserved9() override { return Other(); }
  HRESULT ZT_COMCALL Reserved10() override { return Other(); }
  HRESULT ZT_COMCALL Reserved11() override { return Other(); }
  HRESULT ZT_COMCALL Reserved12() override { return Other(); }
  // Look-ups may come from several threads at once.
  int32_t ZT_COMCALL GetString(uint32_t stringId, char* destination, int32_t size) override {
    // Each field is atomic by itself, not the group: with overlapping calls the count stays exact,
    // but id, destination and size may come from different callers.
    __atomic_add_fetch(&record.getStringCalls, 1, __ATOMIC_SEQ_CST);
    __atomic_store_n(&record.stringId, stringId, __ATOMIC_SEQ_CST);
    __atomic_store_n(&record.destination, destination, __ATOMIC_SEQ_CST);
    __atomic_store_n(&record.size, size, __ATOMIC_SEQ_CST);
    return __atomic_load_n(&record.getStringResult, __ATOMIC_SEQ_CST);
  }

 private:
  // Shares one counter with QueryInterface and AddRef, so a single check for zero covers them all.
  HRESULT Other() {
    ++record.otherCalls;
    return E_NOTIMPL;
  }
};

FakeManager manager;

}  // namespace

ZT_FAKE_EXPORT FakeManagerRecord* ZT_CDECL FakeRecord() { return &record; }

#if !defined(ZT_FAKE_WITHOUT_CREATE)
ZT_FAKE_EXPORT HRESULT ZT_EXPORTCALL QVCreateInstance(IResourceManager** result) {
  // Counted before the outcome is chosen, so a withheld manager still shows as an attempt.
  ++record.createCalls;
  *result = record.withholdManager == 0 ? &manager : nullptr;
  return *result != nullptr ? S_OK : E_FAIL;
}
#endif

ZT_FAKE_EXPORT int32_t ZT_EXPORTCALL SetDLLAccessPath(const char* pathList) {
  ++record.pathListCalls;
  std::size_t size = 0;
  // Walks NUL-terminated entries up to and including the empty one: "A=b\0\0" gives 4, then 5. An
  // empty list gives 1.
  for (;;) {
    std::size_t entry = std::strlen(pathList + size);
    size += entry + 1;
    if (entry == 0) break;
  }
  // Longer lists are cut to 1024 bytes, and the recorded size is then the cut one.
  if (size > sizeof record.pathList) size = sizeof record.pathList;
  std::memcpy(record.pathList, pathList, size);
  record.pathListSize = static_cast<int32_t>(size);
  return 0;
}
