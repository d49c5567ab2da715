// The services below zthost's commands that check, render and play share:
// the bounds a plug-in's answers are held to, and the command line a child
// process is started with on Windows.
#include <gtest/gtest.h>

#include <string>

#include "zthost/services/child_process.h"
#include "zthost/services/plugin_bounds.h"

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
    const std::string problem = zthost::BytesPerUpdateProblem(c.bytes, c.channels, c.sampleRate, c.bits);
    if (c.problem[0] == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_EQ(problem.substr(0, 27), "GetBytesPerUpdate answered ") << problem;
      EXPECT_EQ(problem.substr(problem.size() - std::string(c.problem).size()), c.problem) << problem;
    }
  }
  EXPECT_TRUE(zthost::EndsInsideFrame(2206, 2, 16));
  EXPECT_FALSE(zthost::EndsInsideFrame(8820, 2, 16));

  static const struct {
    int32_t ms;
    bool accepted;
  } periods[] = {{1, true}, {50, true}, {10000, true}, {0, false}, {-100, false}, {10001, false}};
  for (const auto& p : periods) {
    SCOPED_TRACE(p.ms);
    EXPECT_EQ(zthost::UpdatePeriodProblem(p.ms).empty(), p.accepted);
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
