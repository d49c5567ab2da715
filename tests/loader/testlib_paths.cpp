// A library that takes the path list as a host library does, recording it.
#include <cstring>

#include "tests/loader/testlib.h"

namespace {

char received[4096];
int32_t receivedSize = 0;
int32_t calls = 0;

}  // namespace

ZT_TESTLIB_EXPORT int32_t ZT_CDECL SetDLLAccessPath(const char* pathList) {
  ++calls;
  receivedSize = 0;
  if (pathList == nullptr) return 0;
  // Entries up to and including the empty one that closes the list.
  std::size_t size = 0;
  for (;;) {
    std::size_t entry = std::strlen(pathList + size);
    size += entry + 1;
    if (entry == 0) break;
  }
  if (size > sizeof received) size = sizeof received;
  std::memcpy(received, pathList, size);
  receivedSize = static_cast<int32_t>(size);
  return 0;
}

ZT_TESTLIB_EXPORT int32_t ZT_CDECL TestLibCalls() { return calls; }

ZT_TESTLIB_EXPORT int32_t ZT_CDECL TestLibReceived(const char** bytes) {
  *bytes = received;
  return receivedSize;
}

ZT_TESTLIB_EXPORT int32_t ZT_CDECL TestLibIdentity() { return ZT_TESTLIB_IDENTITY; }
