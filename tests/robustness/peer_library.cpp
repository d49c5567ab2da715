#include "tests/robustness/peer_library.h"

#include <cstring>

#if defined(_WIN32)
#define PEER_EXPORT extern "C" __declspec(dllexport)
#else
#define PEER_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

char received[4096];
int32_t receivedSize = 0;
int32_t calls = 0;

}  // namespace

PEER_EXPORT int32_t ZT_CDECL SetDLLAccessPath(const char* pathList) {
  ++calls;
  receivedSize = 0;
  if (pathList == nullptr) return 0;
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

PEER_EXPORT int32_t ZT_CDECL PeerCalls() { return calls; }

PEER_EXPORT int32_t ZT_CDECL PeerReceived(const char** bytes) {
  *bytes = received;
  return receivedSize;
}

PEER_EXPORT void ZT_CDECL PeerReset() {
  calls = 0;
  receivedSize = 0;
}
