// A library for the robustness tests to open: it takes the path list as a
// host library does and records it, and it carries the module's string table,
// so that its handle can be registered with the resource manager.
#pragma once

#include <cstdint>

#include "host/com.h"

// Calls of SetDLLAccessPath since the last reset.
typedef int32_t(ZT_CDECL* PeerCallsFunction)();
// The bytes of the last list received, its closing empty entry included; the
// result is their number.
typedef int32_t(ZT_CDECL* PeerReceivedFunction)(const char** bytes);
typedef void(ZT_CDECL* PeerResetFunction)();
