// The module's outside face besides ZTCreateInstance (analyzer/): the
// library entry point and the path export. On Windows the exports are named
// by ztgraph.def, undecorated, __stdcall.
#pragma once

#include <cstdint>

#include "host/com.h"
#include "platform/win32.h"

// Attach connects to the host's resource manager, detach disconnects; other
// reasons do nothing. Always TRUE: a missing resource manager never stops
// the load.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Stores the host's path list (name=directory entries) in the process-wide
// table. Null stores nothing. Always 0.
extern "C" ZT_VISIBLE int32_t ZT_EXPORTCALL SetDLLAccessPath(const char* pathList);
