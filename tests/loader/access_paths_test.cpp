// The access path table: parsing the host's lists, answering by category and
// name, building the list for other libraries, and its own lifecycle.
#include "loader/access_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/loader/access_paths_peer.h"
#include "tests/support/alloc_hooks.h"

namespace {

using Entries = std::map<std::string, std::string>;

// A path list: each entry closed by a NUL, the list by an empty entry.
std::string List(const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& entry : entries) list += entry + '\0';
  return list + '\0';
}

// The bytes of a list up to and including its closing empty entry.
std::size_t ListSize(const char* list) {
  std::size_t size = 0;
  for (;;) {
    std::size_t entry = std::strlen(list + size);
    size += entry + 1;
    if (entry == 0) return size;
  }
}

// ExportList's receiver: records into fixed storage, so that it allocates
// nothing while a test makes allocations fail.
struct ReceivedList {
  int calls;
  std::size_t size;
  char bytes[1024];
};
ReceivedList received;

int32_t ZT_EXPORTCALL RecordList(const char* list) {
  ++received.calls;
  received.size = std::min(ListSize(list), sizeof received.bytes);
  std::memcpy(received.bytes, list, received.size);
  return 7;  // ignored by the table
}

std::string ReceivedBytes() { return std::string(received.bytes, received.size); }

// An independent model of the map's order, from its documented rule: hash
// h = h * 33 + byte (bytes signed), 17 buckets taken in order, and within a
// bucket the latest first insertion first.
uint32_t ModelBucket(const std::string& key) {
  uint32_t h = 0;
  for (char c : key) h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h % 17;
}

std::vector<std::string> ModelOrder(const std::vector<std::string>& insertionOrder) {
  std::vector<std::string> order(insertionOrder.rbegin(), insertionOrder.rend());
  std::stable_sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
    return ModelBucket(a) < ModelBucket(b);
  });
  return order;
}

// The names of a list, in its order.
std::vector<std::string> ListNames(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size() && list[at] != '\0';) {
    std::string entry(list.c_str() + at);
    names.push_back(entry.substr(0, entry.find('=')));
    at += entry.size() + 1;
  }
  return names;
}

const std::vector<std::string> kCategoryNames = {"DT_NotDef", "DT_Plugins", "DT_Codecs",
                                                 "DT_EncSDK", "DT_Common",  "DT_Update"};

class AccessPaths : public ::testing::Test {
 protected:
  void SetUp() override { received = ReceivedList{}; }

  DLLAccessPaths table;
};

