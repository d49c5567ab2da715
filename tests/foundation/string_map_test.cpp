// StringMap: hashing, pooled nodes, iteration order and what survives a
// failed allocation.
#include "foundation/string_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/alloc_hooks.h"

using zt_test::AllocationTally;
using zt_test::CountAllocations;

namespace {

constexpr int32_t kNodesPerBlock = 10;  // as the access path table uses

// Holds std::string copies of one stored pair, so a result can be compared and kept without
// touching the map again.
struct Entry {
  std::string key, value;
  bool operator==(const Entry& o) const { return key == o.key && value == o.value; }
  // Lets gtest print a mismatching entry as key=value.
  friend std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << e.key << "=" << e.value;
  }
};

// Collects the pairs in iteration order. GetNext fills key and value and moves position on,
// setting it to 0 together with the last pair, so each pair is stored before position is tested
// again.
std::vector<Entry> Entries(const StringMap& map) {
  std::vector<Entry> entries;
  // An empty map has to start at 0. From StartPosition the loop would run once, GetNext would give
  // nothing, and a pair of empty strings would be recorded as an entry.
  StringMap::Position position = map.EntryCount() != 0 ? StringMap::StartPosition : 0;
  ByteString key, value;
  while (position != 0) {
    map.GetNext(position, key, value);
    entries.push_back({key.Chars(), value.Chars()});
  }
  return entries;
}

std::vector<std::string> Keys(const StringMap& map) {
  std::vector<std::string> keys;
  for (const Entry& e : Entries(map)) keys.push_back(e.key);
  return keys;
}

std::string KeyName(int i) { return "key" + std::to_string(i); }

}  // namespace

TEST(StringMap, NewMapAllocatesNothingAndFindsNothing) {
  ByteString out("keep");
  // Both results start out as the opposite of what is expected, so the checks below can only pass
  // if the lambda really assigned them.
  int found = 1;
  bool buckets = true;
  AllocationTally t = CountAllocations([&] {
    // The map lives and dies inside the counted lambda, so the zero counts cover its constructor,
    // a lookup without buckets and its destructor.
    StringMap map(kNodesPerBlock);
    buckets = map.HasBuckets();
    found = map.Lookup("DT_Common", out);
  });
  EXPECT_FALSE(buckets);
  EXPECT_EQ(found, 0);
  EXPECT_STREQ(out.Chars(), "keep");
  EXPECT_EQ(t.allocations, 0);
  EXPECT_EQ(t.frees, 0);
}

TEST(StringMap, FirstInsertionCreatesBucketsAndOneBlock) {
  StringMap map(kNodesPerBlock);
  ByteString* value = nullptr;
  AllocationTally first = CountAllocations([&] { value = &map.FindOrInsert("DT_Common"); });
  EXPECT_EQ(first.allocations, 3);  // bucket array, node block, key
  EXPECT_TRUE(map.HasBuckets());
  EXPECT_EQ(map.BlockCount(), 1);
  EXPECT_EQ(map.EntryCount(), 1u);
  // A new entry's value starts empty and needs no storage, which is why three allocations suffice
  // above.
  EXPECT_STREQ(value->Chars(), "");
  *value = "C:\\C\\";

  ByteString* again = nullptr;
  AllocationTally second = CountAllocations([&] { again = &map.FindOrInsert("DT_Common"); });
  // The same address shows that the second call found the existing node instead of adding one;
  // nothing is allocated for it either.
  EXPECT_EQ(again, value);
  EXPECT_EQ(second.allocations, 0);
  EXPECT_EQ(map.EntryCount(), 1u);

  ByteString out;
  EXPECT_EQ(map.Lookup("DT_Common", out), 1);
  EXPECT_STREQ(out.Chars(), "C:\\C\\");
  EXPECT_NE(out.Chars(), value->Chars());  // a copy
}

TEST(StringMap, KeysAreComparedByteForByte) {
  StringMap map(kNodesPerBlock);
  map.FindOrInsert("DT_Common") = "upper";
  map.FindOrInsert("dt_common") = "lower";
  map.FindOrInsert("") = "empty";
  map.FindOrInsert("DT_Common ") = "blank";
  EXPECT_EQ(map.EntryCount(), 4u);
  // The null key is never inserted. It has to find the entry stored under the empty key, so Lookup
  // treats both alike.
  static const struct {
    const char* key;
    const char* value;
  } cases[] = {{"DT_Common", "upper"},
               {"dt_common", "lower"},
               {"", "empty"},
               {nullptr, "empty"},
               {"DT_Common ", "blank"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? c.key : "(null)");
    ByteString out;
    EXPECT_EQ(map.Lookup(c.key, out), 1);
    EXPECT_STREQ(out.Chars(), c.value);
  }
  ByteString out("keep");
  EXPECT_EQ(map.Lookup("DT_COMMON", out), 0);
  EXPECT_STREQ(out.Chars(), "keep");
}

