// Endurance: the real plug-in loaded by file name, as the host loads it, then
// an analyzer created, configured, drawn on a surface, asked for its name,
// released, and the plug-in unloaded, cycle after cycle. After the first
// cycles nothing may grow: not the process's open descriptors or handles,
// its thread-local storage slots, its mappings, its heap blocks, its resident
// or private memory, its GDI objects. Each cycle must also work as the first
// did (the resource manager reached again, the library given back).
//
// Slots and handles are measured as watermarks where the system gives no
// count: both are handed out lowest free first, so the slot or handle a
// probe gets rises with every one left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/visual_plugin.h"
#include "platform/win32.h"
#include "qvgu3260/frame_surface.h"
#include "tests/loader/test_files.h"
#include "tests/support/alloc_hooks.h"

#if defined(_WIN32)
#define PSAPI_VERSION 2  // K32GetProcessMemoryInfo, in kernel32
#include <psapi.h>
#else
#include <dirent.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <fstream>
#endif

namespace {

#if defined(ZT_ENDURANCE_CYCLES)
constexpr int kCycles = ZT_ENDURANCE_CYCLES;
#else
constexpr int kCycles = 1000;
#endif
// Cycles before the baseline: first-use caches of the system's loader, the
// C runtime and the test framework settle there.
constexpr int kWarmUpCycles = 20;

struct Usage {
  long blocks = 0;        // heap blocks allocated and not freed, by the counting operators
  long tlsWatermark = 0;  // the lowest free thread-local storage slot (key natively)
#if defined(_WIN32)
  long handles = 0;
  long handleWatermark = 0;  // the lowest free handle value
  long gdiObjects = 0;
  long privateKiB = 0;
#else
  long descriptors = 0;
  long mappings = 0;      // all of them
  long fileMappings = 0;  // of files: libraries still mapped
  long residentKiB = 0;
  long heapKiB = 0;  // malloc's bytes in use
#endif
};

#if !defined(_WIN32)
void CountMappings(long* all, long* ofFiles) {
  std::ifstream file("/proc/self/maps");
  *all = *ofFiles = 0;
  for (std::string line; std::getline(file, line);) {
    ++*all;
    if (line.find('/') != std::string::npos) ++*ofFiles;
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
#endif

Usage Measure() {
  Usage u;
  u.blocks = zt_test::AllocationCount() - zt_test::FreeCount();
#if defined(_WIN32)
  const DWORD slot = TlsAlloc();
  u.tlsWatermark = static_cast<long>(slot);
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  u.handles = static_cast<long>(handles);
  if (HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    u.handleWatermark = static_cast<long>(reinterpret_cast<uintptr_t>(probe));
    CloseHandle(probe);
  }
  u.gdiObjects = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    u.privateKiB = static_cast<long>(counters.PagefileUsage / 1024);
#else
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) == 0) {
    u.tlsWatermark = static_cast<long>(key);
    pthread_key_delete(key);
  }
  u.descriptors = CountDescriptors();
  CountMappings(&u.mappings, &u.fileMappings);
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  u.residentKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
  u.heapKiB = static_cast<long>(mallinfo2().uordblks / 1024);
#endif
  return u;
}

void Print(const char* when, const Usage& u) {
#if defined(_WIN32)
  std::printf(
      "[ endurance ] %-22s blocks %ld, TLS slot %ld, handles %ld (lowest free %ld), GDI objects %ld, "
      "private %ld KiB\n",
      when, u.blocks, u.tlsWatermark, u.handles, u.handleWatermark, u.gdiObjects, u.privateKiB);
#else
  std::printf(
      "[ endurance ] %-22s blocks %ld, TLS key %ld, descriptors %ld, mappings %ld (%ld of files), "
      "resident %ld KiB, heap %ld KiB\n",
      when, u.blocks, u.tlsWatermark, u.descriptors, u.mappings, u.fileMappings, u.residentKiB, u.heapKiB);
#endif
}

struct CycleResult {
  bool loaded = false;
  HRESULT created = -1;
  int32_t pathResult = -1;
  std::string name;
  LONG released = -1;
};

// One host session with the plug-in, from load to unload.
CycleResult Cycle(FrameSurface& surface, const std::vector<int16_t>& samples) {
  CycleResult r;
  HMODULE module = LoadLibraryA("ztgraph.dll");  // beside this program
  if (module == nullptr) return r;
  r.loaded = true;
  auto create = reinterpret_cast<ZTCreateInstanceFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "ZTCreateInstance")));
  auto setPath = reinterpret_cast<SetDLLAccessPathFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "SetDLLAccessPath")));
  if (setPath != nullptr) r.pathResult = setPath("DT_Plugins=C:\\Plugins\0DT_Common=C:\\Common\\\0");
  IVisualPlugin* plugin = nullptr;
  if (create != nullptr) r.created = create(&plugin);
  if (plugin != nullptr) {
    const AudioFormat stereo = {2, 16, 44100, 0};
    const uint32_t colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    plugin->SetSize(surface.Width(), surface.Height());
    plugin->SetAudioFormat(&stereo);
    plugin->SetColors(colors);
    plugin->SetUpdateRate(50, 0, 100);
    for (int frame = 0; frame < 3; ++frame)
      plugin->Draw(surface.Dc(), samples.data(), static_cast<int32_t>(samples.size() * sizeof(int16_t)));
    char name[64] = {};
    plugin->GetDisplayName(name, sizeof name);
    r.name = name;
    r.released = plugin->Release();
  }
  FreeLibrary(module);
  return r;
}

