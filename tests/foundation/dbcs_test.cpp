// The searches and the map's hash with and without a double-byte character
// set. Natively the platform layer's switch stands in for code page 932.
// Under Wine this file is built twice: the ordinary executable runs with a
// single-byte code page, and foundation_dbcs_ja_tests with Wine's real code
// page 932 (LC_ALL=ja_JP.UTF-8).
#include <gtest/gtest.h>

#include "foundation/byte_string.h"
#include "foundation/string_map.h"
#include "platform/win32.h"

namespace {

#if !defined(_WIN32)
bool UseDoubleByte(bool enabled) {
  PlatformSetDoubleByteCodePage(enabled ? 1 : 0);
  ForgetDbcsAnswerForTesting();
  return true;
}
#elif defined(ZT_TEST_CODE_PAGE_932)
bool UseDoubleByte(bool enabled) { return enabled; }
#else
bool UseDoubleByte(bool enabled) { return !enabled; }
#endif

// Windows has no switch: each executable runs the cases of its code page.
#define REQUIRE_CODE_PAGE(enabled)                                                                     \
  do {                                                                                                 \
    if (!UseDoubleByte(enabled)) GTEST_SKIP() << "the other executable runs this under its code page"; \
    ASSERT_EQ(IsDbcsEnabled() != 0, (enabled)) << "the process's code page";                           \
  } while (0)

class DoubleByte : public ::testing::Test {
 protected:
  void TearDown() override {
#if !defined(_WIN32)
    PlatformSetDoubleByteCodePage(0);
#endif
    ForgetDbcsAnswerForTesting();
  }
};

// Lead bytes of code page 932: 0x81-0x9F, 0xE0-0xFC; 0x5C (the backslash) is
// a valid trail byte, and so is 0x40.
const char kPairInside[] = {'a', '\x83', '\x5C', 'b', '\0'};
const char kPairThenBackslash[] = {'\x83', '\x5C', 'a', '\\', '\0'};
const char kOtherPairInside[] = {'a', '\x83', '\x40', 'b', '\0'};

const struct SearchCase {
  const char* name;
  const char* text;
  char byte;
  int32_t firstWith, lastWith;        // with a double-byte character set
  int32_t firstWithout, lastWithout;  // every byte a character
} searchCases[] = {
    {"trail byte 0x5C", kPairInside, '\\', -1, -1, 2, 2},
    {"backslash behind a pair", kPairThenBackslash, '\\', 3, 3, 1, 3},
    {"pair between backslashes", "C:\\\x83\x5C\\x", '\\', 2, 5, 2, 5},
    {"lead byte inside a pair", "a\x83\x5C", '\x83', -1, -1, 1, 1},
    {"lead byte before the NUL is a character", "a\x83", '\x83', 1, 1, 1, 1},
    {"no match", "\x83\x5C", 'x', -1, -1, -1, -1},
};

const struct HashCase {
  const char* name;
  const char* key;
  uint32_t hashWith, bucketWith;
  uint32_t hashWithout, bucketWithout;
} hashCases[] = {
    // With: a, then the pair as its lead byte 0x83 (-125), then b:
    //   (97 * 33 - 125) * 33 + 98 = 101606, bucket 14.
    // Without: ((97 * 33 - 125) * 33 + 92) * 33 + 98 = 3352898, bucket 5.
    {"a, pair, b", kPairInside, 101606, 14, 3352898, 5},
    // With: -125 wraps to 4294967171, bucket 12.
    // Without: -125 * 33 + 92 = -4033, that is 4294963263, bucket 14.
    {"pair alone", "\x83\x5C", 4294967171u, 12, 4294963263u, 14},
};

}  // namespace

TEST_F(DoubleByte, SearchesMatchOnlySingleByteCharacters) {
  REQUIRE_CODE_PAGE(true);
  for (const SearchCase& c : searchCases) {
    SCOPED_TRACE(c.name);
    ByteString s(c.text);
    EXPECT_EQ(s.FindChar(c.byte), c.firstWith);
    EXPECT_EQ(s.FindLastChar(c.byte), c.lastWith);
  }
  const char text[] = "a\x83\x5C";
  EXPECT_EQ(NextChar(text + 1), text + 3);
  EXPECT_EQ(NextChar(text + 3), text + 4);  // never stays on the NUL
  EXPECT_EQ(NextChar(nullptr), nullptr);
  EXPECT_EQ(FindCharInText(text, '\0'), text + 3);
  EXPECT_EQ(FindLastCharInText(nullptr, '\\'), nullptr);
}

TEST_F(DoubleByte, SearchesSeeEveryByteWithoutIt) {
  REQUIRE_CODE_PAGE(false);
  for (const SearchCase& c : searchCases) {
    SCOPED_TRACE(c.name);
    ByteString s(c.text);
    EXPECT_EQ(s.FindChar(c.byte), c.firstWithout);
    EXPECT_EQ(s.FindLastChar(c.byte), c.lastWithout);
  }
  const char text[] = "a\x83\x5C";
  EXPECT_EQ(NextChar(text + 1), text + 2);
  EXPECT_EQ(NextChar(text + 3), text + 4);
}

TEST_F(DoubleByte, HashTakesOnlyLeadBytesOfPairs) {
  REQUIRE_CODE_PAGE(true);
  StringMap map(10);
  for (const HashCase& c : hashCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StringMap::HashKey(c.key), c.hashWith);
    EXPECT_EQ(map.BucketIndex(c.key), c.bucketWith);
  }
  // Keys themselves are still compared byte for byte.
  map.FindOrInsert(kPairInside) = "one";
  map.FindOrInsert(kOtherPairInside) = "two";
  EXPECT_EQ(map.BucketIndex(kOtherPairInside), 14u);  // the same hash
  ByteString out;
  EXPECT_EQ(map.Lookup(kPairInside, out), 1);
  EXPECT_STREQ(out.Chars(), "one");
  EXPECT_EQ(map.Lookup(kOtherPairInside, out), 1);
  EXPECT_STREQ(out.Chars(), "two");
}

TEST_F(DoubleByte, HashTakesEveryByteWithoutIt) {
  REQUIRE_CODE_PAGE(false);
  StringMap map(10);
  for (const HashCase& c : hashCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StringMap::HashKey(c.key), c.hashWithout);
    EXPECT_EQ(map.BucketIndex(c.key), c.bucketWithout);
  }
}

#if !defined(_WIN32)
TEST_F(DoubleByte, SystemIsAskedOnceUntilForgotten) {
  UseDoubleByte(true);
  EXPECT_NE(IsDbcsEnabled(), 0);
  PlatformSetDoubleByteCodePage(0);
  EXPECT_NE(IsDbcsEnabled(), 0);  // the cached answer
  ForgetDbcsAnswerForTesting();
  EXPECT_EQ(IsDbcsEnabled(), 0);
}
#elif defined(ZT_TEST_CODE_PAGE_932)
TEST_F(DoubleByte, WineRunsThisProcessWithCodePage932) {
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_NE(GetSystemMetrics(SM_DBCSENABLED), 0);
  EXPECT_NE(IsDbcsEnabled(), 0);
}
#else
TEST_F(DoubleByte, WineAnswersSingleByteByDefault) {
  EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 0);
  EXPECT_EQ(IsDbcsEnabled(), 0);
}
#endif
