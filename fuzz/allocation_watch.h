// The largest heap block asked for while a piece of code runs, for targets
// that must show that no input can make their subject allocate much. The
// sanitizer allocator reports every allocation to a hook; where there is no
// such allocator (plain and Windows builds of the replay) nothing is watched
// and Available() says so.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_FUZZ_WATCH_ALLOCATIONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZT_FUZZ_WATCH_ALLOCATIONS)
#define ZT_FUZZ_WATCH_ALLOCATIONS 1
#endif
#if defined(ZT_FUZZ_WATCH_ALLOCATIONS)
// The sanitizer runtimes' own entry point (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace zt_fuzz {

namespace watch_detail {
// One process-wide watch: targets run one input at a time, on one thread.
inline bool watching = false;
inline size_t largest = 0;

#if defined(ZT_FUZZ_WATCH_ALLOCATIONS)
inline void OnMalloc(const volatile void*, size_t size) {
  if (watching && size > largest) largest = size;
}
inline void OnFree(const volatile void*) {}
inline bool Install() { return __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0; }
#else
inline bool Install() { return false; }
#endif
}  // namespace watch_detail

class AllocationWatch {
 public:
  AllocationWatch() {
    static const bool installed = watch_detail::Install();
    available = installed;
    watch_detail::largest = 0;
    watch_detail::watching = true;
  }
  ~AllocationWatch() { watch_detail::watching = false; }
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  bool Available() const { return available; }
  // Bytes of the largest block asked for since the watch began.
  size_t Largest() const { return watch_detail::largest; }

 private:
  bool available = false;
};

}  // namespace zt_fuzz
