// zthost without its optional modules (natively): a copy of the program and
// the plug-in in a folder of their own, without zthost-pulse.so,
// zthost-sndfile.so and zthost-av.so. WAV still renders; what needs a module says which one,
// in one line. And the program itself links neither library the modules
// hold, so a render of WAV never loads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using zthost_test::ProgramResult;

TEST(OptionalModules, ProgramLinksNeitherLibrary) {
  // The loader lists what the program needs at start-up and exits.
  std::vector<std::string> args;
  setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
  const ProgramResult listed = zthost_test::RunProgram(zthost_test::ZthostPath(), args);
  unsetenv("LD_TRACE_LOADED_OBJECTS");
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  ASSERT_NE(listed.out.find("libqvgu3260.so"), std::string::npos) << listed.out;
  for (const char* library : {"libpulse", "libsndfile", "libavformat", "libavcodec", "libavutil", "libswscale",
                              "libswresample"}) {
    SCOPED_TRACE(library);
    EXPECT_EQ(listed.out.find(library), std::string::npos) << listed.out;
  }
}

TEST(OptionalModules, MissingModuleNamesItself) {
  namespace fs = std::filesystem;
  // Absolute, as the program names the module it looked for.
  const std::string d = fs::absolute(zthost_test::ScratchDirectory("zthost-optional-modules")).string();
  const std::string bin = zthost_test::ProgramDirectory();
  // Copies, not links: the program looks for its modules beside its own
  // file, links resolved.
  for (const char* file : {"zthost", "ztgraph.so", "qvrs3260.so", "libqvgu3260.so"})
    fs::copy_file(bin + file, d + file, fs::copy_options::overwrite_existing);
  const std::string wav = d + "tone.wav";
  zthost_test::WriteFile(wav, zthost_test::MakeWav(2, 44100, zthost_test::FixtureSamples(2, 4410)));
  const std::string text = d + "notes.txt";
  zthost_test::WriteFile(text, "not audio at all\n");
  const std::string out = d + "frames.rgb";

  static const struct {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string errStart;  // the first line of standard error, up to its end or "..."
  } cases[] = {
      {"WAV needs no module", {"render", wav, "--size", "32x16", "--raw", out}, 0, ""},
      {"other files need zthost-sndfile.so",
       {"render", text, "--raw", out},
       1,
       "zthost: cannot read '" + text + "': only WAV is read without zthost-sndfile.so (" + d +
           "zthost-sndfile.so: ..."},
      {"capture needs zthost-pulse.so",
       {"render", "--capture", "any", "--seconds", "1", "--raw", out},
       1,
       "zthost: cannot capture: " + d + "zthost-pulse.so: ..."},
      {"video needs zthost-av.so",
       {"render", wav, "--size", "32x16", "--out", d + "video.mp4"},
       1,
       "zthost: cannot write '" + d + "video.mp4': video needs zthost-av.so (" + d + "zthost-av.so: ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = zthost_test::RunProgram(d + "zthost", c.args);
    EXPECT_FALSE(zthost_test::FileExists(d + "video.mp4"));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    const std::string firstLine = result.err.substr(0, result.err.find('\n'));
    const std::string expected = c.errStart;
    if (expected.size() >= 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(firstLine.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3)) << result.err;
    } else {
      EXPECT_EQ(firstLine, expected) << result.err;
    }
    EXPECT_EQ(result.err.find('\n'), result.err.empty() ? std::string::npos : result.err.size() - 1)
        << "one line at most: " << result.err;
  }
}

}  // namespace
