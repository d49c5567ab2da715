// A resource-manager library for the connection tests, built under the
// host's file name (qvrs3260.dll): it records what the module asks of it and
// answers as a test configures it. A test that loads it itself reaches the
// record through FakeManagerRecordOf; holding that reference also keeps the
// record alive while the module opens and closes the library.
#pragma once

#include <cstdint>

#include "host/com.h"
#include "platform/win32.h"

struct FakeManagerRecord {
  // Configuration; all zero is the default.
  int32_t withholdManager;  // non-zero: QVCreateInstance stores null
  LONG releaseResult;       // what Release answers
  int32_t getStringResult;  // what GetString answers (it writes nothing)

  // What came.
  int32_t createCalls;
  int32_t registerCalls;
  HINSTANCE registeredInstance;
  int32_t registeredModuleId;
  int32_t unregisterCalls;
  HINSTANCE unregisteredInstance;
  int32_t releaseCalls;
  int32_t getStringCalls;
  uint32_t stringId;
  char* destination;
  int32_t size;
  int32_t otherCalls;  // operations the module has no business calling
  int32_t pathListCalls;
  int32_t pathListSize;  // bytes, the closing empty entry included
  char pathList[1024];
};

typedef FakeManagerRecord*(ZT_CDECL* FakeManagerRecordFunction)();

// The record of the fake loaded at `handle`, or null.
inline FakeManagerRecord* FakeManagerRecordOf(HMODULE handle) {
  FARPROC symbol = GetProcAddress(handle, "FakeRecord");
  if (symbol == nullptr) return nullptr;
  return reinterpret_cast<FakeManagerRecordFunction>(reinterpret_cast<void (*)()>(symbol))();
}
