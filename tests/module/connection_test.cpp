// The resource connection and the entry points, against the fake resource
// manager. This test lives in a directory of its own (bin/connection/, or a
// directory with a double-byte name) together with the fake, built as
// qvrs3260.dll, so that "beside the executable" means the fake and nothing
// else; the host path the module sees is set per case.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/byte_string.h"
#include "loader/access_paths.h"
#include "loader/dllacces.h"
#include "module/entry_points.h"
#include "module/resource_connection.h"
#include "tests/loader/access_paths_peer.h"
#include "tests/loader/test_files.h"
#include "tests/module/fake_resource_manager.h"
#include "tests/support/alloc_hooks.h"

namespace rct = resource_connection_testing;

namespace {

const char kLibraryName[] = "qvrs3260.dll";
HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5A000000u));
HINSTANCE const kOtherInstance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5B000000u));

// The host path the module is shown, in fixed storage: some cases make
// allocations fail around it.
struct HostPathSource {
  char path[1024];
  bool fail;
  bool overlong;  // fills the whole buffer without a NUL, as older Windows does
  int calls;
  HMODULE module;
  DWORD size;
};
HostPathSource hostPath;

DWORD WINAPI FakeModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
  ++hostPath.calls;
  hostPath.module = module;
  hostPath.size = size;
  if (hostPath.fail) return 0;
  if (hostPath.overlong) {
    std::memset(buffer, 'x', size);
    buffer[0] = 'C';
    buffer[2] = '\\';
    return size;
  }
  DWORD n = static_cast<DWORD>(std::strlen(hostPath.path));
  if (n >= size) n = size - 1;
  std::memcpy(buffer, hostPath.path, n);
  buffer[n] = '\0';
  return n;
}

void SetHostPath(const std::string& path) {
  std::snprintf(hostPath.path, sizeof hostPath.path, "%s", path.c_str());
}

std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

// Every operation of the fake that was called, the creation function's too.
long ManagerCalls(const FakeManagerRecord& r) {
  return r.createCalls + r.registerCalls + r.unregisterCalls + r.releaseCalls + r.getStringCalls +
         r.otherCalls;
}

const ResourceConnectionState& State() { return rct::State(); }
bool Connected() { return State().resourceManager.load() != nullptr; }

class ResourceConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    rct::Reset();
    DLLAccessPathsTestPeer::RemoveAll(*TheAccessPaths());
    hostPath = HostPathSource{};
    directory = zt_test::ExecutableDirectory();
    fakePath = directory + kLibraryName;
    noCreateDirectory = directory + "nocreate\\";
    absentDirectory = directory + "absent\\";
    SetHostPath(directory + "host.exe");
    rct::SetModuleFileNameFunction(FakeModuleFileName);
    // The test's own reference keeps the record alive across the module's
    // opens and closes; at the end it must be the last one.
    fake = LoadLibraryA(fakePath.c_str());
    ASSERT_NE(fake, nullptr) << fakePath;
    record = FakeManagerRecordOf(fake);
    ASSERT_NE(record, nullptr);
    *record = FakeManagerRecord{};
  }

  void TearDown() override {
    rct::Reset();
    rct::SetModuleFileNameFunction(nullptr);
    DLLAccessPathsTestPeer::RemoveAll(*TheAccessPaths());
#if !defined(_WIN32)
    PlatformSetDoubleByteCodePage(0);
#endif
    ForgetDbcsAnswerForTesting();
    if (fake != nullptr) FreeLibrary(fake);
    EXPECT_FALSE(zt_test::IsLibraryLoaded(fakePath)) << "the module gave back every reference it took";
    EXPECT_FALSE(zt_test::IsLibraryLoaded(noCreateDirectory + kLibraryName));
  }

  // DT_Common names a directory without the library: the first open fails.
  void MissFirstOpen() { TheAccessPaths()->SetPath("DT_Common", absentDirectory.c_str()); }

  std::string directory;
  std::string fakePath;
  std::string noCreateDirectory;
  std::string absentDirectory;
  HMODULE fake = nullptr;
  FakeManagerRecord* record = nullptr;
};

