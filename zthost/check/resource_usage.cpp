#include "zthost/check/resource_usage.h"

#include <cstdint>
#include <fstream>

#include "platform/win32.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <malloc.h>
#include <pthread.h>
#endif

#if defined(ZTHOST_SANITIZED)
// The sanitizers' allocators keep their own count (their public interface;
// GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zthost {
namespace {

#if defined(ZTHOST_ADDRESS_SANITIZED)
// Under ASan glibc's list of exit functions gains a block every few cycles
// of a library loaded and unloaded (about 195 bytes a cycle, none without
// ASan); a plug-in's leak is LeakSanitizer's to find there.
constexpr long kHeapAllowancePerCycle = 256;
#else
constexpr long kHeapAllowancePerCycle = 0;
#endif

#if defined(_WIN32)
// Handle values are multiples of 4 from 4 up, handed out lowest free first,
// so the table is dense: probing stops a long gap past the last one found.
// Each probe is a call to the server under Wine, and the server is shared
// by every Wine process of the prefix.
long CountHandles() {
  constexpr uintptr_t kGap = 4 * 1024;
  long n = 0;
  for (uintptr_t value = 4, last = 0; value <= last + kGap; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++n;
      last = value;
    }
  }
  return n;
}

long HeapBytesInUse() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  long bytes = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += static_cast<long>(entry.cbData);
    HeapUnlock(heaps[i]);
  }
  return bytes;
}
#else
void CountMappings(long& all, long& ofFiles) {
  std::ifstream file("/proc/self/maps");
  all = ofFiles = 0;
  for (std::string line; std::getline(file, line);) {
    ++all;
    if (line.find('/') != std::string::npos) ++ofFiles;
  }
}

long CountDescriptors() {
  long n = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n - 1;  // the directory's own
}

long HeapBytesInUse() {
#if defined(ZTHOST_SANITIZED)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long>(mallinfo2().uordblks);
#endif
}
#endif

}  // namespace

ResourceUsage MeasureResources() {
  ResourceUsage u;
#if defined(_WIN32)
  const DWORD slot = TlsAlloc();
  u.nextSlot = static_cast<long>(slot);
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  u.handles = CountHandles();
#else
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) == 0) {
    u.nextSlot = static_cast<long>(key);
    pthread_key_delete(key);
  }
  u.descriptors = CountDescriptors();
  CountMappings(u.mappings, u.fileMappings);
#endif
  // Last, so that nothing measured after it allocates.
  u.heapBytes = HeapBytesInUse();
  return u;
}

GrowthVerdict MeasureGrowth(int warmUp, int cyclesPerWindow, bool loadsLibraries,
                            const std::function<bool()>& cycle) {
  GrowthVerdict verdict;
  for (int i = 0; i < warmUp; ++i)
    if (!cycle()) {
      verdict.ran = false;
      return verdict;
    }
  struct Resource {
    const char* name;
    long ResourceUsage::*field;
    long allowancePerCycle;
    int grewIn = 0;
    long total = 0;
  };
  Resource resources[] = {
    {"heap bytes in use", &ResourceUsage::heapBytes, loadsLibraries ? kHeapAllowancePerCycle : 0},
    {"thread-local slots", &ResourceUsage::nextSlot, 0},
#if defined(_WIN32)
    {"handles", &ResourceUsage::handles, 0},
#else
    {"descriptors", &ResourceUsage::descriptors, 0},
    {"file mappings", &ResourceUsage::fileMappings, 0},
#if !defined(ZTHOST_SANITIZED)
    // The sanitizers' runtimes map more as they record the call stacks of a
    // library loaded at a new address: their own mappings grow by design.
    {"mappings", &ResourceUsage::mappings, 0},
#endif
#endif
  };
  ResourceUsage before = MeasureResources();
  for (int window = 0; window < kGrowthWindows; ++window) {
    for (int i = 0; i < cyclesPerWindow; ++i)
      if (!cycle()) {
        verdict.ran = false;
        return verdict;
      }
    const ResourceUsage after = MeasureResources();
    for (Resource& r : resources) {
      const long growth = after.*r.field - before.*r.field;
      r.total += growth;
      if (growth > r.allowancePerCycle * cyclesPerWindow) ++r.grewIn;
    }
    before = after;
  }
  const long cycles = long{kGrowthWindows} * cyclesPerWindow;
  for (const Resource& r : resources)
    if (r.grewIn == kGrowthWindows)
      verdict.growths.push_back(std::string(r.name) + " grew in each of " + std::to_string(kGrowthWindows) +
                                " windows of " + std::to_string(cyclesPerWindow) + " cycles, " +
                                std::to_string(r.total) + " in " + std::to_string(cycles) +
                                " cycles: about " + std::to_string((r.total + cycles / 2) / cycles));
  return verdict;
}

}  // namespace zthost
