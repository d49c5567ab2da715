// The runtime pieces the module's libraries carry instead of the C++
// standard library, at work in a library linked the same way: a
// function-local static that eight threads reach at once is constructed once
// and seen by all; aligned, zero-sized and impossible allocations keep the
// operators' promises.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "host/com.h"
#include "platform/win32.h"

namespace {

template <typename Function>
Function Symbol(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class RuntimeProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA("zt_runtime_probe.dll");  // beside this program
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override {
    if (module != nullptr) FreeLibrary(module);
  }
  HMODULE module = nullptr;
};

TEST_F(RuntimeProbe, StaticRacedByEightThreadsIsConstructedOnce) {
  constexpr int kThreads = 8;
  auto expect = Symbol<void(ZT_CDECL*)(int32_t)>(module, "ProbeExpectThreads");
  auto get = Symbol<const int32_t*(ZT_CDECL*)()>(module, "ProbeGuardedStatic");
  auto constructions = Symbol<int32_t(ZT_CDECL*)()>(module, "ProbeConstructions");
  ASSERT_TRUE(expect && get && constructions);
  expect(kThreads);
  std::vector<const int32_t*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { seen[t] = get(); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(constructions(), 1);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_NE(seen[t], nullptr);
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(*seen[t], 42);  // constructed before any thread saw it
  }
}

TEST_F(RuntimeProbe, AlignedNewGivesBlocksOnTheirAlignment) {
  auto aligned = Symbol<int32_t(ZT_CDECL*)(uint32_t, uint32_t, int32_t)>(module, "ProbeAlignedNew");
  ASSERT_TRUE(aligned);
  static const struct {
    uint32_t size, alignment;
  } cases[] = {{1, 16}, {24, 32}, {64, 64}, {100, 256}, {0, 64}, {5000, 4096}};
  for (const auto& c : cases) {
    for (int32_t nothrow = 0; nothrow <= 1; ++nothrow) {
      SCOPED_TRACE(::testing::Message() << c.size << " bytes on " << c.alignment << ", nothrow " << nothrow);
      EXPECT_EQ(aligned(c.size, c.alignment, nothrow), 1);
    }
  }
}

TEST_F(RuntimeProbe, AllocationsKeepTheirPromises) {
  auto hugeIsNull = Symbol<int32_t(ZT_CDECL*)()>(module, "ProbeNothrowHugeIsNull");
  auto zeroDistinct = Symbol<int32_t(ZT_CDECL*)()>(module, "ProbeZeroSizedAreDistinct");
  ASSERT_TRUE(hugeIsNull && zeroDistinct);
  EXPECT_EQ(hugeIsNull(), 1) << "a size no heap can give must come back null";
  EXPECT_EQ(zeroDistinct(), 1) << "0-byte blocks must be distinct and not null";
}

}  // namespace
