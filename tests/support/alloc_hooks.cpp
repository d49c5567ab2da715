// The replacement operators live in this file together with the counters'
// API, and the library forces this object into every program that links it
// (see support.cmake), so the operators are never left out of a link.
#include "tests/support/alloc_hooks.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

// Referenced by the linker option of the library: pulls this object in.
extern "C" {
#if !defined(_WIN32)
__attribute__((visibility("default")))
#endif
int zt_test_alloc_anchor = 0;
}

namespace {

// Constant-initialized, so allocations made by static constructors before main already find valid
// counters.
std::atomic<long> allocationCount{0};
std::atomic<long> freeCount{0};
std::atomic<long> allocationsSeen{0};
std::atomic<long> failAt{0};  // 0: no failure armed
std::atomic<bool> failAllAfter{false};

// Numbers every request from 1, failing ones included. fetch_add gives concurrent threads
// different numbers, so a single failure hits one request: with k = 3, requests 1 and 2 pass, 3
// fails, and 4 passes unless failAllAfter is set.
bool ShouldFail() {
  long seen = allocationsSeen.fetch_add(1, std::memory_order_relaxed) + 1;
  long k = failAt.load(std::memory_order_relaxed);
  if (k == 0) return false;
  return seen == k || (seen > k && failAllAfter.load(std::memory_order_relaxed));
}

void* RawAllocate(std::size_t size, std::size_t alignment) {
  // malloc(0) may return null, which CountedAllocate would take for exhausted memory, while a
  // successful operator new must return a non-null block.
  if (size == 0) size = 1;
  // Alignment 0 marks the plain operator forms. CountedFree has to make the same choice, since on
  // Windows a block from _aligned_malloc must go to _aligned_free.
  if (alignment == 0) return std::malloc(size);
#if defined(_WIN32)
  return _aligned_malloc(size, alignment);
#else
  void* block = nullptr;
  return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
#endif
}

// Null only when the injected failure hits or when the system has no memory
// and no new-handler can find some.
void* CountedAllocate(std::size_t size, std::size_t alignment) {
  // Asked once per request, outside the loop, so that retries after a new-handler take no further
  // numbers. An injected failure bypasses the new-handler.
  if (ShouldFail()) return nullptr;
  for (;;) {
    if (void* block = RawAllocate(size, alignment)) {
      allocationCount.fetch_add(1, std::memory_order_relaxed);
      return block;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    handler();  // may throw std::bad_alloc itself
  }
}

void* ThrowingAllocate(std::size_t size, std::size_t alignment) {
  void* block = CountedAllocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* NothrowAllocate(std::size_t size, std::size_t alignment) noexcept {
  // An exception from the new-handler would otherwise leave a noexcept function and end the
  // program through std::terminate.
  try {
    return CountedAllocate(size, alignment);
  } catch (...) {  // from a new-handler
    return nullptr;
  }
}

void CountedFree(void* block, std::size_t alignment) noexcept {
  if (block == nullptr) return;
  freeCount.fetch_add(1, std::memory_order_relaxed);
#if defined(_WIN32)
  // Blocks from posix_memalign go back through plain free, so the alignment matters only on
  // Windows.
  if (alignment != 0) {
    _aligned_free(block);
    return;
  }
#else
  (void)alignment;
#endif
  std::free(block);
}

std::size_t Alignment(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

namespace zt_test {

// With a failure armed, this also restarts its countdown: armed at 5 and reset after 2 requests,
// it strikes the fifth request after the reset.
void ResetAllocationCounts() {
  allocationCount.store(0);
  freeCount.store(0);
  allocationsSeen.store(0);
}

long AllocationCount() { return allocationCount.load(); }
long FreeCount() { return freeCount.load(); }
long AllocationsSeen() { return allocationsSeen.load(); }

void FailAllocationAt(long k, bool andAllAfter) {
  // Disarmed while the count and the mode change, and armed last, so that a request in between is
  // not matched against the old k. Because 0 means disarmed, a k below 1 becomes 1.
  failAt.store(0);
  allocationsSeen.store(0);
  failAllAfter.store(andAllAfter);
  failAt.store(k < 1 ? 1 : k);
}

// Leaves allocationsSeen alone, so a caller can still compare it with k; failAllAfter has no
// effect while failAt is 0.
void StopFailingAllocations() { failAt.store(0); }

}  // namespace zt_test

// Exported natively, so that shared objects loaded by the test bind to them.
#if !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

// The array forms take the same path as the single ones, so a new[] counts as one allocation
// however many elements it holds.
void* operator new(std::size_t size) { return ThrowingAllocate(size, 0); }
void* operator new[](std::size_t size) { return ThrowingAllocate(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NothrowAllocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NothrowAllocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return ThrowingAllocate(size, Alignment(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return ThrowingAllocate(size, Alignment(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return NothrowAllocate(size, Alignment(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return NothrowAllocate(size, Alignment(a));
}

void operator delete(void* block) noexcept { CountedFree(block, 0); }
void operator delete[](void* block) noexcept { CountedFree(block, 0); }
void operator delete(void* block, const std::nothrow_t&) noexcept { CountedFree(block, 0); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { CountedFree(block, 0); }
// The size is ignored, as free needs none; sized and unsized deletes therefore count and release a
// block alike.
void operator delete(void* block, std::size_t) noexcept { CountedFree(block, 0); }
void operator delete[](void* block, std::size_t) noexcept { CountedFree(block, 0); }
void operator delete(void* block, std::align_val_t a) noexcept { CountedFree(block, Alignment(a)); }
void operator delete[](void* block, std::align_val_t a) noexcept { CountedFree(block, Alignment(a)); }
void operator delete(void* block, std::align_val_t a, const std::nothrow_t&) noexcept {
  CountedFree(block, Alignment(a));
}
void operator delete[](void* block, std::align_val_t a, const std::nothrow_t&) noexcept {
  CountedFree(block, Alignment(a));
}
void operator delete(void* block, std::size_t, std::align_val_t a) noexcept {
  CountedFree(block, Alignment(a));
}
void operator delete[](void* block, std::size_t, std::align_val_t a) noexcept {
  CountedFree(block, Alignment(a));
}

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
