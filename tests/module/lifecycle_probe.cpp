// Linked into a test build of the plug-in with the entry point wrapped
// (--wrap=DllMain): looks at the module's static objects just before the
// attach work and just after the detach work, and reports through the
// environment, which outlives the unload. Nothing here may make the object
// unloadable (a unique symbol, as std:: containers can bring, would).
#include <cstdio>
#include <cstdlib>

#include "foundation/byte_string.h"
#include "loader/access_paths.h"
#include "module/resource_connection.h"
#include "tests/loader/access_paths_peer.h"

extern "C" BOOL WINAPI __real_DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

const char kProbeName[] = "ZT_Probe";

// An empty string's text is the shared NUL, never null once constructed.
const char* StringState() { return emptyByteString.Chars() != nullptr ? "constructed" : "unconstructed"; }

}  // namespace

extern "C" ZT_VISIBLE const char* ZTProbeEntry() { return TheAccessPaths()->GetPathByName(kProbeName); }

extern "C" BOOL WINAPI __wrap_DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  DLLAccessPaths& table = *TheAccessPaths();
  char report[512];
  if (reason == DLL_PROCESS_ATTACH) {
    const char* tableState = !DLLAccessPathsTestPeer::Constructed(table)      ? "unconstructed"
                             : DLLAccessPathsTestPeer::EntryCount(table) == 0 ? "empty"
                                                                              : "filled";
    std::snprintf(report, sizeof report, "table=%s string=%s", tableState, StringState());
    setenv("ZT_PROBE_ATTACH", report, 1);
    // A table constructed only after this point would lose the entry.
    if (DLLAccessPathsTestPeer::Constructed(table)) table.SetPath(kProbeName, "C:\\probe");
  }
  BOOL result = __real_DllMain(instance, reason, reserved);
  if (reason == DLL_PROCESS_DETACH) {
    const char* entry = table.GetPathByName(kProbeName);
    std::snprintf(report, sizeof report, "connected=%d table=%s string=%s",
                  resource_connection_testing::State().resourceManager.load() != nullptr ? 1 : 0,
                  entry != nullptr ? entry : "none", StringState());
    setenv("ZT_PROBE_DETACH", report, 1);
    // Applied by the table's destructor: the witness that it ran, and later.
    DLLAccessPathsTestPeer::SetEnvAssignment(table, "ZT_PROBE_TABLE_DESTROYED=after-detach");
  }
  return result;
}
