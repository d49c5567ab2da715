// zthost's own malloc, calloc and realloc, counting, so that check can say
// how often a plug-in's Draw allocates: a plug-in allocates through the C
// runtime's malloc (our plug-in's operator new comes to it too). Each hands
// on to the C library's allocator by the names it exports for just this, so
// the heap stays the one heap. Linked into the program only (the test
// programs count with their own operators), natively without sanitizers,
// which replace malloc themselves.
#include <atomic>
#include <cstddef>

#include "zthost/check/check.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace {

std::atomic<long> allocations{0};

long Allocations() { return allocations.load(std::memory_order_relaxed); }

const bool registered = (zthost::SetAllocationCounter(Allocations), true);

}  // namespace

#define ZTHOST_EXPORTED __attribute__((visibility("default")))

extern "C" ZTHOST_EXPORTED void* malloc(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

extern "C" ZTHOST_EXPORTED void* calloc(size_t count, size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}

extern "C" ZTHOST_EXPORTED void* realloc(void* block, size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
