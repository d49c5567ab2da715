// The test's LoadResourceText, standing in for the module's resource
// connection: it records each call and writes nothing.
#pragma once

#include <cstdint>

struct ResourceTextCall {
  int calls = 0;
  uint32_t stringId = 0;
  char* destination = nullptr;
  int32_t size = 0;
};

// The calls seen since the last reset; each call returns `result`.
ResourceTextCall& LastResourceTextCall();
void ResetResourceTextCalls(int32_t result);
