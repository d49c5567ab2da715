// What the test libraries do with the path list a module hands on, as a host
// library takes it: count the call and keep the bytes, up to and including
// the empty entry that closes the list. Each library holds its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/support/test_export.h"

namespace zt_test {

class PathListRecorder {
 public:
  // A null list counts as a call and leaves nothing received. A list longer
  // than the record is kept cut short.
  void Record(const char* pathList) {
    ++calls;
    receivedSize = 0;
    if (pathList == nullptr) return;
    std::size_t size = 0;
    for (;;) {
      std::size_t entry = std::strlen(pathList + size);
      size += entry + 1;
      if (entry == 0) break;
    }
    if (size > sizeof received) size = sizeof received;
    std::memcpy(received, pathList, size);
    receivedSize = static_cast<int32_t>(size);
  }

  int32_t Calls() const { return calls; }
  // The bytes of the last list; the result is their number.
  int32_t Received(const char** bytes) const {
    *bytes = received;
    return receivedSize;
  }
  void Reset() {
    calls = 0;
    receivedSize = 0;
  }

 private:
  char received[4096];
  int32_t receivedSize = 0;
  int32_t calls = 0;
};

}  // namespace zt_test
