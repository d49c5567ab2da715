// The plug-in over time: two threads at once, many load/unload cycles, and
// what a Draw costs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "qvgu3260/frame_surface.h"
#include "zthost/check/check.h"
#include "zthost/check/resource_usage.h"
#include "zthost/services/plugin_host.h"

namespace zthost {
namespace {

// What the changing thread calls, by the index it keeps of its current call.
const char* const kChanges[] = {"SetSize",       "SetColors",         "Freeze22",
                                "Unfreeze",      "ResetAndFreeze",    "ResetLevels",
                                "SetUpdateRate", "GetBytesPerUpdate", "SetExtent"};

// The main and changing threads share one plug-in instance; what else passes between them is
// atomic. The changer only counts failures and leaves the report alone, so findings are written by
// the main thread after the join, when the counts are final.
void RunThreads(CheckContext& c) {
  // Declared before watched and so destroyed after it: on every way out the library outlasts the
  // wrapper around the instance it made.
  auto library = OpenCheckedPlugin(c);
  WatchedPlugin watched = CreateChecked(c, *library);
  if (!watched) return;
  const AudioFormat format = MakeFormat(2, 44100, 16);
  c.report.Phase("before the two threads");
  watched.SetAudioFormat(&format);
  watched.SetSize(200, 90);
  const int32_t bytes = BytesToDraw(watched, 65536);
  FrameSurface surface;
  surface.Create(200, 90);
  SeededRandom drawRandom(c.seed);
  GuardedSamples samples(65536);
  // Filled once, before the changer starts, so each Draw reads the same samples and the loop
  // spends no time making them.
  const int16_t* data = samples.Fill(bytes, drawRandom);
  // The threads call the plug-in directly, for the report is the main
  // thread's: every operation they use is asked for here, before they start.
  for (const char* operation : kChanges) c.report.Require(operation);
  IVisualPlugin* const plugin = watched.Raw();

  std::atomic<bool> stop{false};
  std::atomic<long> failures{0};
  std::atomic<uint32_t> firstFailure{0};
  std::atomic<long> changes{0};
  std::atomic<int> changing{0};  // an index of kChanges
  // failures++ yields the old count, so only the call that takes it from 0 to 1 stores its code,
  // even when both threads fail together. The code is read after the join, by when that store is
  // done.
  auto failed = [&](HRESULT result) {
    if (result != S_OK && failures++ == 0) firstFailure = static_cast<uint32_t>(result);
  };
  c.report.Step("Draw", "drawing on one thread while another changes size, colours and freeze state");
  std::thread changer([&]() {
    // A generator of its own, so the threads share no random state. A seed repeats the choice of
    // changes, but not how they interleave with the draws.
    SeededRandom random(c.seed + 1);
    // Relaxed is enough, since the flag carries no data with it; the join orders everything the
    // main thread reads afterwards.
    while (!stop.load(std::memory_order_relaxed)) {
      const uint32_t colors[3] = {random.Next() & 0xFFFFFF, random.Next() & 0xFFFFFF,
                                  random.Next() & 0xFFFFFF};
      int32_t value = 0;
      // The 9, the cases below and the order of kChanges belong together: case 0 is entry 0,
      // SetSize, and default is entry 8, SetExtent. A new operation has to be added in all three,
      // or the report names the wrong call.
      const uint32_t change = random.Next() % 9;
      // Stored before the call is made, so that if the call never returns the main thread can
      // still name it while it waits in the join.
      changing.store(static_cast<int>(change), std::memory_order_relaxed);
      switch (change) {
        case 0:
          // Sizes run from 1 to 200 by 1 to 90: never zero, and never larger than the 200x90
          // surface that the other thread draws on.
          failed(plugin->SetSize(static_cast<int32_t>(1 + random.Next() % 200),
                                 static_cast<int32_t>(1 + random.Next() % 90)));
          break;
        case 1:
          failed(plugin->SetColors(colors));
          break;
        case 2:
          failed(plugin->Freeze22());
          break;
        case 3:
          failed(plugin->Unfreeze());
          break;
        case 4:
          failed(plugin->ResetAndFreeze());
          break;
        case 5:
          failed(plugin->ResetLevels());
          break;
        case 6:
          failed(plugin->SetUpdateRate(random.Next() % 101, 0, 100));
          break;
        case 7:
          failed(plugin->GetBytesPerUpdate(&value));
          break;
        default:
          failed(plugin->SetExtent(0, static_cast<int32_t>(1 + random.Next() % 200), 90));
          break;
      }
      // Counted once the call has returned, so the main thread's wait is for finished changes, not
      // started ones.
      ++changes;
    }
  });
  // At least this long and this many changes: a lock that favours the
  // drawing thread (Wine's does) would otherwise leave the changes out. The
  // cap keeps a starved changer from holding the run up.
  const auto start = std::chrono::steady_clock::now();
  // In a quick run, 300 changes made within 120 ms still leave the loop drawing until 300 ms. With
  // only 50 made by then it goes on until the 300th, or until 3000 ms at the latest.
  const auto least = start + std::chrono::milliseconds(c.quick ? 300 : 3000);
  const auto most = start + std::chrono::milliseconds(c.quick ? 3000 : 10000);
  const long changesWanted = c.quick ? 300 : 3000;
  long draws = 0;
  for (auto now = start; now < most && (now < least || changes.load() < changesWanted);
       now = std::chrono::steady_clock::now()) {
    failed(plugin->Draw(surface.Dc(), data, bytes));
    ++draws;
    // A host draws once per period, and the other thread gets in between.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Has to come before the join, or the changer would never leave its loop.
  stop = true;
  // Drawing is over: a call that keeps the other thread is what is waited for now.
  c.report.Step(kChanges[changing.load()], "on the changing thread, waited for once drawing stopped");
  changer.join();
  if (failures > 0)
    c.report.Finding(
        "Draw", "S_OK from every call on either thread",
        std::to_string(failures.load()) + " calls failed, the first with " + HexText(firstFailure));
  c.report.Figure(std::to_string(draws) + " draws, " + std::to_string(changes.load()) + " changes");
  c.report.Phase("after the two threads");
  // Only after the join: until then the changer may be inside a call through the raw pointer.
  watched.Release();
}

// The surface, samples, colours and path list are made once, outside the cycle, so that they are
// already in the first measurement and cannot pass for growth.
void RunLoadUnload(CheckContext& c) {
  FrameSurface surface;
  surface.Create(120, 60);
  SeededRandom random(c.seed);
  GuardedSamples samples(8192);
  const AudioFormat format = MakeFormat(2, 44100, 16);
  const uint32_t colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  const std::string paths = MakePathList(HostDirectory());
  std::string failure;
  long cycles = 0;
  // One whole life of the plug-in, run by MeasureGrowth, which stops at the first false. The
  // lambda leaves its results in failure and cycles, which are read after MeasureGrowth returns.
  auto cycle = [&]() {
    c.report.Calling("load/unload");
    auto library = std::make_unique<PluginLibrary>(c.pluginPath);
    c.report.Calling("SetDLLAccessPath");
    library->SetAccessPaths(paths);
    IVisualPlugin* raw = nullptr;
    c.report.Calling("ZTCreateInstance");
    const HRESULT created = library->CreateRaw(&raw);
    // S_OK with a null pointer counts as a failure too, since there would be nothing to call.
    // cycles holds completed cycles only, hence the + 1: a failure in the very first reads "in
    // cycle 1".
    if (created != S_OK || raw == nullptr) {
      failure = "ZTCreateInstance answered " + HexText(static_cast<uint32_t>(created)) + " in cycle " +
                std::to_string(cycles + 1);
      return false;
    }
    WatchedPlugin plugin(c.report, raw);
    plugin.SetAudioFormat(&format);
    plugin.SetSize(surface.Width(), surface.Height());
    plugin.SetColors(colors);
    plugin.SetUpdateRate(100, 0, 100);
    plugin.Draw(surface.Dc(), samples.Fill(4096, random), 4096);
    char name[64];
    plugin.GetDisplayName(name, sizeof name);
    // Must precede library.reset(): the instance's code lives in the module, and the wrapper's own
    // destructor runs only at the end of the scope, after the unload.
    plugin.Release();
    c.report.Calling("load/unload");
    library.reset();
    ++cycles;
    return true;
  };
  c.report.Phase("load, create, configure, Draw, Release, unload, cycle after cycle");
  const auto started = std::chrono::steady_clock::now();
  // With four windows, a quick run makes 10 + 4 * 5 = 30 cycles and a full one 20 + 4 * 100 = 420.
  // The true grants the heap its allowance for loading libraries.
  const GrowthVerdict verdict = MeasureGrowth(c.quick ? 10 : 20, c.quick ? 5 : 100, true, cycle);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!verdict.ran) c.report.Finding("ZTCreateInstance", "an analyzer in every cycle", failure);
  // Empty when a cycle failed, as MeasureGrowth then returns before it judges. Each line ends in
  // "about N", which " per cycle" completes.
  for (const std::string& growth : verdict.growths)
    c.report.Finding("load/unload", "nothing left behind by a load/unload cycle", growth + " per cycle");
  char figure[64];
  // Both numbers include the warm-up, and the time also includes the measuring between windows.
  // cycles is 0 when the first cycle fails, hence the guard against dividing by it.
  std::snprintf(figure, sizeof figure, "%ld cycles, %.2f ms each", cycles,
                cycles > 0 ? seconds * 1000 / cycles : 0.0);
  c.report.Figure(figure);
}

void RunCost(CheckContext& c) {
  auto library = OpenCheckedPlugin(c);
  WatchedPlugin watched = CreateChecked(c, *library);
  if (!watched) return;
  const AudioFormat format = MakeFormat(2, 44100, 16);
  c.report.Phase("320x120, 2 channels, 16 bits, 44100 Hz");
  watched.SetAudioFormat(&format);
  watched.SetSize(320, 120);
  const int32_t bytes = BytesToDraw(watched, 1 << 20);
  FrameSurface surface;
  surface.Create(320, 120);
  SeededRandom random(c.seed);
  GuardedSamples samples(static_cast<size_t>(bytes));
  const int16_t* data = samples.Fill(bytes, random);
  // Timed by the call, so the timed loop calls the plug-in directly.
  c.report.Step("Draw", "timing draws of the bytes asked for at 320x120");
  IVisualPlugin* const plugin = watched.Raw();
  // Ten untimed draws first, so that first-use work such as lazily made buffers stays out of both
  // the times and the allocation count.
  for (int i = 0; i < 10; ++i) plugin->Draw(surface.Dc(), data, bytes);
  const int draws = c.quick ? 200 : 2000;
  std::vector<double> times;
  times.reserve(static_cast<size_t>(draws));
  long allocations = -1;  // not counted
  {
#if defined(_WIN32)
    // Lives just for this block, around the timed loop, so its count has to be read before the
    // closing brace.
    const ImportAllocationCount imported(library->Module());
#endif
    // A negative value means that this build does not count; allocations then stays at -1 unless
    // the import count below supplies a number.
    const long before = ProgramAllocations();
    for (int i = 0; i < draws; ++i) {
      const auto start = std::chrono::steady_clock::now();
      plugin->Draw(surface.Dc(), data, bytes);
      times.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (before >= 0) allocations = ProgramAllocations() - before;
#if defined(_WIN32)
    // Where the import count works it replaces the program's own count; the two are not added.
    if (imported.Counting()) allocations = imported.Count();
#endif
  }
  std::sort(times.begin(), times.end());
  char figure[96];
  // The median keeps a few draws interrupted by the system from moving the figure. The number of
  // draws is even, so this takes the upper of the two middle times, index 1000 of 2000.
  std::snprintf(figure, sizeof figure, "%.1f us per Draw (median of %d, 320x120, %d B)",
                times[times.size() / 2], draws, static_cast<int>(bytes));
  c.report.Figure(figure);
  if (allocations >= 0) {
    // The timing vector was reserved: what is counted is the plug-in's.
    std::snprintf(figure, sizeof figure, "%.2f allocations per Draw",
                  static_cast<double>(allocations) / draws);
    c.report.Figure(figure);
  } else {
    c.report.Figure("allocations not counted in this build");
  }
  c.report.Phase("the last reference");
  watched.Release();
}

}  // namespace

const Check kThreadsCheck = {"threads", "Draw, SetSize, SetColors, Freeze22, Unfreeze",
                             "Draw on one thread while another changes size, colours, rate and freeze state: "
                             "S_OK from every call, no crash, no race a sanitizer sees",
                             RunThreads};
const Check kLoadUnloadCheck = {
    "load-unload", "load/unload",
    "load, create, configure, Draw, Release, unload over and over leaves nothing: no "
    "growth of heap, thread-local slots, handles or descriptors and mappings",
    RunLoadUnload};
const Check kCostCheck = {"cost", "Draw", "figures only: microseconds and allocations per Draw", RunCost};

}  // namespace zthost
