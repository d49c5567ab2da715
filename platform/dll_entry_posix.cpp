// Natively, a shared object has no DllMain: this file, linked into a plug-in,
// calls it as the Windows loader would. Attach runs after the object's own
// static constructors; detach is registered with the same exit list as their
// destructors, after them, so it runs before they do, on dlclose and at exit.
#include "platform/win32.h"

#if !defined(_WIN32)

#include <dlfcn.h>
#include <stdlib.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
extern "C" int __cxa_atexit(void (*)(void*), void*, void*);
extern "C" void* __dso_handle;

namespace {

HINSTANCE selfInstance = nullptr;

void DetachModule(void*) { DllMain(selfInstance, DLL_PROCESS_DETACH, nullptr); }

__attribute__((constructor)) void AttachModule() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&AttachModule), &info) != 0 && info.dli_fname != nullptr) {
    // A handle without a reference of its own: it stays valid while the
    // object is loaded, and holding it must not keep the object loaded.
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
      dlclose(handle);
      selfInstance = static_cast<HINSTANCE>(handle);
    }
  }
  DllMain(selfInstance, DLL_PROCESS_ATTACH, nullptr);
  __cxa_atexit(DetachModule, nullptr, &__dso_handle);
}

}  // namespace

#endif
