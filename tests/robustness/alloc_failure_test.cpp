// Allocation-failure injection, operation by operation: for k = 1, 2, ...
// the k-th allocation of the operation fails (in the second mode, every one
// from the k-th on), until an iteration no longer reaches k. Every iteration
// must end in the operation's documented result, leave nothing allocated
// (the counts of allocations and frees agree; natively LeakSanitizer checks
// again at exit in the asan build) and leave the objects usable: a second,
// unfailed run gives the complete result.
//
// Nothing inside a failure window asserts: a failing assertion allocates.
// Results are recorded into fixed storage and judged afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "analyzer/graph_analyzer.h"
#include "host/visual_plugin.h"
#include "loader/access_paths.h"
#include "loader/dllacces.h"
#include "module/resource_connection.h"
#include "tests/loader/access_paths_peer.h"
#include "tests/loader/test_files.h"
#include "tests/robustness/peer_library.h"
#include "tests/support/alloc_hooks.h"

namespace rct = resource_connection_testing;

namespace {

constexpr long kMaxPoints = 10000;  // no operation here comes near; a loop that does never ends

const char* ModeName(bool andAllAfter) {
  return andAllAfter ? "every one from the k-th on" : "only the k-th";
}

// Runs setup, the operation under failure injection, then verify (which also
// tears down), for k = 1, 2, ... until the operation does not reach k. The
// result is the number of allocations the operation reached.
template <class Setup, class Operation, class Verify>
long ForEveryAllocation(const char* name, bool andAllAfter, Setup setup, Operation operation, Verify verify) {
  // One unfailed iteration first, uncounted: first-use storage of the test
  // framework (its trace stack) and of the system is made there, once.
  setup();
  operation();
  {
    SCOPED_TRACE(std::string(name) + ", unfailed");
    verify(0);
  }
  for (long k = 1; k <= kMaxPoints; ++k) {
    zt_test::ResetAllocationCounts();
    setup();
    bool reached;
    {
      zt_test::ScopedAllocationFailure failure(k, andAllAfter);
      operation();
      reached = zt_test::AllocationsSeen() >= k;
    }
    {
      SCOPED_TRACE(std::string(name) + ", " + ModeName(andAllAfter) + ", k = " + std::to_string(k));
      verify(k);
    }
    const long allocations = zt_test::AllocationCount();
    const long frees = zt_test::FreeCount();
    EXPECT_EQ(allocations, frees) << name << ", " << ModeName(andAllAfter) << ", k = " << k
                                  << ": blocks left allocated";
    if (::testing::Test::HasFailure()) return k;  // one report per fault, not one per k
    if (!reached) {
      std::printf("[ injection ] %-40s %-28s %ld points\n", name, ModeName(andAllAfter), k - 1);
      return k - 1;
    }
  }
  ADD_FAILURE() << name << " reached more than " << kMaxPoints << " allocations";
  return kMaxPoints;
}

std::string Str(const char* text) { return text != nullptr ? text : "(null)"; }

// ---- ZTCreateInstance ----

TEST(AllocationFailure, CreateInstanceFailsWholeOrGivesAWorkingObject) {
  for (bool andAllAfter : {false, true}) {
    HRESULT result = 0;
    IVisualPlugin* plugin = nullptr;
    int32_t bytes = -1;
    HRESULT drawn = -1;
    int successes = 0;
    const long points = ForEveryAllocation(
        "ZTCreateInstance", andAllAfter, [&] { plugin = reinterpret_cast<IVisualPlugin*>(0x1); },
        [&] {
          result = ZTCreateInstance(&plugin);
          if (result == S_OK && plugin != nullptr) {
            // A created object works without allocating anything more.
            AudioFormat format = {2, 16, 44100, 0};
            plugin->SetAudioFormat(&format);
            plugin->SetSize(200, 90);
            static int16_t samples[2 * 64 * 3];
            drawn = plugin->Draw(nullptr, samples, sizeof samples);
            plugin->GetBytesPerUpdate(&bytes);
          }
        },
        [&](long) {
          if (result == S_OK) {
            ++successes;
            ASSERT_NE(plugin, nullptr);
            EXPECT_EQ(bytes, 8820);
            EXPECT_EQ(drawn, S_OK);
            EXPECT_EQ(plugin->Release(), 0);
          } else {
            EXPECT_EQ(result, E_OUTOFMEMORY);
            EXPECT_EQ(plugin, nullptr);
          }
        });
    EXPECT_GE(points, 4) << "the object, its lock and its two arrays";
    EXPECT_GE(successes, 1) << "the iteration that reached no failure created the object";
  }
}

// ---- ParseList ----

const char kList[] =
    "DT_Plugins=C:\\New\0"      // replaces an earlier directory
    "DT_Common=C:\\Common\\\0"  // new
    "no equals sign\0"          // skipped
    "DT_Codecs=\0"              // empty path: skipped, the earlier one stays
    "a=b=c\0"                   // the name is a, the path b=c
    "DT_Update=D:\\Update\0";   // new; the list's closing NUL is the literal's

struct Expected {
  const char* name;
  const char* before;  // after the prefill, or null
  const char* after;   // after the list, or null
};
const Expected kParseExpected[] = {
    {"DT_Plugins", "C:\\Old\\", "C:\\New\\"},
    {"DT_Codecs", "C:\\Codecs\\", "C:\\Codecs\\"},
    {"Keep", "K:\\", "K:\\"},
    {"DT_Common", nullptr, "C:\\Common\\"},
    {"a", nullptr, "b=c\\"},
    {"DT_Update", nullptr, "D:\\Update\\"},
    {"no equals sign", nullptr, nullptr},
};

void Prefill(DLLAccessPaths& table) {
  table.SetPath("DT_Plugins", "C:\\Old");
  table.SetPath("DT_Codecs", "C:\\Codecs\\");
  table.SetPath("Keep", "K:\\");
}

TEST(AllocationFailure, ParseListStoresWholeEntriesOrNone) {
  for (bool andAllAfter : {false, true}) {
    DLLAccessPaths* table = nullptr;
    int32_t result = -1;
    ForEveryAllocation(
        "DLLAccessPaths::ParseList", andAllAfter,
        [&] {
          table = new DLLAccessPaths();
          Prefill(*table);
        },
        [&] { result = table->ParseList(kList); },
        [&](long) {
          EXPECT_EQ(result, 0);
          // Each name holds its new directory, its earlier one, or none at
          // all when storing it ran out of memory: never a part of one.
          for (const Expected& e : kParseExpected) {
            SCOPED_TRACE(e.name);
            const char* have = table->GetPathByName(e.name);
            const bool isAfter = have != nullptr && e.after != nullptr && std::strcmp(have, e.after) == 0;
            const bool isBefore = have != nullptr && e.before != nullptr && std::strcmp(have, e.before) == 0;
            EXPECT_TRUE(have == nullptr || isAfter || isBefore) << Str(have);
            if (e.after == nullptr) {
              EXPECT_EQ(have, nullptr);
            }
          }
          // The table stays usable: the same list again, unfailed, gives all.
          EXPECT_EQ(table->ParseList(kList), 0);
          for (const Expected& e : kParseExpected) {
            SCOPED_TRACE(e.name);
            EXPECT_EQ(Str(table->GetPathByName(e.name)), Str(e.after));
          }
          delete table;
        });
  }
}

// ---- ExportList ----

int receiverCalls = 0;
char received[512];
size_t receivedSize = 0;

int32_t ZT_EXPORTCALL Receiver(const char* list) {
  ++receiverCalls;
  receivedSize = 0;
  for (;;) {
    const size_t entry = std::strlen(list + receivedSize);
    receivedSize += entry + 1;
    if (entry == 0 || receivedSize >= sizeof received) break;
  }
  std::memcpy(received, list, receivedSize);
  return 0;
}

TEST(AllocationFailure, ExportListSendsTheWholeListOrNothing) {
  DLLAccessPaths table;
  table.ParseList("DT_Plugins=C:\\P\0DT_Common=C:\\C\0DT_Codecs=C:\\K\0Other=O:\\\0");
  receiverCalls = 0;
  ASSERT_EQ(table.ExportList(Receiver), S_OK);
  ASSERT_EQ(receiverCalls, 1);
  const std::string whole(received, receivedSize);

  for (bool andAllAfter : {false, true}) {
    HRESULT result = 0;
    int failures = 0;
    ForEveryAllocation(
        "DLLAccessPaths::ExportList", andAllAfter, [&] { receiverCalls = 0; },
        [&] { result = table.ExportList(Receiver); },
        [&](long) {
          if (result == S_OK) {
            EXPECT_EQ(receiverCalls, 1);
            EXPECT_EQ(std::string(received, receivedSize), whole);
          } else {
            ++failures;
            EXPECT_EQ(result, E_FAIL);
            EXPECT_EQ(receiverCalls, 0) << "a list that could not be built is not sent";
          }
        });
    EXPECT_GE(failures, 1);
  }
  // Nothing changed in the table.
  receiverCalls = 0;
  EXPECT_EQ(table.ExportList(Receiver), S_OK);
  EXPECT_EQ(std::string(received, receivedSize), whole);
}

// ---- DLLAccess::open ----

class LibraryAllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = zt_test::ExecutableDirectory() + "robustness-peer\\";
    peerPath = directory + kPeerFile;
    DLLAccessPathsTestPeer::RemoveAll(*TheAccessPaths());
    // Our own reference keeps the library's record alive across the opens
    // and closes under test; at the end it must be the only one.
    peer = LoadLibraryA(peerPath.c_str());
    ASSERT_NE(peer, nullptr) << peerPath;
    calls =
        reinterpret_cast<PeerCallsFunction>(reinterpret_cast<void (*)()>(GetProcAddress(peer, "PeerCalls")));
    receivedList = reinterpret_cast<PeerReceivedFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(peer, "PeerReceived")));
    reset =
        reinterpret_cast<PeerResetFunction>(reinterpret_cast<void (*)()>(GetProcAddress(peer, "PeerReset")));
    ASSERT_TRUE(calls != nullptr && receivedList != nullptr && reset != nullptr);
  }
  void TearDown() override {
    rct::Reset();
    DLLAccessPathsTestPeer::RemoveAll(*TheAccessPaths());
    if (peer != nullptr) FreeLibrary(peer);
    EXPECT_FALSE(zt_test::IsLibraryLoaded(peerPath)) << "every reference taken was given back";
    EXPECT_FALSE(zt_test::IsLibraryLoaded(zt_test::ExecutableDirectory() + "qvrs3260.dll"));
  }

  std::string Received() {
    const char* bytes = nullptr;
    const int32_t n = receivedList(&bytes);
    return std::string(bytes, n);
  }

  static constexpr const char* kPeerFile = "zt_robustness_peer.dll";
  std::string directory;
  std::string peerPath;
  HMODULE peer = nullptr;
  PeerCallsFunction calls = nullptr;
  PeerReceivedFunction receivedList = nullptr;
  PeerResetFunction reset = nullptr;
};

