// Endurance: the real plug-in loaded by file name, as the host loads it, then
// given the host's directories, an analyzer created, configured, drawn into
// once, asked for its name, released, and the plug-in unloaded, cycle after
// cycle. After the warm-up nothing may grow by a single unit: not the next
// thread-local storage slot, the open handles or descriptors, the mappings,
// the heap bytes in use. Each cycle must also work as the first did (the
// resource manager reached again, both libraries given back).
//
// The system gives no trustworthy count of slots or handles under Wine, so
// the measures (zthost check's, in zthost/check/resource_usage.cpp) take
// them themselves: the next free slot (slots are handed out lowest free
// first, so one left behind moves it), and every handle value that answers
// GetHandleInformation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/visual_plugin.h"
#include "platform/win32.h"
#include "qvgu3260/frame_surface.h"
#include "tests/loader/test_files.h"
#include "tests/support/alloc_hooks.h"
#include "zthost/check/resource_usage.h"

namespace {

// Ten thousand host sessions: far past any slot or handle table a leak of
// one per cycle would exhaust (Wine has 1,088 slots). ZT_ENDURANCE_CYCLES
// in the environment changes it, to measure a build by hand.
constexpr long kDefaultCycles = 10000;
// Cycles before the baseline: first-use caches of the system's loader, the
// C runtime and the test framework settle there.
constexpr long kWarmUpCycles = 20;

long Cycles() {
  const char* text = std::getenv("ZT_ENDURANCE_CYCLES");
  const long cycles = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return cycles > kWarmUpCycles ? cycles : kDefaultCycles;
}

// What zthost check measures, and the blocks of this program's counting
// operators beside it.
struct Usage {
  long blocks = 0;
  zthost::ResourceUsage resources;
};

Usage Measure() {
  Usage u;
  u.blocks = zt_test::AllocationCount() - zt_test::FreeCount();
  u.resources = zthost::MeasureResources();
  return u;
}

void Print(const char* when, const Usage& usage) {
  const zthost::ResourceUsage& u = usage.resources;
#if defined(_WIN32)
  std::printf("[ endurance ] %-24s blocks %ld, next TLS slot %ld, handles %ld, heap %ld bytes\n", when,
              usage.blocks, u.nextSlot, u.handles, u.heapBytes);
#else
  std::printf(
      "[ endurance ] %-24s blocks %ld, next TLS key %ld, descriptors %ld, mappings %ld (%ld of files), "
      "heap %ld bytes\n",
      when, usage.blocks, u.nextSlot, u.descriptors, u.mappings, u.fileMappings, u.heapBytes);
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

  const long cycles = kWarmUpCycles + Cycles();
  Usage baseline;
  long failedCycles = 0;
  std::string firstFailure;
  for (long cycle = 1; cycle <= cycles; ++cycle) {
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
  Print(("after " + std::to_string(cycles - kWarmUpCycles) + " more cycles:").c_str(), after);

  EXPECT_EQ(failedCycles, 0) << firstFailure;
  EXPECT_EQ(after.blocks, baseline.blocks) << "heap blocks left behind";
  EXPECT_EQ(after.resources.nextSlot, baseline.resources.nextSlot)
      << "thread-local storage slots left behind";
#if defined(_WIN32)
  EXPECT_EQ(after.resources.handles, baseline.resources.handles) << "handles left behind";
  // Wine's heap keeps some bookkeeping of its own that may move; anything
  // the libraries left, even a byte a cycle, is far more than this.
  constexpr long kHeapBookkeepingBytes = 4096;
  EXPECT_LE(after.resources.heapBytes - baseline.resources.heapBytes, kHeapBookkeepingBytes)
      << "heap bytes left behind";
#else
  EXPECT_EQ(after.resources.descriptors, baseline.resources.descriptors) << "descriptors left open";
  EXPECT_EQ(after.resources.fileMappings, baseline.resources.fileMappings) << "libraries left mapped";
#if defined(ZT_TEST_ADDRESS_SANITIZED)
  // Under ASan, glibc's list of exit functions gains a 1,040-byte block every
  // few cycles (about 195 bytes a cycle, the same before the module lost its
  // C++ runtime, and none without ASan). Unreachable leaks are
  // LeakSanitizer's at exit; the plain and TSan builds hold the heap to the
  // byte.
  constexpr long kExitListBytesPerCycle = 256;
  EXPECT_LE(after.resources.heapBytes - baseline.resources.heapBytes,
            kExitListBytesPerCycle * (cycles - kWarmUpCycles))
      << "heap bytes left behind";
#else
  EXPECT_EQ(after.resources.heapBytes, baseline.resources.heapBytes) << "heap bytes left behind";
#endif
#if !defined(ZT_TEST_SANITIZED)
  // The sanitizers' runtimes map more as they record the call stacks of a
  // library loaded at a new address: their own mappings grow by design.
  EXPECT_EQ(after.resources.mappings, baseline.resources.mappings) << "mappings left behind";
#endif
#endif
}

}  // namespace
