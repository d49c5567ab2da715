// ByteString's storage rules, checked by counting what reaches the allocator.
#include "foundation/byte_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/alloc_hooks.h"

using zt_test::AllocationTally;
using zt_test::CountAllocations;

namespace {

// Comparing the pointer is what tells a string without storage from an owned one that merely has
// no text: assigning "" leaves length 0 too, but capacity 1. Reading emptyChars[0] also catches a
// stray write into the byte all empty strings share.
bool IsEmptyShared(const ByteString& s) {
  return s.Chars() == emptyChars && s.Length() == 0 && s.Capacity() == 0 && emptyChars[0] == '\0';
}

// Text, length, capacity, and the NUL behind the text.
void ExpectString(const ByteString& s, const char* text, int32_t capacity) {
  // This comparison stops at the first NUL, so the length and the terminator at that length need
  // checks of their own.
  EXPECT_STREQ(s.Chars(), text);
  EXPECT_EQ(s.Length(), static_cast<int32_t>(std::strlen(text)));
  EXPECT_EQ(s.Capacity(), capacity);
  EXPECT_EQ(s.Chars()[s.Length()], '\0');
}

// An owned string whose capacity is its length plus one, as Assign leaves it.
ByteString Assigned(const char* text) {
  // Constructing from the text directly would leave no spare character: "abc" gets capacity 4 this
  // way but 3 through the constructor.
  ByteString s;
  s = text;
  return s;
}

// Sets up the starting state for the assignment cases. The same text comes with or without a spare
// character, which decides whether a following assignment fits: "abc" has capacity 4 when byAssign
// is true, else 3.
ByteString Before(const char* text, bool byAssign) {
  if (text == nullptr) return ByteString();
  if (byAssign) return Assigned(text);
  return ByteString(text);
}

}  // namespace

TEST(ByteString, EmptyStringsShareOneNulByteAndAllocateNothing) {
  bool shared[6] = {};
  // The strings are destroyed when the lambda returns, so their state is recorded inside it and
  // their frees are part of the tally.
  AllocationTally t = CountAllocations([&] {
    ByteString byDefault;
    ByteString fromNull(nullptr);
    ByteString fromEmptyText("");
    ByteString copyOfEmpty(byDefault);
    ByteString copyOfTheEmptyString(emptyByteString);
    ByteString cleared("abc");
    cleared.Clear();
    const ByteString* all[] = {&byDefault, &fromNull, &fromEmptyText, &copyOfEmpty, &copyOfTheEmptyString,
                               &cleared};
    for (int i = 0; i < 6; ++i) shared[i] = IsEmptyShared(*all[i]);
  });
  for (bool s : shared) EXPECT_TRUE(s);
  EXPECT_TRUE(IsEmptyShared(emptyByteString));
  // Only "abc" before its Clear.
  EXPECT_EQ(t.allocations, 1);
  EXPECT_EQ(t.frees, 1);
}

TEST(ByteString, CopiesTakeTheLengthNotTheSpareCapacity) {
  ByteString abc("abc");
  ExpectString(abc, "abc", 3);
  ByteString spare = Assigned("abc");
  ExpectString(spare, "abc", 4);

  // The copy dies inside the lambda, hence one free beside the one allocation. Its capacity is 3
  // although the source has 4.
  AllocationTally t = CountAllocations([&] {
    ByteString copy(spare);
    ExpectString(copy, "abc", 3);
    EXPECT_NE(copy.Chars(), spare.Chars());
  });
  EXPECT_EQ(t.allocations, 1);
  EXPECT_EQ(t.frees, 1);
}

