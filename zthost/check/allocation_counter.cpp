// zthost's own operator new, counting, so that check can say how often a
// plug-in's Draw allocates. Linked into the program only (the test programs
// count with their own), natively and without sanitizers, and exported, so
// that the plug-in's allocations come here too. The other forms of new and
// delete reach these two through the runtime's defaults.
#include <atomic>
#include <cstdlib>
#include <new>

#include "zthost/check/check.h"

namespace {

std::atomic<long> allocations{0};

long Allocations() { return allocations.load(std::memory_order_relaxed); }

const bool registered = (zthost::SetAllocationCounter(Allocations), true);

}  // namespace

#define ZTHOST_EXPORTED __attribute__((visibility("default")))

ZTHOST_EXPORTED void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}

ZTHOST_EXPORTED void operator delete(void* block) noexcept { std::free(block); }
ZTHOST_EXPORTED void operator delete(void* block, std::size_t) noexcept { std::free(block); }
