/*
 * Gives the checks their common tools in the child process: records for the parent, plug-ins
 * opened and created under watch, and sample memory that faults when read past its end. Before a
 * plug-in call, CheckReport writes a step record with the operation and the phase, so that the
 * parent can name the culprit if the call never returns. The same object holds the operations that
 * hung in earlier checks and refuses them, either with an exception or with false.
 */
#include <cstring>

#include "qvgu3260/frame_surface.h"
#include "zthost/check/check.h"
#include "zthost/loop/host_loop.h"
#include "zthost/services/host_error.h"
#include "zthost/services/plugin_host.h"

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zthost {
namespace {

// Tabs and line ends would split the record.
std::string Clean(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

// Null until SetAllocationCounter is called; ProgramAllocations answers -1 in the meantime, which
// callers must not take for a count.
long (*allocationCounter)() = nullptr;

}  // namespace

void CheckReport::Line(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "\t" : "") + Clean(fields[i]);
  line += '\n';
  std::fputs(line.c_str(), out);
  // Flushed for each record, since a crash or a kill in the next call would lose whatever is still
  // buffered.
  std::fflush(out);
}

// Unlike Calling, this writes no step, so a check can ask early for an operation it will need
// later.
void CheckReport::Require(const std::string& operation) {
  for (const std::string& h : hung)
    if (h == operation) throw HungOperation{operation};
}

// Answers false for an operation that hung before; otherwise it makes sure that the last step in
// the file names this operation and phase. It has to come before the call itself.
bool CheckReport::MayCall(const std::string& operation) {
  for (const std::string& h : hung)
    if (h == operation) return false;
  // Repeated calls write nothing new: a thousand Draws in one phase leave a single record.
  if (stepWritten && operation == lastOperation && phase == lastPhase) return true;
  Line({"step", operation, phase});
  lastOperation = operation;
  lastPhase = phase;
  stepWritten = true;
  return true;
}

// For callers that cannot go on without the operation; the exception ends the check, and
// RunCheckChild records it as not run.
void CheckReport::Calling(const std::string& operation) {
  if (!MayCall(operation)) throw HungOperation{operation};
}

// Findings with the same operation and expectation are one kind, whatever happened. Of five, the
// first three are written at once and Done adds "2 more times, as above".
void CheckReport::Finding(const std::string& operation, const std::string& expected,
                          const std::string& happened) {
  ++findings;
  constexpr int kShown = 3;
  for (Repeats& r : repeats)
    if (r.operation == operation && r.expected == expected) {
      if (++r.count <= kShown) Line({"finding", operation, expected, happened});
      return;
    }
  repeats.push_back({operation, expected, 1});
  Line({"finding", operation, expected, happened});
}

void CheckReport::Figure(const std::string& text) { Line({"figure", text}); }
void CheckReport::NotAPlugin(const std::string& why) { Line({"not-a-plugin", why}); }
void CheckReport::NotRun(const std::string& operation) { Line({"not-run", operation}); }
// Must be the last record written. The 3 here goes with kShown in Finding; if only one changes,
// the number of repeats comes out wrong.
void CheckReport::Done() {
  for (const Repeats& r : repeats)
    if (r.count > 3)
      Line({"finding", r.operation, r.expected, std::to_string(r.count - 3) + " more times, as above"});
  Line({"done"});
}

// The order is that of the run, and what RunCheck learns from a hang or from the check named
// "exports" helps only the checks after it. The list is static because results keep pointers into
// it.
const std::vector<Check>& AllChecks() {
  static const std::vector<Check> checks = {
      kExportsCheck,        kQueryInterfaceCheck, kReferenceCountCheck, kUpdatePeriodCheck,
      kBytesPerUpdateCheck, kTextsCheck,          kDrawInputCheck,      kDrawStatesCheck,
      kDrawAreaCheck,       kThreadsCheck,        kLoadUnloadCheck,     kCostCheck,
  };
  return checks;
}

// Runs as a deleter, so it asks MayCall, which answers, and not Calling, whose exception would
// leave a destructor and terminate the process.
void UnloadStep::operator()(PluginLibrary* library) const {
  if (report->MayCall("load/unload")) delete library;  // else it stays loaded: the child ends soon
}

CheckedLibrary OpenCheckedPlugin(CheckContext& context) {
  context.report.Step("load/unload", "loading the plug-in");
  CheckedLibrary library(new PluginLibrary(context.pluginPath), UnloadStep{&context.report});
  context.report.Step("SetDLLAccessPath", "handing over the host's directories");
  library->SetAccessPaths(MakePathList(HostDirectory()));
  return library;
}

// A failed creation is already reported here and gives an empty plug-in, which the caller has to
// test before use.
WatchedPlugin CreateChecked(CheckContext& context, PluginLibrary& library) {
  context.report.Step("ZTCreateInstance", "creating an analyzer");
  try {
    return WatchedPlugin(context.report, library.CreateInstance());
  } catch (const HostError& e) {
    context.report.Finding("ZTCreateInstance", "S_OK and an analyzer", e.what());
    return WatchedPlugin(context.report, nullptr);
  }
}

AudioFormat MakeFormat(int channels, int sampleRate, int bitsPerSample) {
  AudioFormat format = {};
  format.channels = static_cast<uint16_t>(channels);
  format.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
  format.samplesPerSecond = static_cast<uint32_t>(sampleRate);
  return format;
}

std::string HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// Takes the copy only when the surface cannot show its RGB bytes in place.
uint64_t SurfaceHash(const FrameSurface& surface) {
  if (const uint8_t* rgb = surface.RgbInPlace()) return FrameHash(rgb, surface.RgbSize());
  std::vector<uint8_t> rgb(surface.RgbSize());
  surface.ReadRgb(rgb.data());
  return FrameHash(rgb.data(), rgb.size());
}

// Zero, a negative size or one above most is replaced by 8820. That fallback is not compared with
// most, so the caller's buffer must hold it in either case.
int32_t BytesToDraw(WatchedPlugin& plugin, int32_t most) {
  int32_t bytes = 0;
  plugin.GetBytesPerUpdate(&bytes);
  return bytes > 0 && bytes <= most ? bytes : 8820;
}

long ProgramAllocations() { return allocationCounter != nullptr ? allocationCounter() : -1; }
void SetAllocationCounter(long (*counter)()) { allocationCounter = counter; }

#if defined(_WIN32)
GuardedSamples::GuardedSamples(size_t capacityBytes) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  // Rounds up to whole pages: with pages of 4096 bytes, a capacity of 5000 gives 8192 usable bytes
  // and 12288 in total with the guard page.
  usable = (capacityBytes + page - 1) / page * page;
  total = usable + page;
  base = static_cast<uint8_t*>(VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (base == nullptr) throw HostError("cannot reserve memory for the samples");
  DWORD previous = 0;
  VirtualProtect(base + usable, page, PAGE_NOACCESS, &previous);
}
GuardedSamples::~GuardedSamples() { VirtualFree(base, 0, MEM_RELEASE); }
#else
GuardedSamples::GuardedSamples(size_t capacityBytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  usable = (capacityBytes + page - 1) / page * page;
  total = usable + page;
  void* memory = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw HostError("cannot map memory for the samples");
  base = static_cast<uint8_t*>(memory);
  // Any access to the page after the usable bytes now faults, so reading past the samples shows as
  // a crash.
  mprotect(base + usable, page, PROT_NONE);
}
GuardedSamples::~GuardedSamples() { munmap(base, total); }
#endif

// Places the samples at the end of the usable bytes, against the guard: 4096 bytes in 8192 start
// at offset 4096. The pointer is good until the next Fill or the end of this object.
const int16_t* GuardedSamples::Fill(int32_t byteCount, SeededRandom& random, int16_t loudness) {
  if (byteCount < 0 || static_cast<size_t>(byteCount) > usable) throw HostError("samples beyond the guard");
  // Even start, so that 16-bit reads stay aligned; an odd count then ends
  // one byte short of the guard.
  const size_t start = (usable - static_cast<size_t>(byteCount)) & ~size_t{1};
  int16_t* samples = reinterpret_cast<int16_t*>(base + start);
  const size_t whole = static_cast<size_t>(byteCount) / 2;
  // A loudness other than 0 gives a square wave that changes sign every four samples, counted
  // across channels; 0 gives random samples.
  for (size_t i = 0; i < whole; ++i)
    samples[i] =
        loudness != 0 ? static_cast<int16_t>((i / 4) % 2 == 0 ? loudness : -loudness) : random.Sample();
  if (byteCount % 2 != 0)
    base[start + static_cast<size_t>(byteCount) - 1] = static_cast<uint8_t>(random.Next());
  return samples;
}

}  // namespace zthost
