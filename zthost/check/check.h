// zthost check: each check is one small unit with a name, the operations it
// concerns and the one expectation it holds a plug-in to; --quick shortens
// its loops, never what it expects. A check runs in a child process of its own (check_command.cpp)
// and reports through a CheckReport: the step it is at (so that a crash or
// hang can be pinned on the operation it happened in), its findings and its
// figures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/visual_plugin.h"

namespace hosting {
class PluginLibrary;
}  // namespace hosting
class FrameSurface;
namespace zthost {

using hosting::PluginLibrary;

// Written by the child into the file the parent names, one line per record,
// flushed at once so that what came before a crash survives it:
//   step <TAB> operation <TAB> what is being done
//   finding <TAB> operation <TAB> expected <TAB> happened
//   figure <TAB> text
//   not-a-plugin <TAB> why
//   done
class CheckReport {
 public:
  explicit CheckReport(FILE* file) : out(file) {}
  void Step(const std::string& operation, const std::string& what);
  void Finding(const std::string& operation, const std::string& expected, const std::string& happened);
  void Figure(const std::string& text);
  void NotAPlugin(const std::string& why);
  void Done();
  int Findings() const { return findings; }

 private:
  void Line(const std::vector<std::string>& fields);
  FILE* out;
  int findings = 0;
  // Findings of one operation and expectation beyond the first few are
  // counted, not written: the first ones say what the rest would.
  struct Repeats {
    std::string operation, expected;
    int count;
  };
  std::vector<Repeats> repeats;
};

struct CheckContext {
  std::string pluginPath;
  bool quick = false;
  uint32_t seed = 1;
  CheckReport& report;
};

struct Check {
  const char* name;
  const char* operations;  // as the table names them
  const char* expectation;
  void (*run)(CheckContext& context);
};

// Every check, in the order they run; exports first, since a file that is
// no plug-in ends the run there.
const std::vector<Check>& AllChecks();

// Helpers the checks share.

// The plug-in loaded and given the host's directories, as render loads it.
std::unique_ptr<PluginLibrary> OpenCheckedPlugin(const CheckContext& context);
// An analyzer of the library with one reference; null after a finding.
IVisualPlugin* CreateChecked(CheckContext& context, PluginLibrary& library);
AudioFormat MakeFormat(int channels, int sampleRate, int bitsPerSample);
std::string HexText(uint32_t value);
// A small, seeded generator: the same seed gives the same run.
class SeededRandom {
 public:
  explicit SeededRandom(uint32_t seed) : state(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int16_t Sample() { return static_cast<int16_t>(Next() >> 16); }

 private:
  uint32_t state;
};

// Samples whose last byte lies just before memory that cannot be read, so
// that a Draw reading past the count it was given crashes in its own check.
class GuardedSamples {
 public:
  explicit GuardedSamples(size_t capacityBytes);
  ~GuardedSamples();
  GuardedSamples(const GuardedSamples&) = delete;
  GuardedSamples& operator=(const GuardedSamples&) = delete;
  // byteCount bytes ending at the guard (rounded to keep the start even),
  // filled from random; null for 0 bytes when asked.
  const int16_t* Fill(int32_t byteCount, SeededRandom& random, int16_t loudness = 0);

 private:
  uint8_t* base = nullptr;
  size_t usable = 0, total = 0;
};

// A hash of what the surface shows now.
uint64_t SurfaceHash(const FrameSurface& surface);

// The checks, one per file.
extern const Check kExportsCheck;
extern const Check kQueryInterfaceCheck;
extern const Check kReferenceCountCheck;
extern const Check kUpdatePeriodCheck;
extern const Check kBytesPerUpdateCheck;
extern const Check kTextsCheck;
extern const Check kDrawInputCheck;
extern const Check kDrawStatesCheck;
extern const Check kDrawAreaCheck;
extern const Check kThreadsCheck;
extern const Check kLoadUnloadCheck;
extern const Check kCostCheck;

// The bytes per update the plug-in asks for, to draw with; the
// bytes-per-update check judges the answer, so one out of 1..most draws
// 8820 bytes (50 ms of 16-bit stereo at 44100 Hz) instead.
int32_t BytesToDraw(IVisualPlugin* plugin, int32_t most);

// Allocations through the program's operator new, when the program counts
// them (zthost does; the test programs that link zthost's parts do not):
// -1 when not counted.
long ProgramAllocations();
void SetAllocationCounter(long (*counter)());

#if defined(_WIN32)
// On Windows, the allocations a loaded plug-in makes through its own import
// table while this lives (import_allocations.cpp). One at a time.
class ImportAllocationCount {
 public:
  explicit ImportAllocationCount(HMODULE module);
  ~ImportAllocationCount();
  ImportAllocationCount(const ImportAllocationCount&) = delete;
  ImportAllocationCount& operator=(const ImportAllocationCount&) = delete;
  // False when the plug-in imports none of the allocation functions counted.
  bool Counting() const { return !patched.empty(); }
  long Count() const;

 private:
  struct Patch {
    void** slot;
    void* original;
  };
  std::vector<Patch> patched;
  long start = 0;
};
#endif

}  // namespace zthost