TEST_F(ResourceConnection, FirstOpenFindsTheLibrary) {
  SetHostPath(absentDirectory + "host.exe");
  ConnectResourceManager();
  ASSERT_TRUE(Connected());
  EXPECT_EQ(record->createCalls, 1);
  ASSERT_NE(State().resourceLoader, nullptr);
  // The bare name, found by the search order. A second open on the same
  // loader would have left 1 "DLL already open": the full path was not tried.
  EXPECT_EQ(Text(State().resourceLoader->getLoadedPath()), kLibraryName);
  EXPECT_EQ(State().resourceLoader->getErrorCode(), 0);
  EXPECT_EQ(Text(State().resourceLoader->getErrorMessage()), "");
  EXPECT_EQ(record->pathListCalls, 0) << "an empty table is not handed on";
  // The host path: the executable's, in 260 characters.
  EXPECT_EQ(hostPath.calls, 1);
  EXPECT_EQ(hostPath.module, nullptr);
  EXPECT_EQ(hostPath.size, 260u);

  ConnectResourceManager();  // held: no new attempt
  EXPECT_EQ(record->createCalls, 1);
  EXPECT_EQ(hostPath.calls, 1);
}

TEST_F(ResourceConnection, SecondOpenTakesTheHostDirectory) {
  MissFirstOpen();
  // Category 0 for the full path: a DT_NotDef directory must not be put in front.
  TheAccessPaths()->SetPath("DT_NotDef", absentDirectory.c_str());
  ConnectResourceManager();
  ASSERT_TRUE(Connected());
  EXPECT_EQ(Text(State().resourceLoader->getLoadedPath()), directory + kLibraryName);
  // The library was handed the table: DT_NotDef (bucket 5) before DT_Common (11).
  EXPECT_EQ(record->pathListCalls, 1);
  std::string expected = "DT_NotDef=" + absentDirectory + '\0' + "DT_Common=" + absentDirectory + '\0' + '\0';
  EXPECT_EQ(std::string(record->pathList, record->pathListSize), expected);
}

