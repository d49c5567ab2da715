// DLLAccess: where open looks, what it hands the library, its codes and
// messages, and the library references it takes and gives back.
#include "loader/dllacces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "loader/access_paths.h"
#include "tests/loader/access_paths_peer.h"
#include "tests/loader/test_files.h"
#include "tests/loader/testlib.h"
#include "tests/support/alloc_hooks.h"

namespace {

const char kPathsLib[] = "zt_testlib_paths.dll";  // beside the test and in loader-common
const char kPlainLib[] = "zt_testlib_plain.dll";  // beside the test only
const char kMissingLib[] = "zt_no_such_library.dll";

int32_t Identity(DLLAccess& dll) {
  FARPROC symbol = dll.getSymbol("TestLibIdentity");
  return symbol != nullptr ? DLLSymbolAs<TestLibIdentityFunction>(symbol)() : 0;
}

std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

void ExpectOutcome(const DLLAccess& dll, int32_t code, const char* message) {
  EXPECT_EQ(dll.getErrorCode(), code);
  EXPECT_EQ(Text(dll.getErrorMessage()), Text(message));
}

// The process-wide table is emptied before and after each test.
class DLLAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DLLAccessPathsTestPeer::RemoveAll(*TheAccessPaths());
    executableDirectory = zt_test::ExecutableDirectory();
    commonDirectory = executableDirectory + "loader-common\\";
  }
  void TearDown() override { DLLAccessPathsTestPeer::RemoveAll(*TheAccessPaths()); }

  std::string executableDirectory;
  std::string commonDirectory;
};

TEST_F(DLLAccessTest, NewObjectHoldsNothing) {
  DLLAccess dll;
  ExpectOutcome(dll, 0, nullptr);
  EXPECT_EQ(dll.getLoadedPath(), nullptr);
  EXPECT_EQ(dll.getSymbol("TestLibIdentity"), nullptr);
  ExpectOutcome(dll, 2, "DLL not loaded");
  EXPECT_EQ(dll.close(), 1);
  ExpectOutcome(dll, 1, "DLL not loaded");
}

TEST_F(DLLAccessTest, CategoryChoosesTheDirectory) {
  enum Where { kBare, kCommon };
  static const struct {
    const char* name;
    bool commonSet;  // DT_Common present; the other five categories always are
    uint32_t category;
    Where where;
  } cases[] = {
      {"category 0: name unchanged", true, 0, kBare},
      {"high word 1, low word 0: as 0", true, 0x00010000, kBare},
      {"category 4 with DT_Common", true, DT_Common, kCommon},
      {"high word 1, low word 4: as 4", true, 0x00010004, kCommon},
      {"category 4 without DT_Common: name alone", false, DT_Common, kBare},
      {"category 1, DT_Plugins", true, DT_Plugins, kCommon},
      {"category 6: no directory", true, 6, kBare},
      {"category 0xFFFF: no directory", true, 0xFFFF, kBare},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DLLAccessPathsTestPeer::RemoveAll(*TheAccessPaths());
    // Every category but DT_Common names the directory too, so that a
    // look-up of the wrong one would show.
    for (uint32_t code = 0; code < kDLLAccessCategoryCount; ++code) {
      if (code != DT_Common || c.commonSet)
        TheAccessPaths()->SetPath(DLLAccessCategoryName(code), commonDirectory.c_str());
    }
    DLLAccess dll;
    ASSERT_EQ(dll.open(kPathsLib, c.category), 0);
    ExpectOutcome(dll, 0, "");
    if (c.where == kBare) {
      EXPECT_EQ(Text(dll.getLoadedPath()), kPathsLib);
      EXPECT_EQ(Identity(dll), kTestLibBesideExecutable);
    } else {
      EXPECT_EQ(Text(dll.getLoadedPath()), commonDirectory + kPathsLib);
      EXPECT_EQ(Identity(dll), kTestLibInCommonDirectory);
    }
  }
}