TEST(StringMap, HashIsTimes33PlusSignedBytes) {
  // Golden values by hand from h = h * 33 + (signed) byte.
  static const struct {
    const char* name;
    const char* key;
    uint32_t hash, bucket;
  } cases[] = {
      {"empty", "", 0, 0},
      {"abc", "abc", 108966, 13},         // (97 * 33 + 98) * 33 + 99
      {"a and 0xE9", "a\xE9", 3178, 16},  // 97 * 33 - 23; unsigned would be 3434, bucket 0
      {"0xFF alone", "\xFF", 0xFFFFFFFFu, 0xFFFFFFFFu % 17},  // -1 wraps
  };
  // Stays empty throughout: BucketIndex has to work out the bucket from the hash even though no
  // bucket array exists yet.
  StringMap map(kNodesPerBlock);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StringMap::HashKey(c.key), c.hash);
    EXPECT_EQ(map.BucketIndex(c.key), c.bucket);
  }
}

TEST(StringMap, IteratesByBucketThenMostRecentFirst) {
  static const struct {
    const char* name;
    uint32_t bucket;
  } buckets[] = {{"DT_Plugins", 0}, {"DT_EncSDK", 0},  {"DT_NotDef", 5},
                 {"DT_Common", 11}, {"DT_Update", 11}, {"DT_Codecs", 12}};
  // Checks the bucket numbers first, since the orders expected below rest on them: two names share
  // bucket 0 and two share bucket 11.
  StringMap probe(kNodesPerBlock);
  for (const auto& b : buckets) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(probe.BucketIndex(b.name), b.bucket);
  }

  // Buckets come in ascending order, and within one the latest insertion comes first. In the first
  // case DT_Plugins goes into bucket 0 before DT_EncSDK, so DT_EncSDK is iterated first; in the
  // second case they go in the other way round and so come out swapped.
  static const struct {
    const char* name;
    std::vector<std::string> inserted, iterated;
  } cases[] = {
      {"category code order",
       {"DT_NotDef", "DT_Plugins", "DT_Codecs", "DT_EncSDK", "DT_Common", "DT_Update"},
       {"DT_EncSDK", "DT_Plugins", "DT_NotDef", "DT_Update", "DT_Common", "DT_Codecs"}},
      {"reverse order",
       {"DT_Update", "DT_Common", "DT_EncSDK", "DT_Codecs", "DT_Plugins", "DT_NotDef"},
       {"DT_Plugins", "DT_EncSDK", "DT_NotDef", "DT_Common", "DT_Update", "DT_Codecs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringMap map(kNodesPerBlock);
    // The joined string is gone at the end of this statement, so the values compared below must be
    // the map's own copies.
    for (const std::string& key : c.inserted) map.FindOrInsert(key.c_str()) = ("dir of " + key).c_str();
    std::vector<Entry> entries = Entries(map);
    // Must be fatal on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(entries.size(), c.iterated.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].key, c.iterated[i]);
      EXPECT_EQ(entries[i].value, "dir of " + c.iterated[i]);
    }
  }
}

TEST(StringMap, IterationEdges) {
  StringMap map(kNodesPerBlock);
  ByteString key("k"), value("v");
  StringMap::Position position = StringMap::StartPosition;
  map.GetNext(position, key, value);  // empty map: nothing to give
  EXPECT_EQ(position, 0u);
  map.GetNext(position, key, value);  // at the end: nothing either
  EXPECT_STREQ(key.Chars(), "k");
  EXPECT_STREQ(value.Chars(), "v");

  map.FindOrInsert("only") = "one";
  position = StringMap::StartPosition;
  map.GetNext(position, key, value);
  // The position is already 0 after the call that delivered the only entry, so 0 means that no
  // more follow, not that this call gave nothing.
  EXPECT_EQ(position, 0u);
  EXPECT_STREQ(key.Chars(), "only");
  EXPECT_STREQ(value.Chars(), "one");
}