// Assignment reuses storage only if the text plus one spare character fits the capacity. "xyz"
// needs 4, so it reuses a capacity of 4 but replaces a capacity of 3. Reused storage keeps its
// larger capacity, as "xy" in 5 shows. Even empty or null text makes an empty-shared string take
// storage of capacity 1.
TEST(ByteString, AssignLeavesOneSpareCharacter) {
  static const struct {
    const char* name;
    const char* before;   // null: empty-shared
    bool beforeByAssign;  // capacity = length + 1, else = length
    const char* text;
    int32_t capacity;
    long allocations, frees;
  } cases[] = {
      {"two characters into an empty string", nullptr, false, "ab", 3, 1, 0},
      {"empty text into an empty string", nullptr, false, "", 1, 1, 0},
      {"null into an empty string", nullptr, false, nullptr, 1, 1, 0},
      {"shorter text reuses the storage", "abcd", true, "xy", 5, 0, 0},
      {"text of capacity - 1 reuses the storage", "abc", true, "xyz", 4, 0, 0},
      {"text as long as the capacity gets new storage", "abc", false, "xyz", 4, 1, 1},
      {"longer text gets new storage", "ab", true, "wxyz", 5, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteString s = Before(c.before, c.beforeByAssign);
    // Only the assignment is counted; building s and destroying it fall outside. A case that
    // starts empty-shared expects no free, since the shared byte is not owned.
    AllocationTally t = CountAllocations([&] { s = c.text; });
    ExpectString(s, c.text != nullptr ? c.text : "", c.capacity);
    EXPECT_EQ(t.allocations, c.allocations);
    EXPECT_EQ(t.frees, c.frees);
  }
}

// Append, unlike assignment, needs no spare character: it stays in place while the new length is
// at most the capacity. From "ab" with capacity 3, "c" gives 3 and fits; "d" gives 4 and moves to
// new storage of exactly 4.
TEST(ByteString, AppendGrowsExactlyAndUsesTheSpareCharacter) {
  ByteString s = Assigned("ab");
  ExpectString(s, "ab", 3);
  AllocationTally inPlace = CountAllocations([&] { s += "c"; });
  ExpectString(s, "abc", 3);
  EXPECT_EQ(inPlace.allocations, 0);
  AllocationTally grown = CountAllocations([&] { s += "d"; });
  ExpectString(s, "abcd", 4);
  EXPECT_EQ(grown.allocations, 1);
  EXPECT_EQ(grown.frees, 1);

  ByteString empty;
  // Appending nothing leaves the string empty-shared, whereas assigning nothing would allocate.
  AllocationTally nothing = CountAllocations([&] {
    empty += "";
    empty += nullptr;
    empty.Append(0, "x");
  });
  EXPECT_TRUE(IsEmptyShared(empty));
  EXPECT_EQ(nothing.allocations, 0);
  // The shared byte is not freed when the first character arrives.
  AllocationTally first = CountAllocations([&] { empty += "x"; });
  ExpectString(empty, "x", 1);
  EXPECT_EQ(first.allocations, 1);
  EXPECT_EQ(first.frees, 0);
}

TEST(ByteString, AppendAndAssignFromTheStringItself) {
  ByteString grown("ab");
  grown.Append(grown.Length(), grown.Chars());  // new storage: copied before the old is freed
  ExpectString(grown, "abab", 4);

  ByteString inPlace = Assigned("ab");
  // Length 2 + 1 equals the capacity of 3, so source and destination lie in the same storage and
  // the byte is appended without a move.
  inPlace.Append(1, inPlace.Chars());
  ExpectString(inPlace, "aba", 3);

  ByteString self("abc");
  const char* before = self.Chars();
  // Assigning a string to itself must leave it alone: the storage and the capacity of 3 stay,
  // where assigning its text would ask for 4.
  AllocationTally t = CountAllocations([&] {
    ByteString& alias = self;
    self = alias;
  });
  EXPECT_EQ(self.Chars(), before);
  ExpectString(self, "abc", 3);
  EXPECT_EQ(t.allocations, 0);

  self = self.Chars();  // capacity == length: new storage, filled before the old is freed
  ExpectString(self, "abc", 4);
  // "bc" needs 3 of the 4 available, so the storage is reused while the source starts one byte
  // into it. The copy has to tolerate overlap, and the old text must not be cut off before it is
  // read.
  self = self.Chars() + 1;  // overlapping, in place
  ExpectString(self, "bc", 4);
}

// Three results have text and cost one allocation each, with no temporary copies; the two empty
// ones cost none. Sizes come from the operands' lengths, not their capacities: "ab" + "cde" gives
// 2 + 3 = 5 although cde has capacity 4. Null text counts as empty.
TEST(ByteString, ConcatenationsAllocateExactlyTheResult) {
  const ByteString ab("ab");
  const ByteString cde = Assigned("cde");
  AllocationTally t = CountAllocations([&] {
    ByteString both = ab + cde;
    ExpectString(both, "abcde", 5);
    ByteString withText = cde + "xy";
    ExpectString(withText, "cdexy", 5);
    ByteString withNull = ab + nullptr;
    ExpectString(withNull, "ab", 2);
    EXPECT_TRUE(IsEmptyShared(ByteString() + ByteString()));
    EXPECT_TRUE(IsEmptyShared(ByteString() + ""));
  });
  EXPECT_EQ(t.allocations, 3);
  EXPECT_EQ(t.frees, 3);
  ExpectString(ab, "ab", 2);
  ExpectString(cde, "cde", 4);
}

// The count is limited to the range 0 to the length before use. Tail(2) of "abc" then starts at 3
// - 2 = 1 and gives "bc". Results are sized to their own text and do not inherit the source's
// spare character.
TEST(ByteString, HeadAndTailClampTheirCount) {
  static const struct {
    const char* name;
    int32_t count;
    const char* head;
    const char* tail;
  } cases[] = {
      {"more than the length", 5, "abc", "abc"},
      {"the length", 3, "abc", "abc"},
      {"part", 2, "ab", "bc"},
      {"none", 0, "", ""},
      {"negative, taken as none", -2, "", ""},
  };
  const ByteString abc = Assigned("abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteString head = abc.Head(c.count);
    ByteString tail = abc.Tail(c.count);
    ExpectString(head, c.head, static_cast<int32_t>(std::strlen(c.head)));
    ExpectString(tail, c.tail, static_cast<int32_t>(std::strlen(c.tail)));
    // An empty result is empty-shared.
    EXPECT_EQ(IsEmptyShared(head), c.head[0] == '\0');
    EXPECT_EQ(IsEmptyShared(tail), c.tail[0] == '\0');
  }
  ExpectString(abc, "abc", 4);
}

TEST(ByteString, SearchesGiveIndexOrMinusOne) {
  static const struct {
    const char* name;
    const char* text;
    char byte;
    int32_t first, last;
  } cases[] = {
      {"two matches", "a=b=c", '=', 1, 3},       {"no match", "abc", '=', -1, -1},
      {"empty string", "", '=', -1, -1},         {"at both ends", "\\a\\", '\\', 0, 2},
      {"high byte", "x\xE9y\xE9", '\xE9', 1, 3},
  };
  // The high byte is negative where char is signed, so the searches must compare it with the text
  // in the same signedness.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteString s(c.text);
    EXPECT_EQ(s.FindChar(c.byte), c.first);
    EXPECT_EQ(s.FindLastChar(c.byte), c.last);
  }
  // The free functions return a pointer rather than an index, so a missing text gives null, not
  // -1.
  EXPECT_EQ(FindCharInText(nullptr, 'a'), nullptr);
  EXPECT_EQ(FindLastCharInText(nullptr, 'a'), nullptr);
}