TEST_F(DLLAccessTest, DirectoryWithoutTheLibraryFails) {
  TheAccessPaths()->SetPath("DT_Common", commonDirectory.c_str());
  DLLAccess dll;
  EXPECT_EQ(dll.open(kPlainLib, DT_Common), 1) << "not looked for elsewhere";
  ExpectOutcome(dll, 1, "Unable to load library");
  EXPECT_EQ(dll.getLoadedPath(), nullptr);
}

TEST_F(DLLAccessTest, HandsTheLibraryThePathList) {
  {
    // Empty table: the library's SetDLLAccessPath is not called.
    DLLAccess dll;
    ASSERT_EQ(dll.open(kPathsLib, 0), 0);
    FARPROC calls = dll.getSymbol("TestLibCalls");
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(DLLSymbolAs<TestLibCallsFunction>(calls)(), 0);
  }
  TheAccessPaths()->SetPath("DT_Common", "C:\\C");
  TheAccessPaths()->SetPath("DT_Plugins", "C:\\P\\");
  DLLAccess dll;
  ASSERT_EQ(dll.open(kPathsLib, 0), 0);
  ExpectOutcome(dll, 0, "");
  EXPECT_EQ(DLLSymbolAs<TestLibCallsFunction>(dll.getSymbol("TestLibCalls"))(), 1);
  const char* bytes = nullptr;
  int32_t size = DLLSymbolAs<TestLibReceivedFunction>(dll.getSymbol("TestLibReceived"))(&bytes);
  // In the map's order: DT_Plugins in bucket 0, DT_Common in bucket 11.
  EXPECT_EQ(std::string(bytes, size), std::string("DT_Plugins=C:\\P\\\0DT_Common=C:\\C\\\0\0", 34));
}

TEST_F(DLLAccessTest, LibraryWithoutPathExportOpensAsAnyOther) {
  TheAccessPaths()->SetPath("DT_Common", "C:\\C");
  DLLAccess dll;
  EXPECT_EQ(dll.open(kPlainLib, 0), 0);
  ExpectOutcome(dll, 0, "");
  EXPECT_EQ(Identity(dll), kTestLibPlain);
}

TEST_F(DLLAccessTest, StateWalk) {
  DLLAccess dll;
  EXPECT_EQ(dll.open(kMissingLib, 0), 1);
  ExpectOutcome(dll, 1, "Unable to load library");
  EXPECT_EQ(dll.getLoadedPath(), nullptr);
  EXPECT_EQ(dll.getSymbol("TestLibIdentity"), nullptr);
  ExpectOutcome(dll, 2, "DLL not loaded");

  // After a failed open, the same object opens an existing library.
  EXPECT_EQ(dll.open(kPathsLib, 0), 0);
  ExpectOutcome(dll, 0, "");
  EXPECT_EQ(Text(dll.getLoadedPath()), kPathsLib);

  // A second open fails and leaves the first library in place.
  EXPECT_EQ(dll.open(kPlainLib, 0), 1);
  ExpectOutcome(dll, 1, "DLL already open");
  EXPECT_EQ(Text(dll.getLoadedPath()), kPathsLib);
  EXPECT_NE(dll.getSymbol("TestLibCalls"), nullptr) << "the first library's own export";
  EXPECT_EQ(Identity(dll), kTestLibBesideExecutable);

  // A look-up that succeeds after one that failed leaves the failure's code.
  EXPECT_EQ(dll.getSymbol("NoSuchExport"), nullptr);
  ExpectOutcome(dll, 2, "Symbol not found");
  EXPECT_NE(dll.getSymbol("TestLibIdentity"), nullptr);
  ExpectOutcome(dll, 2, "Symbol not found");

  EXPECT_EQ(dll.close(), 0);
  ExpectOutcome(dll, 0, "");
  EXPECT_EQ(Text(dll.getLoadedPath()), "");
  EXPECT_EQ(dll.close(), 1);
  ExpectOutcome(dll, 1, "DLL not loaded");

  // A failed open keeps the path as it was.
  EXPECT_EQ(dll.open(kMissingLib, 0), 1);
  EXPECT_EQ(Text(dll.getLoadedPath()), "");
  // And the object opens again after close.
  EXPECT_EQ(dll.open(kPlainLib, 0), 0);
  EXPECT_EQ(Text(dll.getLoadedPath()), kPlainLib);
}

