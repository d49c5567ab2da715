// The small libraries that the loader and module tests open. Every one
// exports TestLibIdentity, telling which build of it was loaded; the path
// library also exports SetDLLAccessPath, which records what it receives.
#pragma once

#include <cstdint>

#include "host/com.h"

#include "tests/support/path_list_recorder.h"

#define ZT_TESTLIB_EXPORT ZT_TEST_EXPORT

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
