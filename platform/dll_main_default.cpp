// The entry point of a DLL with nothing of its own to do at attach or
// detach; its static objects are still constructed and destroyed around it.
#include "platform/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