TEST_F(AccessPaths, ParsesLists) {
  static const struct {
    const char* name;
    std::vector<std::string> entries;
    Entries stored;
  } cases[] = {
      {"empty list", {}, {}},
      {"backslash added only where missing",
       {"DT_Plugins=C:\\Plug", "DT_Codecs=C:\\Codecs\\"},
       {{"DT_Plugins", "C:\\Plug\\"}, {"DT_Codecs", "C:\\Codecs\\"}}},
      {"entry without = skipped",
       {"DT_Plugins=C:\\P", "no equals sign", "DT_Common=C:\\C"},
       {{"DT_Plugins", "C:\\P\\"}, {"DT_Common", "C:\\C\\"}}},
      {"empty path skipped", {"DT_Common=", "DT_Codecs=D:\\"}, {{"DT_Codecs", "D:\\"}}},
      {"empty name", {"=C:\\x"}, {{"", "C:\\x\\"}}},
      {"path holds =", {"a=b=c"}, {{"a", "b=c\\"}}},
      {"names taken byte for byte",
       {" DT_Plugins =C:\\P", "dt_plugins=C:\\p"},
       {{" DT_Plugins ", "C:\\P\\"}, {"dt_plugins", "C:\\p\\"}}},
      // The last byte decides, even when it is the trail byte of a
      // double-byte character (code page 932: 0x83 0x5C).
      {"last byte a backslash", {"X=C:\\\x83\x5C"}, {{"X", "C:\\\x83\x5C"}}},
      {"later entry of a name wins", {"DT_Common=C:\\1", "DT_Common=C:\\2"}, {{"DT_Common", "C:\\2\\"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DLLAccessPaths fresh;
    std::string list = List(c.entries);
    std::string before = list;
    EXPECT_EQ(fresh.ParseList(list.c_str()), 0);
    EXPECT_EQ(DLLAccessPathsTestPeer::Entries(fresh), c.stored);
    EXPECT_EQ(list, before) << "the caller's list is only read";
  }
}

TEST_F(AccessPaths, NullListAndEntriesAfterTheEndStoreNothing) {
  EXPECT_EQ(table.ParseList(nullptr), 0);
  EXPECT_TRUE(DLLAccessPathsTestPeer::Entries(table).empty());

  // Everything after the empty entry lies outside the list.
  const char list[] = "A=1\0\0B=2\0";
  EXPECT_EQ(table.ParseList(list), 0);
  EXPECT_EQ(DLLAccessPathsTestPeer::Entries(table), (Entries{{"A", "1\\"}}));
}

TEST_F(AccessPaths, LaterListsChangeOnlyTheNamesTheyCarry) {
  table.ParseList(List({"DT_Plugins=C:\\P", "DT_Common=C:\\C", "DT_Codecs=C:\\K"}).c_str());
  table.ParseList(List({"DT_Plugins=D:\\New"}).c_str());
  table.ParseList(List({"DT_Common="}).c_str());
  EXPECT_EQ(DLLAccessPathsTestPeer::Entries(table),
            (Entries{{"DT_Plugins", "D:\\New\\"}, {"DT_Common", "C:\\C\\"}, {"DT_Codecs", "C:\\K\\"}}));
}

TEST_F(AccessPaths, SetPathIgnoresMissingPaths) {
  EXPECT_EQ(table.SetPath("DT_Common", "C:\\C"), 0);
  EXPECT_EQ(table.SetPath("DT_Common", nullptr), 0);
  EXPECT_EQ(table.SetPath("DT_Common", ""), 0);
  EXPECT_EQ(table.SetPath("DT_Codecs", ""), 0);
  EXPECT_EQ(DLLAccessPathsTestPeer::Entries(table), (Entries{{"DT_Common", "C:\\C\\"}}));
}

TEST_F(AccessPaths, AnswersByCategoryAndName) {
  for (std::size_t code = 0; code < kCategoryNames.size(); ++code)
    table.SetPath(kCategoryNames[code].c_str(), ("C:\\" + std::to_string(code)).c_str());
  table.SetPath("dt_plugins", "C:\\lower");
  table.SetPath("Other", "C:\\other");

  static const struct {
    const char* name;
    uint32_t code;
    const char* directory;  // null: none
  } cases[] = {
      {"DT_NotDef", 0, "C:\\0\\"},
      {"DT_Plugins", 1, "C:\\1\\"},
      {"DT_Codecs", 2, "C:\\2\\"},
      {"DT_EncSDK", 3, "C:\\3\\"},
      {"DT_Common", 4, "C:\\4\\"},
      {"DT_Update", 5, "C:\\5\\"},
      {"high word ignored", 0x00010001, "C:\\1\\"},
      {"code 6", 6, nullptr},
      {"code 0xFFFF", 0xFFFF, nullptr},
      {"high word 1, low word 6", 0x00010006, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* directory = table.GetPathByCategory(c.code);
    if (c.directory == nullptr) {
      EXPECT_EQ(directory, nullptr);
    } else {
      ASSERT_NE(directory, nullptr);
      EXPECT_STREQ(directory, c.directory);
    }
  }
  EXPECT_STREQ(table.GetPathByName("dt_plugins"), "C:\\lower\\");
  EXPECT_STREQ(table.GetPathByName("Other"), "C:\\other\\");
  EXPECT_EQ(table.GetPathByName("DT_Missing"), nullptr);
  EXPECT_EQ(DLLAccessPathsTestPeer::Entries(table).size(), 8u) << "queries insert nothing";
}

TEST_F(AccessPaths, LowerCaseNameIsNoCategory) {
  table.ParseList(List({"dt_plugins=C:\\p"}).c_str());
  EXPECT_EQ(table.GetPathByCategory(DT_Plugins), nullptr);
  EXPECT_STREQ(table.GetPathByName("dt_plugins"), "C:\\p\\");
}

TEST_F(AccessPaths, ExportsTwoEntriesInBucketOrder) {
  table.ParseList(List({"DT_Common=C:\\C\\", "DT_Plugins=C:\\P\\"}).c_str());
  EXPECT_EQ(table.ExportList(RecordList), S_OK);
  EXPECT_EQ(received.calls, 1);
  // DT_Plugins hashes to bucket 0 and DT_Common to 11 (the model below
  // agrees): 10 + 1 + 5 + 1 + 9 + 1 + 5 + 1 + 1 = 34 bytes.
  EXPECT_EQ(ModelBucket("DT_Plugins"), 0u);
  EXPECT_EQ(ModelBucket("DT_Common"), 11u);
  EXPECT_EQ(ReceivedBytes(), std::string("DT_Plugins=C:\\P\\\0DT_Common=C:\\C\\\0\0", 34));
}

TEST_F(AccessPaths, ExportsSixCategoriesAndRoundTrips) {
  for (const std::string& name : kCategoryNames) table.SetPath(name.c_str(), ("C:\\" + name).c_str());
  ASSERT_EQ(table.ExportList(RecordList), S_OK);
  std::string first = ReceivedBytes();
  // The order the map's rule gives; the same order is stated for the host's
  // table, hence also spelled out.
  const std::vector<std::string> firstOrder = {"DT_EncSDK", "DT_Plugins", "DT_NotDef",
                                               "DT_Update", "DT_Common",  "DT_Codecs"};
  EXPECT_EQ(ModelOrder(kCategoryNames), firstOrder);
  EXPECT_EQ(ListNames(first), firstOrder);

  // A receiver that stores the list by the same rules ends with the same
  // pairs; names sharing a bucket come out the other way round.
  DLLAccessPaths copy;
  EXPECT_EQ(copy.ParseList(first.c_str()), 0);
  EXPECT_EQ(DLLAccessPathsTestPeer::Entries(copy), DLLAccessPathsTestPeer::Entries(table));
  received = ReceivedList{};
  ASSERT_EQ(copy.ExportList(RecordList), S_OK);
  const std::vector<std::string> secondOrder = {"DT_Plugins", "DT_EncSDK", "DT_NotDef",
                                                "DT_Common",  "DT_Update", "DT_Codecs"};
  EXPECT_EQ(ModelOrder(firstOrder), secondOrder);
  EXPECT_EQ(ListNames(ReceivedBytes()), secondOrder);
  EXPECT_EQ(ReceivedBytes().size(), first.size());
}

TEST_F(AccessPaths, EmptyTableCallsNoReceiver) {
  EXPECT_EQ(table.ExportList(RecordList), S_OK);
  table.ParseList(List({"DT_Common="}).c_str());
  EXPECT_EQ(table.ExportList(RecordList), S_OK);
  EXPECT_EQ(received.calls, 0);
}

TEST_F(AccessPaths, ExportListFreesWhatItAllocates) {
  table.ParseList(List({"DT_Common=C:\\C\\", "DT_Plugins=C:\\P\\"}).c_str());
  zt_test::AllocationTally tally = zt_test::CountAllocations([&] { table.ExportList(RecordList); });
  EXPECT_GT(tally.allocations, 0);
  EXPECT_EQ(tally.allocations, tally.frees);
  EXPECT_EQ(received.calls, 1);
}

TEST_F(AccessPaths, ExportListUnderAllocationFailure) {
  table.ParseList(List({"DT_Common=C:\\C\\", "DT_Plugins=C:\\P\\", "=C:\\E"}).c_str());
  ASSERT_EQ(table.ExportList(RecordList), S_OK);
  const std::string complete = ReceivedBytes();

  int failures = 0;
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    received = ReceivedList{};
    zt_test::FailAllocationAt(k, false);
    HRESULT result = table.ExportList(RecordList);
    bool reached = zt_test::AllocationsSeen() >= k;
    zt_test::StopFailingAllocations();
    if (result == S_OK) {
      // Either all of the list or nothing at all, never part of it.
      EXPECT_EQ(received.calls, 1);
      EXPECT_EQ(ReceivedBytes(), complete);
    } else {
      EXPECT_EQ(result, E_FAIL);
      EXPECT_EQ(received.calls, 0);
      ++failures;
    }
    if (!reached) break;
  }
  EXPECT_GT(failures, 0);
  // Also when nothing at all can be had.
  received = ReceivedList{};
  {
    zt_test::ScopedAllocationFailure all(1, true);
    EXPECT_EQ(table.ExportList(RecordList), E_FAIL);
  }
  EXPECT_EQ(received.calls, 0);
  EXPECT_EQ(DLLAccessPathsTestPeer::Entries(table).size(), 3u);
}

TEST_F(AccessPaths, ParseListUnderAllocationFailureStoresOnlyWholeEntries) {
  const std::string list = List({"DT_Plugins=C:\\P", "DT_Common=C:\\C\\", "a=b=c"});
  const Entries whole = {{"DT_Plugins", "C:\\P\\"}, {"DT_Common", "C:\\C\\"}, {"a", "b=c\\"}};
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    bool reached;
    zt_test::AllocationTally tally = zt_test::CountAllocations([&] {
      DLLAccessPaths fresh;
      zt_test::FailAllocationAt(k, false);
      fresh.ParseList(list.c_str());
      reached = zt_test::AllocationsSeen() >= k;
      zt_test::StopFailingAllocations();
      // A directory is found whole or not at all.
      for (const auto& entry : whole) {
        const char* directory = fresh.GetPathByName(entry.first.c_str());
        if (directory != nullptr) {
          EXPECT_EQ(directory, entry.second) << entry.first;
        }
      }
      for (const auto& entry : DLLAccessPathsTestPeer::Entries(fresh)) {
        if (entry.second.empty()) continue;  // a store that ran out: never handed out
        auto expected = whole.find(entry.first);
        ASSERT_NE(expected, whole.end()) << "stored under a wrong name: [" << entry.first << "]";
        EXPECT_EQ(entry.second, expected->second);
      }
    });
    EXPECT_EQ(tally.allocations, tally.frees) << "nothing leaks";
    if (!reached) break;
  }
}

TEST_F(AccessPaths, AddRefAndReleaseWalk) {
  const char* witness = "ZT_ACCESS_PATHS_RELEASED";
  auto* heapTable = new (std::nothrow) DLLAccessPaths();
  ASSERT_NE(heapTable, nullptr);
  EXPECT_EQ(DLLAccessPathsTestPeer::RefCount(*heapTable), 0);
  // Its destruction applies the assignment: the witness that it happened.
  DLLAccessPathsTestPeer::SetEnvAssignment(*heapTable, "ZT_ACCESS_PATHS_RELEASED=yes");
  EXPECT_EQ(heapTable->AddRef(), 1);
  EXPECT_EQ(heapTable->AddRef(), 2);
  EXPECT_EQ(heapTable->Release(), 1);
  EXPECT_EQ(std::getenv(witness), nullptr);
  EXPECT_EQ(heapTable->Release(), 0);
  ASSERT_NE(std::getenv(witness), nullptr);
  EXPECT_STREQ(std::getenv(witness), "yes");

  // A count that was never raised: the first Release destroys.
  auto* unreferenced = new (std::nothrow) DLLAccessPaths();
  ASSERT_NE(unreferenced, nullptr);
  unreferenced->SetPath("DT_Common", "C:\\C");
  DLLAccessPathsTestPeer::SetEnvAssignment(*unreferenced, "ZT_ACCESS_PATHS_RELEASED=again");
  EXPECT_EQ(unreferenced->Release(), 0);
  EXPECT_STREQ(std::getenv(witness), "again");
}

TEST_F(AccessPaths, AppliesEnvironmentAssignment) {
  const char* name = "ZT_ACCESS_PATHS_VARIABLE";
  static const struct {
    const char* name;
    const char* assignment;
    HRESULT result;
    const char* value;  // afterwards; null: not set
  } cases[] = {
      {"sets", "ZT_ACCESS_PATHS_VARIABLE=first value", S_OK, "first value"},
      {"replaces", "ZT_ACCESS_PATHS_VARIABLE=a=b", S_OK, "a=b"},
      {"empty value removes", "ZT_ACCESS_PATHS_VARIABLE=", S_OK, nullptr},
      {"no = refused", "ZT_ACCESS_PATHS_VARIABLE", E_FAIL, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DLLAccessPathsTestPeer::SetEnvAssignment(table, c.assignment);
    EXPECT_EQ(table.ApplyEnvAssignment(), c.result);
    EXPECT_EQ(DLLAccessPathsTestPeer::EnvAssignment(table), "") << "cleared whatever the answer";
    const char* value = std::getenv(name);
    if (c.value == nullptr) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value, c.value);
    }
  }
  // Nothing to apply: 0, and the environment untouched.
  EXPECT_EQ(table.ApplyEnvAssignment(), S_OK);
}

TEST_F(AccessPaths, AppliedValueOutlivesTheTable) {
  // With POSIX putenv the environment would keep pointing into the table's
  // string, freed right after; the sanitizer build catches such a read.
  {
    DLLAccessPaths shortLived;
    DLLAccessPathsTestPeer::SetEnvAssignment(shortLived, "ZT_ACCESS_PATHS_OUTLIVES=kept");
  }
  const char* value = std::getenv("ZT_ACCESS_PATHS_OUTLIVES");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "kept");
}

TEST_F(AccessPaths, ProcessWideTableIsOneStaticObject) {
  DLLAccessPaths* process = TheAccessPaths();
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(TheAccessPaths(), process);
  EXPECT_EQ(DLLAccessPathsTestPeer::RefCount(*process), 0) << "never referenced by the module";
}

}  // namespace