TEST_F(ResourceConnection, HostPathDecidesTheSecondOpen) {
  static const struct {
    const char* name;
    const char* hostPath;  // relative to the test's directory, unless absolute
    bool relative;
    bool fail;
    bool overlong;
    int dbcs;                // -1: either way; 0: needs a single-byte code page; 1: a double-byte one (932)
    const char* loadedPath;  // relative to the test's directory, or the bare name; null: no manager
  } cases[] = {
      {"host directory holds the library", "host.exe", true, false, false, -1, "=qvrs3260.dll"},
      {"no backslash: the name alone", "host.exe", false, false, false, -1, "qvrs3260.dll"},
      {"host directory without the library", "absent\\host.exe", true, false, false, -1, nullptr},
      {"no host path: the name alone", "", false, true, false, -1, "qvrs3260.dll"},
      {"cut-short host path counts as none", "", false, false, true, -1, "qvrs3260.dll"},
      // a, 0x83 0x5C, b: one double-byte character in code page 932, so the
      // last separator is the one before it.
      {"double-byte trail byte is no separator",
       "a\x83\x5C"
       "b.exe",
       true, false, false, 1, "=qvrs3260.dll"},
      {"single-byte code page: the same byte is one",
       "a\x83\x5C"
       "b.exe",
       true, false, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(_WIN32)
    // Wine answers from its real code page (LC_ALL decides).
    if (c.dbcs >= 0 && (GetSystemMetrics(SM_DBCSENABLED) != 0) != (c.dbcs == 1)) continue;
#else
    PlatformSetDoubleByteCodePage(c.dbcs == 1);
    ForgetDbcsAnswerForTesting();
#endif
    rct::Reset();
    rct::SetModuleFileNameFunction(FakeModuleFileName);
    DLLAccessPathsTestPeer::RemoveAll(*TheAccessPaths());
    MissFirstOpen();
    hostPath = HostPathSource{};
    SetHostPath(c.relative ? directory + c.hostPath : std::string(c.hostPath));
    hostPath.fail = c.fail;
    hostPath.overlong = c.overlong;

    ConnectResourceManager();
    ASSERT_NE(State().resourceLoader, nullptr);
    if (c.loadedPath == nullptr) {
      EXPECT_FALSE(Connected());
      // Both opens failed, then the look-up of the creation function.
      EXPECT_EQ(State().resourceLoader->getErrorCode(), 2);
      EXPECT_EQ(Text(State().resourceLoader->getErrorMessage()), "DLL not loaded");
      EXPECT_EQ(State().resourceLoader->getLoadedPath(), nullptr);
    } else {
      EXPECT_TRUE(Connected());
      std::string expected = c.loadedPath[0] == '=' ? directory + (c.loadedPath + 1) : c.loadedPath;
      EXPECT_EQ(Text(State().resourceLoader->getLoadedPath()), expected);
    }
  }
}

TEST_F(ResourceConnection, AttachRegistersAndComposesIds) {
  EXPECT_EQ(DllMain(kInstance, DLL_PROCESS_ATTACH, nullptr), TRUE);
  ASSERT_TRUE(Connected());
  EXPECT_EQ(record->createCalls, 1) << "one attempt, which succeeded";
  EXPECT_EQ(record->registerCalls, 1);
  EXPECT_EQ(record->registeredInstance, kInstance);
  EXPECT_EQ(record->registeredModuleId, 21);
  EXPECT_EQ(State().registeredInstance, kInstance);
  EXPECT_EQ(State().moduleIdSet, 1);
  EXPECT_EQ(State().resourceModuleId, 21);

  static const struct {
    const char* name;
    uint32_t stringId;
    int32_t size;
    uint32_t composed;
  } cases[] = {
      {"display name", 2, 64, 0x00150002},
      {"menu text", 1, 3, 0x00150001},
      {"own module id kept", 0x00070003, 0, 0x00070003},
      {"0xFFFF clears the high word", 0xFFFF0005, -1, 0x00000005},
  };
  char destination[64];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record->getStringResult = 40 + c.size;
    EXPECT_EQ(LoadResourceText(c.stringId, destination, c.size), 40 + c.size)
        << "GetString's answer, unchanged";
    EXPECT_EQ(record->stringId, c.composed);
    EXPECT_EQ(record->destination, destination);
    EXPECT_EQ(record->size, c.size);
  }
  EXPECT_EQ(record->getStringCalls, 4);
  EXPECT_EQ(record->otherCalls, 0);
  EXPECT_EQ(record->createCalls, 1) << "connected look-ups make no attempt";
}