// The order for callers is reserve, write, then SetLength: writing through the buffer does not
// update the length, and -1 makes the string measure the text itself.
TEST(ByteString, ReserveBufferLetsASystemCallFillIt) {
  ByteString path;
  char* buffer = nullptr;
  AllocationTally t = CountAllocations([&] { buffer = path.ReserveBuffer(260); });
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(t.allocations, 1);
  ExpectString(path, "", 260);
  // Capacity excludes the final NUL, so a capacity of 260 means 261 writable bytes.
  std::memset(buffer, 0x55, 261);         // the whole storage, its final NUL included
  std::strcpy(buffer, "C:\\dir\\m.dll");  // as GetModuleFileNameA would
  path.SetLength(-1);
  ExpectString(path, "C:\\dir\\m.dll", 260);
  EXPECT_EQ(path.FindLastChar('\\'), 6);
  // The last backslash is at index 6, so a count of 6 + 1 keeps it in the directory.
  ByteString dir = path.Head(7);
  ExpectString(dir, "C:\\dir\\", 7);

  // Enough room already: the same storage, nothing allocated.
  const char* same = nullptr;
  AllocationTally none = CountAllocations([&] { same = path.ReserveBuffer(12); });
  EXPECT_EQ(same, path.Chars());
  EXPECT_EQ(none.allocations, 0);
  ByteString empty;
  // With nothing to reserve, the result is the shared byte itself, which callers must not write
  // to.
  EXPECT_EQ(empty.ReserveBuffer(0), emptyChars);
  EXPECT_EQ(empty.ReserveBuffer(-5), emptyChars);  // negative minimum taken as 0
  EXPECT_TRUE(IsEmptyShared(empty));

  // Growing keeps the text.
  ByteString abc("abc");
  // Reserving grows to exactly the minimum asked for, with no spare character added.
  AllocationTally grow = CountAllocations([&] { abc.ReserveBuffer(10); });
  ExpectString(abc, "abc", 10);
  EXPECT_EQ(grow.allocations, 1);
  EXPECT_EQ(grow.frees, 1);
}

