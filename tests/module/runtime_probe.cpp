// A library linked as the module's libraries are (no C++ standard library,
// the hand-written runtime pieces instead), so that the tests can put those
// pieces to work: a function-local static raced by several threads, and the
// allocation operators' promises.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "host/com.h"
#include "platform/win32.h"
#include "tests/support/test_export.h"

namespace {

std::atomic<int32_t> arrived{0};
std::atomic<int32_t> constructions{0};
int32_t expectedThreads = 0;

// Its constructor waits, within a bound, until every racing thread has
// arrived at the static, so that all of them meet its guard while it runs.
struct Slow {
  Slow() {
    constructions.fetch_add(1);
    for (int32_t spins = 0; spins < 2000000 && arrived.load() < expectedThreads; ++spins) SwitchToThread();
  }
  int32_t value = 42;
};

}  // namespace

ZT_TEST_EXPORT void ZT_CDECL ProbeExpectThreads(int32_t threads) { expectedThreads = threads; }

// The address of the one static; each caller counts as arrived first.
ZT_TEST_EXPORT const int32_t* ZT_CDECL ProbeGuardedStatic() {
  arrived.fetch_add(1);
  static Slow slow;
  return &slow.value;
}

ZT_TEST_EXPORT int32_t ZT_CDECL ProbeConstructions() { return constructions.load(); }

// 1 when an aligned operator new of `size` bytes gives a block on that
// alignment, 0 when it does not, -1 when it gives none.
ZT_TEST_EXPORT int32_t ZT_CDECL ProbeAlignedNew(uint32_t size, uint32_t alignment, int32_t nothrow) {
  const std::align_val_t align = static_cast<std::align_val_t>(alignment);
  void* block = nothrow ? ::operator new(size, align, std::nothrow) : ::operator new(size, align);
  if (block == nullptr) return -1;
  const int32_t aligned = reinterpret_cast<uintptr_t>(block) % alignment == 0 ? 1 : 0;
  static_cast<unsigned char*>(block)[size > 0 ? size - 1 : 0] = 0x55;  // the block is usable to its end
  ::operator delete(block, align);
  return aligned;
}

// Whether the non-throwing operator new answers null, rather than ending the
// process, for a size no heap can give.
ZT_TEST_EXPORT int32_t ZT_CDECL ProbeNothrowHugeIsNull() {
  void* block = ::operator new(static_cast<std::size_t>(-1) / 2, std::nothrow);
  ::operator delete(block);
  return block == nullptr ? 1 : 0;
}

// Whether two allocations of 0 bytes are two distinct blocks.
ZT_TEST_EXPORT int32_t ZT_CDECL ProbeZeroSizedAreDistinct() {
  void* a = ::operator new(0, std::nothrow);
  void* b = ::operator new[](0, std::nothrow);
  const int32_t distinct = a != nullptr && b != nullptr && a != b ? 1 : 0;
  ::operator delete(a);
  ::operator delete[](b);
  return distinct;
}
