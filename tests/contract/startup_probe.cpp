// A DLL built in the platform's C++ ABI with static objects, to watch its
// start-up (platform/dll_startup_msvc.cpp) at work: each event goes to the
// loading program's exported ZTStartupRecord, when it has one.
#include "host/com.h"
#include "platform/win32.h"

namespace {

typedef void(ZT_CDECL* RecordFunction)(const char* event);

void Record(const char* event) {
  const RecordFunction record = reinterpret_cast<RecordFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA(nullptr), "ZTStartupRecord")));
  if (record != nullptr) record(event);
}

struct Witness {
  Witness(const char* constructed, const char* destroyed) : destroyedEvent(destroyed) { Record(constructed); }
  ~Witness() { Record(destroyedEvent); }
  const char* destroyedEvent;
};

// Declared in the opposite order of their priorities: the priorities decide.
Witness unprioritised("construct unprioritised", "destroy unprioritised");
Witness second ZT_INIT_PRIORITY(102)("construct 102", "destroy 102");
Witness first ZT_INIT_PRIORITY(101)("construct 101", "destroy 101");

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Record("attach");
  if (reason == DLL_PROCESS_DETACH) Record("detach");
  return TRUE;
}