TEST(StringMap, EleventhKeyAllocatesASecondBlock) {
  StringMap map(kNodesPerBlock);
  std::vector<std::string> names;
  // The names are built ahead of the counted insertions, so that only the map's own allocations
  // are tallied.
  for (int i = 0; i < 11; ++i) names.push_back(KeyName(i));
  std::vector<long> allocations;
  for (const std::string& name : names) {
    AllocationTally t = CountAllocations([&] { map.FindOrInsert(name.c_str()); });
    allocations.push_back(t.allocations);
  }
  // First: bucket array, block and key; then keys only; the 11th: block and key.
  const std::vector<long> expected = {3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2};
  EXPECT_EQ(allocations, expected);
  EXPECT_EQ(map.BlockCount(), 2);
  EXPECT_EQ(map.EntryCount(), 11u);
  std::vector<std::string> keys = Keys(map);
  // Compared as sets because the iteration order depends on the hashes. A set would hide a key
  // delivered twice, hence the size check as well.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
            std::set<std::string>(names.begin(), names.end()));
  EXPECT_EQ(keys.size(), names.size());
}

TEST(StringMap, BlockOfLessThanOneNodeHoldsOne) {
  // A block size of 0 is raised to one node, so each of the three keys needs a block of its own.
  StringMap map(0);
  map.FindOrInsert("a");
  map.FindOrInsert("b");
  map.FindOrInsert("c");
  EXPECT_EQ(map.BlockCount(), 3);
  EXPECT_EQ(map.EntryCount(), 3u);
}

TEST(StringMap, RemoveAllFreesEverythingAndTheMapRefills) {
  StringMap map(kNodesPerBlock);
  zt_test::ResetAllocationCounts();
  for (int i = 0; i < 12; ++i) map.FindOrInsert(KeyName(i).c_str()) = "value";
  // What the map still holds: one bucket array, two blocks for 12 nodes, 12 keys and 12 values, 27
  // in all. RemoveAll has to free exactly that many.
  long kept = zt_test::AllocationCount() - zt_test::FreeCount();
  AllocationTally removed = CountAllocations([&] { map.RemoveAll(); });
  EXPECT_EQ(removed.frees, kept);  // the std::string temporaries are gone already
  EXPECT_EQ(removed.allocations, 0);
  EXPECT_EQ(map.EntryCount(), 0u);
  EXPECT_FALSE(map.HasBuckets());
  EXPECT_EQ(map.BlockCount(), 0);
  ByteString out("keep");
  // Lookups must also cope with the bucket array being gone again.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(map.Lookup(KeyName(i).c_str(), out), 0);
  EXPECT_TRUE(Entries(map).empty());

  // Costs as much as the first insertion into a new map plus its value, which shows that RemoveAll
  // kept neither buckets nor nodes for reuse.
  AllocationTally refill = CountAllocations([&] { map.FindOrInsert("key3") = "again"; });
  EXPECT_EQ(refill.allocations, 4);  // bucket array, block, key, value
  EXPECT_EQ(map.EntryCount(), 1u);
  // The parentheses around the vector are needed: the preprocessor does not group by braces and
  // would split the macro's arguments at the comma.
  EXPECT_EQ(Entries(map), (std::vector<Entry>{{"key3", "again"}}));
}

TEST(StringMap, DestructorFreesEverything) {
  std::vector<std::string> names;
  for (int i = 0; i < 25; ++i) names.push_back(KeyName(i));
  AllocationTally t = CountAllocations([&] {
    StringMap map(kNodesPerBlock);
    for (const std::string& name : names) map.FindOrInsert(name.c_str()) = name.c_str();
  });
  // 25 keys in blocks of 10 nodes take three blocks, so 1 + 3 + 50 = 54.
  EXPECT_EQ(t.allocations, 1 + 3 + 2 * 25);  // buckets, three blocks, keys and values
  EXPECT_EQ(t.frees, t.allocations);
}

