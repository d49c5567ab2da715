// The start-up of the DLLs built in the platform's C++ ABI, which have no C
// runtime library's: static objects constructed in their priority order
// before DllMain's attach, destroyed in reverse after its detach, on every
// load and unload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/com.h"
#include "platform/win32.h"

namespace {
std::vector<std::string> events;
}  // namespace

// The probe finds this in the program that loads it.
extern "C" __declspec(dllexport) void ZT_CDECL ZTStartupRecord(const char* event) { events.push_back(event); }

namespace {

TEST(DllStartup, ConstructsInPriorityOrderThenAttachesAndUndoesInReverse) {
  const std::vector<std::string> load = {"construct 101", "construct 102", "construct unprioritised", "attach"};
  const std::vector<std::string> unload = {"detach", "destroy unprioritised", "destroy 102", "destroy 101"};
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE("load " + std::to_string(cycle + 1));
    events.clear();
    HMODULE probe = LoadLibraryA("zt_startup_probe.dll");
    ASSERT_NE(probe, nullptr) << "zt_startup_probe.dll beside the test";
    EXPECT_EQ(events, load);
    events.clear();
    ASSERT_TRUE(FreeLibrary(probe));
    EXPECT_EQ(events, unload);
  }
}

}  // namespace
