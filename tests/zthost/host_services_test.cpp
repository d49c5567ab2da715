// The services below zthost's commands that check, render and play share:
// the bounds a plug-in's answers are held to, the command line a child
// process is started with on Windows, and the growth rule of load-unload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hosting/plugin_bounds.h"
#include "zthost/check/resource_usage.h"
#include "zthost/services/child_process.h"

namespace {

TEST(PluginBounds, RefusesWhatNoHostCanHold) {
  static const struct {
    const char* name;
    int32_t bytes;
    int channels, sampleRate, bits;
    const char* problem;  // "" when accepted
  } cases[] = {
      {"stereo at 20 per second", 8820, 2, 44100, 16, ""},
      {"a partial frame of whole samples (our own answer)", 2206, 2, 11025, 16, ""},
      {"8-bit, odd", 551, 1, 11025, 8, ""},
      {"exactly 10 s", 1764000, 2, 44100, 16, ""},
      {"one sample more than 10 s", 1764002, 2, 44100, 16, ", more than 10 s of audio (1764000 bytes)"},
      {"1.6 GB", 1600000000, 2, 44100, 16, ", more than 10 s of audio (1764000 bytes)"},
      {"half a 16-bit sample", 8821, 2, 44100, 16, ": not a whole number of 2-byte samples"},
      {"zero", 0, 2, 44100, 16, ": no audio to draw"},
      {"negative", -4, 2, 44100, 16, ": no audio to draw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = hosting::BytesPerUpdateProblem(c.bytes, c.channels, c.sampleRate, c.bits);
    if (c.problem[0] == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_EQ(problem.substr(0, 27), "GetBytesPerUpdate answered ") << problem;
      EXPECT_EQ(problem.substr(problem.size() - std::string(c.problem).size()), c.problem) << problem;
    }
  }
  EXPECT_TRUE(hosting::EndsInsideFrame(2206, 2, 16));
  EXPECT_FALSE(hosting::EndsInsideFrame(8820, 2, 16));

  static const struct {
    int32_t ms;
    bool accepted;
  } periods[] = {{1, true}, {50, true}, {10000, true}, {0, false}, {-100, false}, {10001, false}};
  for (const auto& p : periods) {
    SCOPED_TRACE(p.ms);
    EXPECT_EQ(hosting::UpdatePeriodProblem(p.ms).empty(), p.accepted);
  }
}

// What a C program's start-up makes of the command line must be the
// argument as given (the rules of the Microsoft C runtime's parser).
TEST(ChildProcess, QuotesWindowsArgumentsSoTheyComeBackUnchanged) {
  static const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"C:\\Program Files\\zthost\\", "\"C:\\Program Files\\zthost\\\\\""},
      {"C:\\dir\\file.dll", "C:\\dir\\file.dll"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b c", "\"a\\\\\\\"b c\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(zthost::QuoteWindowsArgument(c.argument), c.quoted);
  }
}

}  // namespace

namespace {

// The load-unload check's rule on cycles of our own making: a one-time
// growth inside a measured window (the C library's or the loader's first-use
// caches, which the release package met on a clean machine) is no finding;
// a leak of every cycle, however small, is.
TEST(ResourceGrowth, ALeakOfEveryCycleGrowsButAOneTimeGrowthDoesNot) {
  std::vector<void*> kept;
  int cycle = 0;
  const auto once = [&]() {
    if (++cycle == 15) kept.push_back(std::malloc(144));  // in the second window
    return true;
  };
  const zthost::GrowthVerdict oneTime = zthost::MeasureGrowth(5, 5, false, once);
  EXPECT_TRUE(oneTime.ran);
  EXPECT_TRUE(oneTime.growths.empty()) << oneTime.growths[0];

  const auto leak = [&]() {
    kept.push_back(std::malloc(16));
    return true;
  };
  const zthost::GrowthVerdict leaking = zthost::MeasureGrowth(5, 5, false, leak);
  ASSERT_EQ(leaking.growths.size(), 1u);
  EXPECT_EQ(leaking.growths[0].substr(0, 17), "heap bytes in use");

  const zthost::GrowthVerdict failing = zthost::MeasureGrowth(5, 5, false, [] { return false; });
  EXPECT_FALSE(failing.ran);
  for (void* block : kept) std::free(block);
}

}  // namespace
