// The small libraries that the loader and module tests open. Every one
// exports TestLibIdentity, telling which build of it was loaded; the path
// library also exports SetDLLAccessPath, which records what it receives.
#pragma once

#include <cstdint>

#include "host/com.h"

#if defined(_WIN32)
#define ZT_TESTLIB_EXPORT extern "C" __declspec(dllexport)
#else
#define ZT_TESTLIB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Identities of the builds.
constexpr int32_t kTestLibBesideExecutable = 1;   // zt_testlib_paths beside the test
constexpr int32_t kTestLibInCommonDirectory = 2;  // its copy in loader-common/
constexpr int32_t kTestLibPlain = 3;              // zt_testlib_plain: no SetDLLAccessPath

typedef int32_t(ZT_CDECL* TestLibIdentityFunction)();
// The calls of SetDLLAccessPath so far.
typedef int32_t(ZT_CDECL* TestLibCallsFunction)();
// The bytes of the last list received, its closing empty entry included;
// the result is their number.
typedef int32_t(ZT_CDECL* TestLibReceivedFunction)(const char** bytes);