// Which allocation of the first insertion fails, and what the map keeps.
TEST(StringMap, FailedInsertionStoresNothing) {
  static const struct {
    const char* name;
    long failing;  // 1 bucket array, 2 node block, 3 key
    bool buckets;
    int32_t blocks;
  } cases[] = {
      {"bucket array", 1, false, 0},
      {"node block", 2, true, 0},
      {"key storage", 3, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringMap map(kNodesPerBlock);
    {
      // Only the chosen allocation fails and later ones succeed again. The failure ends with this
      // scope, before the checks, which need memory themselves.
      zt_test::ScopedAllocationFailure failing(c.failing, false);
      // FindOrInsert returns a usable reference even when it fails. The assignment then lands in a
      // scratch value outside the table, so "lost" must not turn up in any lookup.
      map.FindOrInsert("DT_Common") = "lost";
    }
    EXPECT_EQ(map.EntryCount(), 0u);
    // Steps that succeeded before the failure are kept: a failed node block leaves the bucket
    // array in place, and a failed key leaves both the array and the block.
    EXPECT_EQ(map.HasBuckets(), c.buckets);
    EXPECT_EQ(map.BlockCount(), c.blocks);
    ByteString out("keep");
    EXPECT_EQ(map.Lookup("DT_Common", out), 0);
    EXPECT_STREQ(out.Chars(), "keep");
    EXPECT_TRUE(Entries(map).empty());

    // A second failure hands out the scratch value emptied again.
    {
      // Every allocation fails here, so the insertion stops at whichever step the first failure
      // left undone. The scratch value held "lost" until now and must come back empty.
      zt_test::ScopedAllocationFailure failing(1, true);
      EXPECT_STREQ(map.FindOrInsert("DT_Codecs").Chars(), "");
    }
    // And the map works once memory is back.
    map.FindOrInsert("DT_Common") = "C:\\C\\";
    // Exactly one entry: the failed DT_Codecs insertion left no trace either.
    EXPECT_EQ(Entries(map), (std::vector<Entry>{{"DT_Common", "C:\\C\\"}}));
  }
}

// Every allocation of a run of insertions fails in turn (alone, then with all
// after it): whatever was inserted is intact and findable, nothing else is.
TEST(StringMap, StaysConsistentWhateverAllocationFails) {
  constexpr int kKeys = 12;  // two blocks
  for (bool allAfter : {false, true}) {
    // Has no upper limit; it ends with the first k that the insertions no longer reach. A clean
    // run makes 1 + 2 + 24 = 27 allocations, so k = 28 is the last round and checks a run without
    // failures.
    for (long k = 1;; ++k) {
      SCOPED_TRACE(testing::Message() << "allocation " << k << (allAfter ? " and all after" : " alone"));
      std::vector<std::string> names, values;
      for (int i = 0; i < kKeys; ++i) {
        names.push_back(KeyName(i));
        values.push_back("value" + std::to_string(i));
      }
      StringMap map(kNodesPerBlock);
      // Armed only after the names and values are built, so the failure hits the map's insertions
      // and not the test's own strings.
      zt_test::FailAllocationAt(k, allAfter);
      // With k = 4 alone, the value of key0 fails and key0 stays with an empty value. With k = 5
      // alone, the key of key1 fails, so key1 is missing and the other 11 are stored.
      for (int i = 0; i < kKeys; ++i) map.FindOrInsert(names[i].c_str()) = values[i].c_str();
      bool reached = zt_test::AllocationsSeen() >= k;
      // Has to come before the checks, since collecting the entries allocates too.
      zt_test::StopFailingAllocations();

      std::vector<Entry> entries = Entries(map);
      EXPECT_EQ(entries.size(), map.EntryCount());
      std::set<std::string> seen;
      for (const Entry& e : entries) {
        // The insertion into the set reports false for a key that the iteration delivers twice.
        EXPECT_TRUE(seen.insert(e.key).second) << e.key;
        auto named = std::find(names.begin(), names.end(), e.key);
        // Fatal, because the index derived from this position is used on values.
        ASSERT_TRUE(named != names.end()) << "unknown key \"" << e.key << "\"";
        size_t i = named - names.begin();
        // A value whose storage failed is empty; never another one.
        EXPECT_TRUE(e.value == values[i] || e.value.empty()) << e.key << " = " << e.value;
      }
      for (int i = 0; i < kKeys; ++i) {
        ByteString out;
        // Lookup and iteration must agree: a key is found exactly when the walk delivered it, even
        // if its value is empty.
        EXPECT_EQ(map.Lookup(names[i].c_str(), out), seen.count(names[i]) ? 1 : 0) << names[i];
      }
      // Filling again completes the map.
      for (int i = 0; i < kKeys; ++i) map.FindOrInsert(names[i].c_str()) = values[i].c_str();
      // Keys that survived are found again and merely get their value assigned anew, while missing
      // ones are added, so the count ends at 12 whatever failed before.
      EXPECT_EQ(map.EntryCount(), static_cast<uint32_t>(kKeys));
      for (int i = 0; i < kKeys; ++i) {
        ByteString out;
        EXPECT_EQ(map.Lookup(names[i].c_str(), out), 1);
        EXPECT_STREQ(out.Chars(), values[i].c_str());
      }
      if (!reached) break;
    }
  }
}