TEST_F(ResourceConnection, ComposesResourceIds) {
  static const struct {
    const char* name;
    bool moduleIdSet;
    uint32_t id;
    uint32_t composed;
  } cases[] = {
      {"0xFFFF high word, unset", false, 0xFFFF0005, 5},
      {"0xFFFF high word, set", true, 0xFFFF0005, 5},
      {"other module, unset", false, 0x00070003, 0x00070003},
      {"other module, set", true, 0x00070003, 0x00070003},
      {"highest other module", true, 0xFFFE0001, 0xFFFE0001},
      {"own string, unset", false, 3, 3},
      {"own string, set", true, 3, 0x00150003},
      {"own string 0xFFFF, set", true, 0x0000FFFF, 0x0015FFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rct::Reset();
    rct::SetModuleFileNameFunction(FakeModuleFileName);
    if (c.moduleIdSet) SetResourceModuleId(21);
    EXPECT_EQ(ComposeResourceId(c.id), c.composed);
  }
  // Only the low 16 bits of a module id count.
  SetResourceModuleId(0x12340022);
  EXPECT_EQ(ComposeResourceId(1), 0x00220001u);
}

TEST_F(ResourceConnection, AttachWithoutTheLibrary) {
  MissFirstOpen();
  SetHostPath(absentDirectory + "host.exe");
  EXPECT_EQ(DllMain(kInstance, DLL_PROCESS_ATTACH, nullptr), TRUE) << "the load goes on";
  EXPECT_FALSE(Connected());
  EXPECT_EQ(State().registeredInstance, nullptr) << "nothing registered, nothing remembered";
  EXPECT_EQ(State().moduleIdSet, 1) << "the id is recorded all the same";
  EXPECT_EQ(State().resourceModuleId, 21);
  EXPECT_EQ(hostPath.calls, 3) << "one attempt by each step of the attach";

  char destination[8] = "sentin";
  EXPECT_EQ(LoadResourceText(2, destination, sizeof destination), 0);
  EXPECT_STREQ(destination, "sentin") << "nothing written without a manager";
  EXPECT_EQ(hostPath.calls, 4);

  EXPECT_EQ(DllMain(kInstance, DLL_PROCESS_DETACH, nullptr), TRUE);
  EXPECT_EQ(State().resourceLoader, nullptr) << "the loader of the failed attempts is freed";
  EXPECT_EQ(ManagerCalls(*record), 0);
}

TEST_F(ResourceConnection, RepeatedFailedLookUpsKeepOneLoader) {
  MissFirstOpen();
  SetHostPath(absentDirectory + "host.exe");
  char destination[8];
  LoadResourceText(2, destination, sizeof destination);
  ASSERT_NE(State().resourceLoader, nullptr);
  // Each attempt frees the loader of the one before: what stays allocated
  // does not grow.
  zt_test::AllocationTally tally = zt_test::CountAllocations([&] {
    for (int i = 0; i < 5; ++i) LoadResourceText(2, destination, sizeof destination);
  });
  EXPECT_GT(tally.allocations, 0);
  EXPECT_EQ(tally.allocations, tally.frees);
  EXPECT_EQ(hostPath.calls, 6);

  // Once the library can be had, a look-up connects, without registering.
  DLLAccessPathsTestPeer::RemoveAll(*TheAccessPaths());
  record->getStringResult = 14;
  EXPECT_EQ(LoadResourceText(2, destination, sizeof destination), 14);
  EXPECT_TRUE(Connected());
  EXPECT_EQ(record->registerCalls, 0);
  EXPECT_EQ(State().registeredInstance, nullptr);
  EXPECT_EQ(record->stringId, 2u) << "no module id was set";
}

TEST_F(ResourceConnection, ThreadReasonsDoNothing) {
  DllMain(kInstance, DLL_PROCESS_ATTACH, nullptr);
  ASSERT_TRUE(Connected());
  const long before = ManagerCalls(*record);
  DLLAccess* loader = State().resourceLoader;
  for (DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}, DWORD{4}, DWORD{0xFFFFFFFF}}) {
    SCOPED_TRACE(reason);
    EXPECT_EQ(DllMain(kInstance, reason, nullptr), TRUE);
    EXPECT_TRUE(Connected());
    EXPECT_EQ(State().resourceLoader, loader);
    EXPECT_EQ(State().registeredInstance, kInstance);
  }
  EXPECT_EQ(ManagerCalls(*record), before) << "no manager operation";
}