TEST_F(DLLAccessTest, TakesAndGivesBackOneReference) {
  const std::string path = executableDirectory + kPathsLib;
  ASSERT_FALSE(zt_test::IsLibraryLoaded(path));
  static const struct {
    const char* name;
    bool closeFirst;
  } cases[] = {{"destroyed open", false}, {"closed, then destroyed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test's own reference: if the object gave back more than its one,
    // the library would be gone before the test lets go.
    HMODULE own = LoadLibraryA(path.c_str());
    ASSERT_NE(own, nullptr);
    {
      DLLAccess dll;
      ASSERT_EQ(dll.open(kPathsLib, 0), 0);
      if (c.closeFirst) {
        EXPECT_EQ(dll.close(), 0);
      }
    }
    EXPECT_TRUE(zt_test::IsLibraryLoaded(path));
    FreeLibrary(own);
    EXPECT_FALSE(zt_test::IsLibraryLoaded(path));

    // And alone: the object's reference was the only one.
    {
      DLLAccess dll;
      ASSERT_EQ(dll.open(kPathsLib, 0), 0);
      EXPECT_TRUE(zt_test::IsLibraryLoaded(path));
      if (c.closeFirst) {
        dll.close();
        EXPECT_FALSE(zt_test::IsLibraryLoaded(path));
      }
    }
    EXPECT_FALSE(zt_test::IsLibraryLoaded(path));
  }
}

TEST_F(DLLAccessTest, NullNameIsACallersError) {
  TheAccessPaths()->SetPath("DT_Common", commonDirectory.c_str());
  DLLAccess dll;
#if defined(NDEBUG)
  // Release builds go on as if the name were empty: only the directory is
  // left, which loads nothing.
  EXPECT_EQ(dll.open(nullptr, DT_Common), 1);
  ExpectOutcome(dll, 1, "Unable to load library");
  EXPECT_EQ(dll.open(nullptr, 0), 1);
#else
  EXPECT_DEATH(dll.open(nullptr, DT_Common), "dllName");
#endif
}

TEST_F(DLLAccessTest, OpenUnderAllocationFailureNeverLoadsAnotherLibrary) {
  // DT_Common holds the copy; the one beside the test has the same name and
  // must not be what a half-built path finds.
  TheAccessPaths()->SetPath("DT_Common", commonDirectory.c_str());
  TheAccessPaths()->SetPath("DT_Plugins", "C:\\P");
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    bool reached = false;
    int32_t result = -1;
    int32_t identity = 0;
    char loadedPath[MAX_PATH] = "(null)";  // no std::string inside the counted span
    zt_test::AllocationTally tally = zt_test::CountAllocations([&] {
      DLLAccess dll;
      zt_test::FailAllocationAt(k, false);
      result = dll.open(kPathsLib, DT_Common);
      reached = zt_test::AllocationsSeen() >= k;
      zt_test::StopFailingAllocations();
      identity = result == 0 ? Identity(dll) : 0;
      if (dll.getLoadedPath() != nullptr) snprintf(loadedPath, sizeof loadedPath, "%s", dll.getLoadedPath());
    });
    if (result == 0) {
      EXPECT_EQ(identity, kTestLibInCommonDirectory);
      if (std::string(loadedPath) != "(null)") {
        EXPECT_EQ(loadedPath, commonDirectory + kPathsLib);
      }
    } else {
      EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(tally.allocations, tally.frees) << "nothing leaks";
    if (!reached) break;
  }
}

}  // namespace
