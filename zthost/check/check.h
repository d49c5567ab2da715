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
#include <utility>
#include <vector>

#include "host/visual_plugin.h"

namespace hosting {
class PluginLibrary;
}  // namespace hosting
class FrameSurface;
namespace zthost {

using hosting::PluginLibrary;

// Thrown by the report when a check is about to call an operation that hung
// in an earlier check of the run: the check ends there, reported as not run,
// rather than wait out another time limit for the same hang.
struct HungOperation {
  std::string operation;
};

// Written by the child into the file the parent names, one line per record,
// flushed at once so that what came before a crash survives it:
//   step <TAB> operation <TAB> what is being done
//   finding <TAB> operation <TAB> expected <TAB> happened
//   figure <TAB> text
//   not-a-plugin <TAB> why
//   not-run <TAB> the operation that hung before
//   done
// A step names the operation called at that moment, so every call on the
// plug-in goes through Calling (WatchedPlugin does that for an analyzer).
class CheckReport {
 public:
  // hungBefore: operations that hung in earlier checks of the run.
  explicit CheckReport(FILE* file, std::vector<std::string> hungBefore = {})
      : out(file), hung(std::move(hungBefore)) {}
  // What the check is doing now; the calls that follow are steps of it.
  void Phase(const std::string& what) { phase = what; }
  // About to call operation: a step, written when the operation or the
  // phase changed, so that a loop of one call writes one line. Throws
  // HungOperation for an operation that hung before.
  void Calling(const std::string& operation);
  // As Calling, but false instead of the throw: for destructors.
  bool MayCall(const std::string& operation);
  // The throw of Calling alone, no step: for calls made later on another thread.
  void Require(const std::string& operation);
  void Step(const std::string& operation, const std::string& what) {
    Phase(what);
    Calling(operation);
  }
  void Finding(const std::string& operation, const std::string& expected, const std::string& happened);
  void Figure(const std::string& text);
  void NotAPlugin(const std::string& why);
  void NotRun(const std::string& operation);
  void Done();
  int Findings() const { return findings; }

 private:
  void Line(const std::vector<std::string>& fields);
  FILE* out;
  std::vector<std::string> hung;
  std::string phase, lastOperation, lastPhase;
  bool stepWritten = false;
  int findings = 0;
  // Findings of one operation and expectation beyond the first few are
  // counted, not written: the first ones say what the rest would.
  struct Repeats {
    std::string operation, expected;
    int count;
  };
  std::vector<Repeats> repeats;
};

// An analyzer whose every call is first named in the report (Calling).
// Holds no reference of its own: Release is the check's to call.
class WatchedPlugin {
 public:
  WatchedPlugin(CheckReport& checkReport, IVisualPlugin* analyzer) : report(&checkReport), plugin(analyzer) {}
  IVisualPlugin* Raw() const { return plugin; }
  explicit operator bool() const { return plugin != nullptr; }

  HRESULT QueryInterface(const void* id, void** result) {
    return Call("QueryInterface")->QueryInterface(id, result);
  }
  LONG AddRef() { return Call("AddRef")->AddRef(); }
  LONG Release() { return Call("Release")->Release(); }
  HRESULT SetExtent(int32_t ignored, int32_t w, int32_t h) {
    return Call("SetExtent")->SetExtent(ignored, w, h);
  }
  HRESULT SetAudioFormat(const AudioFormat* format) { return Call("SetAudioFormat")->SetAudioFormat(format); }
  HRESULT Draw(HDC dc, const int16_t* samples, int32_t bytes) {
    return Call("Draw")->Draw(dc, samples, bytes);
  }
  HRESULT SetSize(int32_t w, int32_t h) { return Call("SetSize")->SetSize(w, h); }
  HRESULT GetUpdatePeriod(int32_t* ms) { return Call("GetUpdatePeriod")->GetUpdatePeriod(ms); }
  HRESULT GetBytesPerUpdate(int32_t* bytes) { return Call("GetBytesPerUpdate")->GetBytesPerUpdate(bytes); }
  HRESULT SetUpdateRate(uint32_t position, uint32_t minimum, uint32_t maximum) {
    return Call("SetUpdateRate")->SetUpdateRate(position, minimum, maximum);
  }
  HRESULT SetColors(const uint32_t* colors) { return Call("SetColors")->SetColors(colors); }
  HRESULT GetDisplayName(char* text, int32_t size) {
    return Call("GetDisplayName")->GetDisplayName(text, size);
  }
  HRESULT GetMenuText(char* text, int32_t size) { return Call("GetMenuText")->GetMenuText(text, size); }
  HRESULT Unfreeze() { return Call("Unfreeze")->Unfreeze(); }
  HRESULT ResetAndFreeze() { return Call("ResetAndFreeze")->ResetAndFreeze(); }
  HRESULT Freeze21() { return Call("Freeze21")->Freeze21(); }
  HRESULT Freeze22() { return Call("Freeze22")->Freeze22(); }
  HRESULT Freeze23() { return Call("Freeze23")->Freeze23(); }
  HRESULT ResetLevels() { return Call("ResetLevels")->ResetLevels(); }

 private:
  IVisualPlugin* Call(const char* operation) {
    report->Calling(operation);
    return plugin;
  }
  CheckReport* report;
  IVisualPlugin* plugin;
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

// A library whose unloading is a step of the report.
struct UnloadStep {
  CheckReport* report;
  void operator()(PluginLibrary* library) const;
};
using CheckedLibrary = std::unique_ptr<PluginLibrary, UnloadStep>;
// The plug-in loaded and given the host's directories, as render loads it.
CheckedLibrary OpenCheckedPlugin(CheckContext& context);
// An analyzer of the library with one reference; null after a finding.
WatchedPlugin CreateChecked(CheckContext& context, PluginLibrary& library);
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
int32_t BytesToDraw(WatchedPlugin& plugin, int32_t most);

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