TEST_F(ResourceConnection, DetachGivesTheLibraryBack) {
  static const struct {
    const char* name;
    LONG releaseResult;
  } cases[] = {
      {"last reference: explicit close", 0},
      {"references left: the loader's destruction closes", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *record = FakeManagerRecord{};
    record->releaseResult = c.releaseResult;
    AttachResources(kInstance);
    ASSERT_TRUE(Connected());
    DetachResources();
    EXPECT_EQ(record->unregisterCalls, 1);
    EXPECT_EQ(record->unregisteredInstance, kInstance);
    EXPECT_EQ(record->releaseCalls, 1);
    EXPECT_FALSE(Connected());
    EXPECT_EQ(State().resourceLoader, nullptr);
    EXPECT_EQ(State().registeredInstance, nullptr);
    // Only the test's own reference is left: one more free unloads it.
    EXPECT_TRUE(zt_test::IsLibraryLoaded(fakePath));
    FreeLibrary(fake);
    EXPECT_FALSE(zt_test::IsLibraryLoaded(fakePath));
    fake = LoadLibraryA(fakePath.c_str());
    ASSERT_NE(fake, nullptr);
    record = FakeManagerRecordOf(fake);
  }
}

TEST_F(ResourceConnection, LaterRegistrationKeepsTheFirstHandle) {
  AttachResources(kInstance);
  RegisterWithResourceManager(kOtherInstance, 22);
  EXPECT_EQ(record->registerCalls, 2);
  EXPECT_EQ(record->registeredInstance, kOtherInstance);
  EXPECT_EQ(record->registeredModuleId, 22);
  EXPECT_EQ(State().registeredInstance, kInstance);
  DetachResources();
  EXPECT_EQ(record->unregisteredInstance, kInstance);
}

TEST_F(ResourceConnection, LibraryWithoutCreationFunction) {
  const std::string noCreatePath = noCreateDirectory + kLibraryName;
  TheAccessPaths()->SetPath("DT_Common", noCreateDirectory.c_str());
  ConnectResourceManager();
  EXPECT_FALSE(Connected());
  ASSERT_NE(State().resourceLoader, nullptr);
  EXPECT_EQ(State().resourceLoader->getErrorCode(), 2);
  EXPECT_EQ(Text(State().resourceLoader->getErrorMessage()), "Symbol not found");
  EXPECT_TRUE(zt_test::IsLibraryLoaded(noCreatePath)) << "kept by the loader until the next attempt";

  char destination[4];
  EXPECT_EQ(LoadResourceText(1, destination, sizeof destination), 0);
  EXPECT_TRUE(zt_test::IsLibraryLoaded(noCreatePath));
  DetachResources();
  EXPECT_FALSE(zt_test::IsLibraryLoaded(noCreatePath)) << "the last attempt's loader gave it back";
}

TEST_F(ResourceConnection, CreationFunctionWithoutManager) {
  record->withholdManager = 1;
  AttachResources(kInstance);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(record->createCalls, 3) << "each step of the attach tried";
  EXPECT_EQ(record->registerCalls, 0);
  char destination[4];
  EXPECT_EQ(LoadResourceText(1, destination, sizeof destination), 0);
  EXPECT_EQ(record->createCalls, 4);
  DetachResources();
  EXPECT_EQ(record->releaseCalls + record->unregisterCalls, 0);
  EXPECT_EQ(State().resourceLoader, nullptr);
}

TEST_F(ResourceConnection, ConnectUnderAllocationFailure) {
  MissFirstOpen();  // both opens, so that every allocation of the attempt is reached
  bool sawNoLoader = false;
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    bool reached = false;
    bool connected = false;
    bool loader = false;
    zt_test::AllocationTally tally = zt_test::CountAllocations([&] {
      zt_test::FailAllocationAt(k, false);
      ConnectResourceManager();
      reached = zt_test::AllocationsSeen() >= k;
      zt_test::StopFailingAllocations();
      connected = Connected();
      loader = State().resourceLoader != nullptr;
      DetachResources();
    });
    EXPECT_TRUE(loader || !connected) << "a manager always comes with its loader";
    if (!loader) sawNoLoader = true;
    EXPECT_EQ(tally.allocations, tally.frees) << "nothing leaks";
    if (!reached) {
      EXPECT_TRUE(connected) << "without failures the attempt succeeds";
      break;
    }
  }
  EXPECT_TRUE(sawNoLoader) << "the loader's own allocation was among those failed";
}