TEST_F(LibraryAllocationFailure, OpenLoadsTheLibraryOrNothingAndHandsOnAWholeList) {
  TheAccessPaths()->SetPath("DT_Common", directory.c_str());
  TheAccessPaths()->SetPath("DT_Plugins", "C:\\Plugins");
  // The list every opened library must receive whole, or not at all.
  {
    DLLAccess access;
    reset();
    ASSERT_EQ(access.open(kPeerFile, DT_Common), 0);
    ASSERT_EQ(calls(), 1);
  }
  const std::string whole = Received();

  for (bool andAllAfter : {false, true}) {
    DLLAccess* access = nullptr;
    int32_t result = -1;
    int opened = 0;
    char message[64];
    char loadedPath[512];
    ForEveryAllocation(
        "DLLAccess::open", andAllAfter,
        [&] {
          reset();
          access = new DLLAccess();
        },
        [&] {
          result = access->open(kPeerFile, DT_Common);
          // Into fixed storage: nothing here may allocate.
          const char* m = access->getErrorMessage();
          const char* p = access->getLoadedPath();
          std::snprintf(message, sizeof message, "%s", m != nullptr ? m : "(null)");
          std::snprintf(loadedPath, sizeof loadedPath, "%s", p != nullptr ? p : "(null)");
        },
        [&](long) {
          const std::string text = message;
          if (result == 0) {
            ++opened;
            // Copies that could not be made are left null, never half made.
            EXPECT_TRUE(text == "" || text == "(null)") << text;
            EXPECT_TRUE(std::string(loadedPath) == peerPath || std::string(loadedPath) == "(null)")
                << loadedPath;
            EXPECT_NE(access->getSymbol("PeerCalls"), nullptr);
            EXPECT_LE(calls(), 1);
            if (calls() == 1) {
              EXPECT_EQ(Received(), whole);
            }
          } else {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(text == "Unable to load library" || text == "(null)") << text;
            EXPECT_EQ(calls(), 0);
          }
          delete access;  // gives back the reference an open took
        });
    EXPECT_GE(opened, 1);
  }
}

