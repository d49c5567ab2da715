// The library entry point. The runtime constructs the module's static
// objects (the path table, then the empty string) before the attach and
// destroys them after the detach, so both exist for all of the work here.
#include "module/entry_points.h"
#include "module/resource_connection.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      AttachResources(instance);
      break;
    case DLL_PROCESS_DETACH:
      DetachResources();
      break;
    default:  // thread attach and detach: nothing of ours is per thread
      break;
  }
  return TRUE;
}
