// The COM rules of IVisualPlugin's first three operations.
#include <cstring>

#include "qvgu3260/frame_surface.h"
#include "zthost/check/check.h"
#include "zthost/check/resource_usage.h"
#include "zthost/services/plugin_host.h"

namespace zthost {
namespace {

// No interface any visual implements.
constexpr InterfaceId kForeignId = {
    0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

// The count after one more AddRef and Release, without changing it.
LONG CountOf(WatchedPlugin& plugin) {
  // COM offers no way to read the count, so Release's answer stands in for it. AddRef has to come
  // first: a lone Release could destroy the analyzer.
  plugin.AddRef();
  return plugin.Release();
}

// Asks for two interfaces the analyzer must have and one it must refuse, comparing the count
// around each query. The library is declared before the plug-in and so outlives it.
void RunQueryInterface(CheckContext& c) {
  auto library = OpenCheckedPlugin(c);
  WatchedPlugin plugin = CreateChecked(c, *library);
  if (!plugin) return;
  const LONG initial = CountOf(plugin);
  if (initial != 1)
    c.report.Finding("ZTCreateInstance", "a count of 1 for the caller", std::to_string(initial));
  static const struct {
    const char* name;
    const InterfaceId* id;
    bool supported;
  } cases[] = {
      {"IUnknown", &IID_IUnknown_ZT, true},
      {"IVisualPlugin", &IID_IVisualPlugin, true},
      {"a foreign interface", &kForeignId, false},
  };
  for (const auto& q : cases) {
    c.report.Phase(std::string("asking for ") + q.name);
    // Neither null nor the analyzer, so a plug-in that leaves the pointer untouched is told apart
    // from one that stores null, as a refusal must.
    void* result = reinterpret_cast<void*>(uintptr_t{0x55555555});
    // CountOf leaves the count as it was, so a difference between before and after comes from the
    // query alone: 1 then 2 when it is granted.
    const LONG before = CountOf(plugin);
    const HRESULT answer = plugin.QueryInterface(q.id, &result);
    const LONG after = CountOf(plugin);
    WatchedPlugin given(c.report, static_cast<IVisualPlugin*>(result));
    if (q.supported) {
      if (answer != S_OK || result != plugin.Raw())
        c.report.Finding("QueryInterface", std::string("S_OK and the analyzer itself for ") + q.name,
                         HexText(static_cast<uint32_t>(answer)) +
                             (result == plugin.Raw() ? ", the analyzer" : ", another pointer"));
      if (answer == S_OK && after != before + 1)
        c.report.Finding("QueryInterface", std::string("one reference more for ") + q.name,
                         "count " + std::to_string(before) + " then " + std::to_string(after));
      // Gives back the reference the query added, so that the next case starts from the same
      // count.
      if (answer == S_OK && result != nullptr) given.Release();
    } else {
      if (answer != E_NOINTERFACE || result != nullptr)
        c.report.Finding("QueryInterface", "E_NOINTERFACE and null stored for a foreign interface",
                         HexText(static_cast<uint32_t>(answer)) +
                             (result == nullptr ? ", null stored" : ", a pointer stored"));
      if (after != before)
        c.report.Finding("QueryInterface", "the count unchanged by a refused query",
                         "count " + std::to_string(before) + " then " + std::to_string(after));
      // Wrongly granted, but released only if the count really rose by one; without that test the
      // Release could take away the check's own reference.
      if (answer == S_OK && result != nullptr && after == before + 1) given.Release();
    }
  }
  c.report.Step("Release", "the last reference");
  plugin.Release();
}

// Follows the count up and down on one analyzer, then creates and releases many of them to see
// whether memory stays behind.
void RunReferenceCount(CheckContext& c) {
  auto library = OpenCheckedPlugin(c);
  WatchedPlugin plugin = CreateChecked(c, *library);
  if (!plugin) return;
  c.report.Step("AddRef", "counting up from 1");
  // The two calls run from left to right, so a correct analyzer answers 2 and then 3, and below 2
  // and then 1.
  const LONG up2 = plugin.AddRef(), up3 = plugin.AddRef();
  c.report.Step("Release", "counting down to 1");
  const LONG down2 = plugin.Release(), down1 = plugin.Release();
  if (up2 != 2 || up3 != 3)
    c.report.Finding("AddRef", "the count after the increment (2, 3)",
                     std::to_string(up2) + ", " + std::to_string(up3));
  if (down2 != 2 || down1 != 1)
    c.report.Finding("Release", "the count after the decrement (2, 1)",
                     std::to_string(down2) + ", " + std::to_string(down1));
  // A step of its own, because this call runs the analyzer's destruction: a crash here is then
  // told apart from one in counting down.
  c.report.Step("Release", "the last reference");
  const LONG last = plugin.Release();
  if (last != 0) c.report.Finding("Release", "0 from the last Release", std::to_string(last));

  // The last Release destroys: what an analyzer took comes back each time.
  FrameSurface surface;
  surface.Create(64, 32);
  // Seeded from the run, so a replay with the same seed draws the same samples.
  SeededRandom random(c.seed);
  GuardedSamples samples(8192);
  const AudioFormat format = MakeFormat(2, 44100, 16);
  // One whole life of an analyzer. It sets a format and a size and draws once, so that memory
  // taken only at those points is measured too.
  auto cycle = [&]() {
    IVisualPlugin* raw = nullptr;
    // CreateRaw is called on the library directly and not through a WatchedPlugin, so the step has
    // to be announced by hand.
    c.report.Calling("ZTCreateInstance");
    if (library->CreateRaw(&raw) != S_OK || raw == nullptr) return false;
    WatchedPlugin p(c.report, raw);
    p.SetAudioFormat(&format);
    p.SetSize(64, 32);
    p.Draw(surface.Dc(), samples.Fill(4096, random), 4096);
    p.Release();
    return true;
  };
  c.report.Phase("creating and releasing analyzers, measuring the heap");
  // The quick run uses smaller counts here, 5 and 10 in place of 20 and 100.
  const GrowthVerdict verdict = MeasureGrowth(c.quick ? 5 : 20, c.quick ? 10 : 100, false, cycle);
  if (!verdict.ran)
    c.report.Finding("ZTCreateInstance", "S_OK and an analyzer each time", "a creation failed");
  // These findings share operation and expectation, so the report writes out three and sums up the
  // rest.
  for (const std::string& growth : verdict.growths)
    c.report.Finding("Release", "the last Release frees the analyzer's memory", growth + " per analyzer");
}

}  // namespace

// The name is what the child process is given to find the check again, and what the "only" option
// matches, so it must be unique in AllChecks. The next two texts are for the table and the JSON
// file.
const Check kQueryInterfaceCheck = {
    "query-interface", "QueryInterface",
    "IUnknown and IVisualPlugin give the analyzer and one reference more; a "
    "foreign identifier gives E_NOINTERFACE, null stored, the count unchanged",
    RunQueryInterface};
// Lists both operations in one text for display; findings name AddRef and Release separately.
const Check kReferenceCountCheck = {"reference-count", "AddRef, Release",
                                    "AddRef and Release answer the count after the change; the last Release "
                                    "answers 0 and gives back all the analyzer took",
                                    RunReferenceCount};

}  // namespace zthost