TEST(Endurance, LoadCreateDrawReleaseUnloadLeavesNothingBehind) {
  FrameSurface surface;
  ASSERT_TRUE(surface.Create(120, 60));
  std::vector<int16_t> samples(2 * 64 * 4);
  for (size_t j = 0; j < samples.size(); ++j) samples[j] = static_cast<int16_t>(j % 10 < 5 ? 25000 : -25000);
  const std::string directory = zt_test::ExecutableDirectory();

  Usage baseline;
  int failedCycles = 0;
  std::string firstFailure;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    const CycleResult r = Cycle(surface, samples);
    const bool ok = r.loaded && r.created == S_OK && r.pathResult == 0 && r.name == "Graph Analyzer" &&
                    r.released == 0 && !zt_test::IsLibraryLoaded(directory + "ztgraph.dll") &&
                    !zt_test::IsLibraryLoaded(directory + "qvrs3260.dll");
    if (!ok && failedCycles++ == 0) {
      firstFailure = "cycle " + std::to_string(cycle) + ": loaded " + std::to_string(r.loaded) +
                     ", created " + std::to_string(r.created) + ", path " + std::to_string(r.pathResult) +
                     ", name [" + r.name + "], released " + std::to_string(r.released);
    }
    if (cycle == kWarmUpCycles) {
      baseline = Measure();
      Print("after the warm-up:", baseline);
    }
  }
  const Usage after = Measure();
  Print(("after " + std::to_string(kCycles) + " cycles:").c_str(), after);

  EXPECT_EQ(failedCycles, 0) << firstFailure;
  // Counts must come back exactly; sizes may move by what allocators and
  // loaders keep for reuse, well below one cycle's worth each time.
  EXPECT_EQ(after.blocks, baseline.blocks) << "heap blocks left per cycle";
#if defined(_WIN32)
  // Known and not ours: the MinGW runtime (posix thread model) linked
  // statically into each of our three DLLs takes one TLS slot, two handles
  // and about 4.4 KiB when the DLL loads and never gives them back. A DLL
  // holding nothing but one operator new does the same. So the bounds are
  // that leak exactly, per cycle: anything of ours on top still fails.
  constexpr long kDllsPerCycle = 3;  // ztgraph, qvgu3260, qvrs3260
  constexpr long kRuntimeSlotsPerDll = 1, kRuntimeHandlesPerDll = 2, kRuntimeKiBPerDll = 5;
  constexpr long kHandleStep = 4;  // handle values are multiples of 4
  const long measured = kCycles - kWarmUpCycles;
  EXPECT_LE(after.tlsWatermark - baseline.tlsWatermark, measured * kDllsPerCycle * kRuntimeSlotsPerDll)
      << "thread-local storage slots left per cycle beyond the runtime's";
  EXPECT_LE(after.handleWatermark - baseline.handleWatermark,
            measured * kDllsPerCycle * kRuntimeHandlesPerDll * kHandleStep)
      << "handles left per cycle beyond the runtime's";
  EXPECT_LE(after.handles, baseline.handles);
  EXPECT_LE(after.gdiObjects, baseline.gdiObjects);
  EXPECT_LE(after.privateKiB - baseline.privateKiB, 512 + measured * kDllsPerCycle * kRuntimeKiBPerDll);
#else
  EXPECT_EQ(after.tlsWatermark, baseline.tlsWatermark) << "thread-local storage slots left per cycle";
  EXPECT_EQ(after.descriptors, baseline.descriptors);
  EXPECT_EQ(after.fileMappings, baseline.fileMappings);
#if !defined(ZT_TEST_SANITIZED)
  // The sanitizers' runtimes keep a record of every allocation's call stack,
  // and a library loaded at a new address makes new ones: their own
  // mappings and resident memory grow by design there.
  EXPECT_EQ(after.mappings, baseline.mappings);
  EXPECT_LE(after.residentKiB - baseline.residentKiB, 256);
  EXPECT_LE(after.heapKiB - baseline.heapKiB, 64);
#endif
#endif
}

}  // namespace
