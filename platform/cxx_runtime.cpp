// The few pieces of the C++ runtime that the module's libraries use, for the
// libraries that are linked without the C++ standard library (ztgraph and
// the two host-library stand-ins). The standard library's own versions come
// with a thread library, an unwinder and an exception pool that a library
// cannot give back when it unloads; these hold nothing at all.
//
// Linked into those libraries only: a program or test library keeps the
// standard library's pieces (and a test its counting operators).
//
// Nothing here throws. The throwing forms of operator new end the process
// when memory runs out, as an uncaught bad_alloc would; the module itself
// only ever asks for the non-throwing forms and handles a null result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/win32.h"

#if !defined(_WIN32)
#include <sched.h>
#endif

namespace std {
const nothrow_t nothrow{};
}  // namespace std

namespace {

// malloc(0) may answer null; operator new must give a distinct block.
void* AllocateBlock(std::size_t size) { return std::malloc(size != 0 ? size : 1); }

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const std::size_t align = static_cast<std::size_t>(alignment);
  if (size == 0) size = 1;
#if defined(_WIN32)
  return _aligned_malloc(size, align);
#else
  void* block = nullptr;
  const std::size_t wordAlign = align < sizeof(void*) ? sizeof(void*) : align;
  return posix_memalign(&block, wordAlign, size) == 0 ? block : nullptr;
#endif
}

void FreeAligned(void* block) {
#if defined(_WIN32)
  _aligned_free(block);
#else
  std::free(block);
#endif
}

[[noreturn]] void OutOfMemory() { std::abort(); }

void GiveWay() {
#if defined(_WIN32)
  SwitchToThread();
#else
  sched_yield();
#endif
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = AllocateBlock(size);
  if (block == nullptr) OutOfMemory();
  return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateBlock(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

void* operator new(std::size_t size, std::align_val_t alignment) {
  void* block = AllocateAligned(size, alignment);
  if (block == nullptr) OutOfMemory();
  return block;
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}

void operator delete(void* block, std::align_val_t) noexcept { FreeAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { FreeAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { FreeAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { FreeAligned(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(block); }

// Function-local statics stay thread-safe. The guard's first byte is the
// compiler's own "constructed" flag (it tests it inline); the second is a
// lock of that one guard, so a slow constructor holds up only the threads
// waiting for the same static.
extern "C" {

int __cxa_guard_acquire(std::uint64_t* guard) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(guard);
  if (__atomic_load_n(&bytes[0], __ATOMIC_ACQUIRE) != 0) return 0;
  while (__atomic_exchange_n(&bytes[1], 1, __ATOMIC_ACQUIRE) != 0) GiveWay();
  if (__atomic_load_n(&bytes[0], __ATOMIC_ACQUIRE) != 0) {
    __atomic_store_n(&bytes[1], 0, __ATOMIC_RELEASE);
    return 0;
  }
  return 1;  // the caller constructs, then releases
}

void __cxa_guard_release(std::uint64_t* guard) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(guard);
  __atomic_store_n(&bytes[0], 1, __ATOMIC_RELEASE);
  __atomic_store_n(&bytes[1], 0, __ATOMIC_RELEASE);
}

// Only reached when a constructor throws, which nothing here does.
void __cxa_guard_abort(std::uint64_t* guard) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(guard);
  __atomic_store_n(&bytes[1], 0, __ATOMIC_RELEASE);
}

void __cxa_pure_virtual() { std::abort(); }

}  // extern "C"

// What header-only containers call when a precondition fails. Nothing in
// the module reaches them; without exceptions they end the process.
namespace std {
[[noreturn]] void __throw_bad_alloc() { std::abort(); }
[[noreturn]] void __throw_bad_array_new_length() { std::abort(); }
[[noreturn]] void __throw_length_error(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
[[noreturn]] void __throw_logic_error(const char*) { std::abort(); }
[[noreturn]] void __throw_invalid_argument(const char*) { std::abort(); }
}  // namespace std