TEST_F(ResourceConnection, ConcurrentLookUpsConnectOnce) {
  record->getStringResult = 9;
  std::vector<std::thread> threads;
  int32_t results[8] = {};
  char destinations[8][16];
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { results[i] = LoadResourceText(2, destinations[i], 16); });
  for (auto& t : threads) t.join();
  for (int32_t result : results) EXPECT_EQ(result, 9);
  EXPECT_EQ(record->createCalls, 1);
  EXPECT_EQ(record->getStringCalls, 8);
}

TEST_F(ResourceConnection, PathExportFeedsTheTable) {
  TheAccessPaths()->SetPath("DT_Common", "C:\\C");
  const auto before = DLLAccessPathsTestPeer::Entries(*TheAccessPaths());
  EXPECT_EQ(SetDLLAccessPath(nullptr), 0);
  EXPECT_EQ(SetDLLAccessPath(""), 0);  // a list without entries: one NUL
  EXPECT_EQ(DLLAccessPathsTestPeer::Entries(*TheAccessPaths()), before);

  const char list[] = "DT_Plugins=C:\\P\0DT_Common=D:\\\0";
  EXPECT_EQ(SetDLLAccessPath(list), 0);
  EXPECT_STREQ(TheAccessPaths()->GetPathByCategory(DT_Plugins), "C:\\P\\");
  EXPECT_STREQ(TheAccessPaths()->GetPathByCategory(DT_Common), "D:\\");
}

TEST(PlatformLibraryName, FollowsTheNameRule) {
  static const struct {
    const char* name;
    const char* baseName;
    uint32_t capacity;
    const char* text;
    uint32_t length;
  } cases[] = {
      {"resource manager", "qvrs", 260, "qvrs3260.dll", 12},
      {"room for exactly strlen + 32", "qvrs", 36, "qvrs3260.dll", 12},
      {"one short", "qvrs", 35, "", 0},
      {"graphics library", "qvgu", 260, "qvgu3260.dll", 12},
      {"empty base name", "", 32, "3260.dll", 8},
      {"empty base name, one short", "", 31, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[300];
    std::memset(buffer, 0x55, sizeof buffer);
    uint32_t capacity = c.capacity;
    MakePlatformLibraryName(c.baseName, buffer, &capacity);
    EXPECT_EQ(capacity, c.length);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(static_cast<unsigned char>(buffer[std::strlen(c.text) + 1]), 0x55u) << "nothing past the NUL";
  }
  // A buffer of no size is not written at all.
  char sentinel = 0x55;
  uint32_t none = 0;
  MakePlatformLibraryName("qvrs", &sentinel, &none);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(sentinel, 0x55);
}

#if defined(ZT_TEST_DBCS_FILE_NAME)
// Under Wine with code page 932, as an executable whose file name ends in the
// character 0x83 0x5C (U+30BD in the Unix file name): the real
// host path's last backslash byte is that trail byte, and only a double-byte
// aware search finds the directory the library is in.
TEST_F(ResourceConnection, HostPathWithDoubleByteFileName) {
  ASSERT_NE(GetSystemMetrics(SM_DBCSENABLED), 0) << "run with LC_ALL=ja_JP.UTF-8";
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string fileName = "module_connection_ja_\x83\x5C.exe";
  ASSERT_GT(length, fileName.size());
  ASSERT_EQ(std::string(path + length - fileName.size()), fileName) << path;
  const std::string realDirectory(path, length - fileName.size());
  ASSERT_NE(std::string(path, std::strrchr(path, '\\') + 1), realDirectory)
      << "premise: a byte search cuts elsewhere";

  rct::SetModuleFileNameFunction(nullptr);  // the system's answer
  MissFirstOpen();
  ConnectResourceManager();
  ASSERT_TRUE(Connected());
  EXPECT_EQ(Text(State().resourceLoader->getLoadedPath()), realDirectory + kLibraryName);
}
#endif

}  // namespace
