// The layer's promises that module code relies on, in both builds.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/win32.h"

TEST(Platform, InterlockedCountsFromManyThreads) {
  LONG volatile count = 0;
  std::thread threads[4];
  for (auto& t : threads)
    t = std::thread([&] {
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&count);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 40000);
  EXPECT_EQ(InterlockedDecrement(&count), 39999);
  EXPECT_EQ(InterlockedIncrement(&count), 40000);
}

TEST(Platform, ExecutablePathUsesBackslashes) {
  char path[MAX_PATH];
  std::memset(path, 0x55, sizeof path);
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  EXPECT_EQ(std::strlen(path), n);
  EXPECT_NE(std::strrchr(path, '\\'), nullptr) << path;
  EXPECT_EQ(std::strchr(path, '/'), nullptr) << path;
  EXPECT_NE(std::strstr(path, "platform_tests"), nullptr) << path;

  // Too small a buffer: truncated, and the size is reported. (Whether the
  // last byte is a NUL differs between Windows versions; nothing relies on it.)
  char small[8];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
  EXPECT_EQ(std::memcmp(small, path, sizeof small - 1), 0);
}

TEST(Platform, UnknownLibraryDoesNotLoad) {
  EXPECT_EQ(LoadLibraryA("no-such-library-zt.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("C:\\no\\such\\dir\\lib.dll"), nullptr);
}

#if !defined(_WIN32)
// Windows answers from its real code page; natively the layer's switch stands in.
TEST(Platform, DoubleByteSwitchStepsOverLeadAndTrail) {
  const char text[] = "a\x83\x5c" "b";
  EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 0);
  EXPECT_EQ(CharNextA(text + 1), text + 2);

  PlatformSetDoubleByteCodePage(1);
  EXPECT_NE(GetSystemMetrics(SM_DBCSENABLED), 0);
  EXPECT_EQ(CharNextA(text), text + 1);
  EXPECT_EQ(CharNextA(text + 1), text + 3);
  EXPECT_EQ(CharNextA(text + 4), text + 4);  // stays on the NUL
  const char leadAtEnd[] = "\x83";
  EXPECT_EQ(CharNextA(leadAtEnd), leadAtEnd + 1);  // never past the NUL
  PlatformSetDoubleByteCodePage(0);
}
#endif
