// The host's resource-manager library, in our own version. A module
// registers its instance handle under a module id; GetString then serves the
// strings of that module's string table to whoever asks with the module id in
// the high word of the string id and the string id in the low word.
//
// All state lives in the manager object, none in static objects: at process
// exit Windows may detach this library before the module that loaded it, and
// that module's detach still releases its manager.
#include <cstdint>
#include <cstring>
#include <new>

#include "host/resource_manager.h"
#include "platform/win32.h"

namespace {

class ResourceManager final : public IResourceManager {
 public:
  ResourceManager() : refCount(1), registrations(nullptr), registrationCount(0), registrationCapacity(0) {
    InitializeCriticalSection(&lock);
  }

  HRESULT ZT_COMCALL QueryInterface(const void* interfaceId, void** result) override {
    if (result == nullptr) return E_FAIL;
    *result = nullptr;
    if (interfaceId == nullptr || !SameInterfaceId(interfaceId, IID_IUnknown_ZT)) return E_NOINTERFACE;
    AddRef();
    *result = static_cast<IResourceManager*>(this);
    return S_OK;
  }

  LONG ZT_COMCALL AddRef() override { return InterlockedIncrement(&refCount); }

  LONG ZT_COMCALL Release() override {
    LONG left = InterlockedDecrement(&refCount);
    if (left > 0) return left;
    delete this;
    return 0;
  }

  // A module id already registered gets the new handle.
  HRESULT ZT_COMCALL RegisterModule(HINSTANCE instance, int32_t moduleId) override {
    uint16_t id = static_cast<uint16_t>(moduleId);
    EnterCriticalSection(&lock);
    HRESULT result = S_OK;
    if (Registration* known = Find(id)) {
      known->instance = instance;
    } else if (registrationCount < registrationCapacity || Grow()) {
      registrations[registrationCount++] = Registration{instance, id};
    } else {
      result = E_OUTOFMEMORY;
    }
    LeaveCriticalSection(&lock);
    return result;
  }

  // Forgets every module id registered with this handle; S_FALSE when none.
  HRESULT ZT_COMCALL UnregisterModule(HINSTANCE instance) override {
    EnterCriticalSection(&lock);
    HRESULT result = S_FALSE;
    for (uint32_t i = 0; i < registrationCount;) {
      if (registrations[i].instance == instance) {
        registrations[i] = registrations[--registrationCount];
        result = S_OK;
      } else {
        ++i;
      }
    }
    LeaveCriticalSection(&lock);
    return result;
  }

  HRESULT ZT_COMCALL Reserved4() override { return E_NOTIMPL; }
  HRESULT ZT_COMCALL Reserved6() override { return E_NOTIMPL; }
  HRESULT ZT_COMCALL Reserved7() override { return E_NOTIMPL; }
  HRESULT ZT_COMCALL Reserved8() override { return E_NOTIMPL; }
  HRESULT ZT_COMCALL Reserved9() override { return E_NOTIMPL; }
  HRESULT ZT_COMCALL Reserved10() override { return E_NOTIMPL; }
  HRESULT ZT_COMCALL Reserved11() override { return E_NOTIMPL; }
  HRESULT ZT_COMCALL Reserved12() override { return E_NOTIMPL; }

  // The string as 8-bit text with its NUL, cut to fit `size` bytes; the
  // result is the number of characters copied, 0 when there is no such
  // module or string (the destination then holds an empty text).
  int32_t ZT_COMCALL GetString(uint32_t stringId, char* destination, int32_t size) override {
    // LoadStringA with a size of 0 would hand out a pointer into the
    // resource instead of copying.
    if (destination == nullptr || size <= 0) return 0;
    destination[0] = '\0';
    EnterCriticalSection(&lock);
    Registration* module = Find(static_cast<uint16_t>(stringId >> 16));
    HINSTANCE instance = module != nullptr ? module->instance : nullptr;
    LeaveCriticalSection(&lock);
    if (instance == nullptr) return 0;
    int copied = LoadStringA(instance, stringId & 0xFFFFu, destination, size);
    return copied > 0 ? copied : 0;
  }

 private:
  struct Registration {
    HINSTANCE instance;
    uint16_t moduleId;
  };

  ~ResourceManager() {
    ::operator delete(registrations);
    DeleteCriticalSection(&lock);
  }

  Registration* Find(uint16_t moduleId) {
    for (uint32_t i = 0; i < registrationCount; ++i) {
      if (registrations[i].moduleId == moduleId) return &registrations[i];
    }
    return nullptr;
  }

  bool Grow() {
    uint32_t capacity = registrationCapacity == 0 ? 4 : registrationCapacity * 2;
    auto* grown = static_cast<Registration*>(::operator new(capacity * sizeof(Registration), std::nothrow));
    if (grown == nullptr) return false;
    if (registrationCount > 0) std::memcpy(grown, registrations, registrationCount * sizeof(Registration));
    ::operator delete(registrations);
    registrations = grown;
    registrationCapacity = capacity;
    return true;
  }

  LONG volatile refCount;
  CRITICAL_SECTION lock;  // registrations may change while another thread asks for a string
  Registration* registrations;
  uint32_t registrationCount;
  uint32_t registrationCapacity;
};

}  // namespace

// Stores a manager holding one reference for the caller, or null.
extern "C" ZT_VISIBLE HRESULT ZT_EXPORTCALL QVCreateInstance(IResourceManager** result) {
  if (result == nullptr) return E_FAIL;
  *result = new (std::nothrow) ResourceManager();
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}