TEST(ByteString, SetLengthStaysWithinTheStorage) {
  static const struct {
    const char* name;
    int32_t newLength;
    int32_t length;
  } cases[] = {
      {"within the capacity", 3, 3},          {"the capacity", 4, 4},
      {"beyond the capacity, clamped", 9, 4}, {"-1, up to the first NUL", -1, 2},
      {"other negative, taken as 0", -5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteString s;
    char* buffer = s.ReserveBuffer(4);
    ASSERT_NE(buffer, nullptr);
    // These five bytes fill the storage completely, leaving 'y' where the final NUL was. SetLength
    // must therefore write its own terminator: length 3 replaces the 'x' at index 3, length 4 the
    // 'y' at index 4. For -1 the scan stops at the NUL at index 2.
    std::memcpy(buffer, "ab\0xy", 5);
    s.SetLength(c.newLength);
    EXPECT_EQ(s.Length(), c.length);
    EXPECT_EQ(s.Chars()[c.length], '\0');
  }

  // A call that overwrote the final NUL too: -1 stops at the capacity.
  ByteString full;
  char* buffer = full.ReserveBuffer(4);
  ASSERT_NE(buffer, nullptr);
  std::memset(buffer, 'x', 5);
  full.SetLength(-1);
  ExpectString(full, "xxxx", 4);

  // A capacity of 0 clamps both calls to length 0, and the string must not take storage for them.
  ByteString empty;
  empty.SetLength(-1);
  empty.SetLength(3);
  EXPECT_TRUE(IsEmptyShared(empty));
}

// A negative count makes Append do nothing, but Assign still replaces the text: owned storage is
// emptied and kept at capacity 4, while an empty-shared string takes storage.
TEST(ByteString, NegativeCountsAreTakenAsZero) {
  ByteString s = Assigned("abc");
  s.Append(-1, "x");
  ExpectString(s, "abc", 4);
  s.Assign(-3, "xyz");
  ExpectString(s, "", 4);
  ByteString fromEmpty;
  fromEmpty.Assign(-3, "xyz");
  ExpectString(fromEmpty, "", 1);  // as Assign of 0 bytes: one spare character
}

// Every allocation fails: the string that needed storage is left empty and
// valid, nothing throws, nothing leaks.
TEST(ByteString, WithoutMemoryStringsStayEmptyAndValid) {
  static const struct {
    const char* name;
    const char* before;  // the target's text when the failure starts
    void (*act)(ByteString& target, const ByteString& source);
  } mutations[] = {
      {"assign into empty", nullptr, [](ByteString& s, const ByteString&) { s = "abc"; }},
      {"assign needing new storage", "ab", [](ByteString& s, const ByteString&) { s = "abcdef"; }},
      {"assign a string", nullptr, [](ByteString& s, const ByteString& src) { s = src; }},
      {"append needing new storage", "ab", [](ByteString& s, const ByteString&) { s += "cd"; }},
      {"append to empty", nullptr, [](ByteString& s, const ByteString& src) { s.Append(2, src.Chars()); }},
  };
  const ByteString source("source");
  for (const auto& c : mutations) {
    SCOPED_TRACE(c.name);
    // Counting starts before the target is built and is compared after its block has ended, so
    // storage lost on the failure path would show as more allocations than frees.
    zt_test::ResetAllocationCounts();
    {
      ByteString target(c.before);
      {
        // The failure lasts only for this inner block; the later assignment of "ok" needs memory
        // again.
        zt_test::ScopedAllocationFailure failing(1, true);
        c.act(target, source);
      }
      // A failed mutation does not keep the old text: "ab" is gone after a failed append, so
      // callers cannot count on rollback.
      EXPECT_TRUE(IsEmptyShared(target));
      target = "ok";  // usable again
      ExpectString(target, "ok", 3);
    }
    EXPECT_EQ(zt_test::AllocationCount(), zt_test::FreeCount());
  }

  static const struct {
    const char* name;
    ByteString (*make)(const ByteString& source);
  } results[] = {
      {"from text", [](const ByteString&) { return ByteString("abc"); }},
      {"copy", [](const ByteString& src) { return ByteString(src); }},
      {"head", [](const ByteString& src) { return src.Head(3); }},
      {"tail", [](const ByteString& src) { return src.Tail(3); }},
      {"string + string", [](const ByteString& src) { return src + src; }},
      {"string + text", [](const ByteString& src) { return src + "x"; }},
  };
  for (const auto& c : results) {
    SCOPED_TRACE(c.name);
    // Here the failure stays active until the result has been checked and destroyed, so an empty
    // result must need no memory at all.
    zt_test::ScopedAllocationFailure failing(1, true);
    ByteString made = c.make(source);
    EXPECT_TRUE(IsEmptyShared(made));
  }

  ByteString path("C:\\");
  {
    zt_test::ScopedAllocationFailure failing(1, true);
    // Null rather than a buffer too small for what the caller will write.
    EXPECT_EQ(path.ReserveBuffer(260), nullptr);
  }
  // The failed reserve also dropped "C:\\". A following SetLength(-1) is harmless and leaves the
  // string empty, but the caller must check for null before writing.
  EXPECT_TRUE(IsEmptyShared(path));
  path.SetLength(-1);
  EXPECT_TRUE(IsEmptyShared(path));
  ExpectString(source, "source", 6);
}

// Run under ThreadSanitizer: strings on different threads share the empty
// byte and the cached double-byte answer, which must not be a data race.
TEST(ByteString, ThreadsShareTheEmptyByteAndTheDbcsAnswer) {
  // Forgetting the answer before the threads start means they can all meet it unset and work it
  // out at the same time.
  ForgetDbcsAnswerForTesting();
  // Each thread writes only its own element, so the results need no lock. -1 remains if a thread
  // stored nothing, and -2 marks a wrong search result.
  int answers[4] = {-1, -1, -1, -1};
  std::vector<std::thread> threads;
  for (int& answer : answers) {
    threads.emplace_back([&answer] {
      for (int i = 0; i < 100; ++i) {
        ByteString empty;
        // None of these calls on an empty-shared string may write a terminator into the shared
        // byte; even storing the same NUL from two threads would be a data race.
        empty.SetLength(-1);
        empty.SetLength(0);
        empty.Append(0, "");
        empty.Assign(0, "");  // owning now, capacity 1
        ByteString path("a\\b");
        answer = path.FindLastChar('\\') == 1 ? IsDbcsEnabled() : -2;
      }
    });
  }
  // Joining first makes the threads' writes visible here, so the answers can be read without
  // further synchronisation.
  for (std::thread& t : threads) t.join();
  for (int answer : answers) EXPECT_EQ(answer, IsDbcsEnabled());
  EXPECT_EQ(emptyChars[0], '\0');
}