// ---- The resource connection, with the real resource manager beside us ----

TEST_F(LibraryAllocationFailure, ResourceConnectionEndsConnectedOrNotAndFreesEverything) {
  const std::string displayName = "Graph Analyzer";
  const HINSTANCE instance = peer;  // carries the module's string table

  struct Step {
    const char* name;
    void (*setup)(HINSTANCE);
    int32_t (*operation)(HINSTANCE, char*, int32_t);
  };
  static const Step steps[] = {
      {"ConnectResourceManager", [](HINSTANCE) {},
       [](HINSTANCE, char*, int32_t) -> int32_t {
         ConnectResourceManager();
         return 0;
       }},
      {"AttachResources", [](HINSTANCE) {},
       [](HINSTANCE i, char*, int32_t) -> int32_t {
         AttachResources(i);
         return 0;
       }},
      {"LoadResourceText, unconnected", [](HINSTANCE) {},
       [](HINSTANCE, char* buffer, int32_t size) { return LoadResourceText(2, buffer, size); }},
      {"LoadResourceText, connected", [](HINSTANCE i) { AttachResources(i); },
       [](HINSTANCE, char* buffer, int32_t size) { return LoadResourceText(2, buffer, size); }},
  };

  for (const Step& step : steps) {
    for (bool andAllAfter : {false, true}) {
      char text[64];
      int32_t length = -1;
      bool connected = false;
      long connectedRuns = 0;
      const long points = ForEveryAllocation(
          step.name, andAllAfter,
          [&] {
            rct::Reset();
            std::memset(text, 'x', sizeof text);
            text[sizeof text - 1] = '\0';
            step.setup(instance);
          },
          [&] {
            length = step.operation(instance, text, sizeof text);
            connected = rct::State().resourceManager.load() != nullptr;
          },
          [&](long) {
            const std::string have = text;
            if (have != std::string(sizeof text - 1, 'x')) {
              // What came is the module's text or, when the manager could not
              // register the module, an empty one; its length is the result.
              EXPECT_TRUE(have == displayName || have.empty()) << have;
              EXPECT_EQ(length, static_cast<int32_t>(have.size()));
            } else {
              EXPECT_EQ(length, 0) << "no text without a manager";
            }
            if (connected) ++connectedRuns;
            // Unfailed, the connection is made (or was) and serves its texts
            // once attached.
            AttachResources(instance);
            char again[64] = {};
            LoadResourceText(2, again, sizeof again);
            EXPECT_TRUE(rct::State().resourceManager.load() != nullptr);
            EXPECT_EQ(std::string(again), displayName);
            rct::Reset();
          });
      EXPECT_GE(connectedRuns, 1) << step.name;
      if (std::strcmp(step.name, "LoadResourceText, connected") == 0) {
        EXPECT_EQ(points, 0) << "a connected look-up allocates nothing";
      }
    }
  }
}

}  // namespace
