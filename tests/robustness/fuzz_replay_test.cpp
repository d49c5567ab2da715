// The fuzz targets' seed corpus and kept crash inputs (fuzz/corpus/<target>/,
// fuzz/crashes/<target>/), replayed through the targets' own sources in
// every build, so that each input's checks hold natively, under the
// sanitizers and under Wine, and a fault once found stays fixed everywhere.
// A failing check aborts the program with its message on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

#define ZT_FUZZ_DECLARE(name)                                                    \
  extern "C" int ZtFuzz_##name##_TestOneInput(const uint8_t* data, size_t size); \
  extern "C" int ZtFuzz_##name##_Initialize(int* argc, char*** argv);

// Only the analyzer's target has an initializer; the others get an empty one
// here (weak symbols are no help on Windows).
#define ZT_FUZZ_NO_INITIALIZE(name) \
  extern "C" int ZtFuzz_##name##_Initialize(int*, char***) { return 0; }

namespace {

fs::path FuzzDirectory() {
  std::string path = ZT_FUZZ_DIRECTORY;
#if defined(_WIN32)
  // A Unix path of the build machine: under Wine the whole file system is Z:.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
  return fs::path(path);
}

std::vector<fs::path> Inputs(const std::string& target) {
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "crashes"}) {
    const fs::path dir = FuzzDirectory() / kind / target;
    std::error_code error;
    if (!fs::is_directory(dir, error)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().filename().string().rfind("README", 0) == 0) continue;
      inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

void Replay(const std::string& target, int (*initialize)(int*, char***),
            int (*testOneInput)(const uint8_t*, size_t)) {
  const std::vector<fs::path> inputs = Inputs(target);
  ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << target << " in " << FuzzDirectory().string();
  int argc = 0;
  char** argv = nullptr;
  initialize(&argc, &argv);
  for (const fs::path& input : inputs) {
    std::ifstream file(input, std::ios::binary);
    ASSERT_TRUE(file) << input.string();
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // Printed first: a failing check aborts, and then this names the input.
    std::fprintf(stderr, "replaying %s\n", input.string().c_str());
    // A block of exactly the input's size, as libFuzzer hands it over.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    EXPECT_EQ(testOneInput(block.get(), bytes.size()), 0) << input.string();
  }
  std::printf("[ replay ] %s: %zu inputs\n", target.c_str(), inputs.size());
}

}  // namespace

#define ZT_FUZZ_REPLAY_TEST(name) \
  ZT_FUZZ_DECLARE(name)           \
  TEST(FuzzReplay, name) { Replay(#name, ZtFuzz_##name##_Initialize, ZtFuzz_##name##_TestOneInput); }

#if defined(ZT_FUZZ_HAS_byte_string)
ZT_FUZZ_NO_INITIALIZE(byte_string)
ZT_FUZZ_REPLAY_TEST(byte_string)
#endif
#if defined(ZT_FUZZ_HAS_string_map)
ZT_FUZZ_NO_INITIALIZE(string_map)
ZT_FUZZ_REPLAY_TEST(string_map)
#endif
#if defined(ZT_FUZZ_HAS_path_list)
ZT_FUZZ_NO_INITIALIZE(path_list)
ZT_FUZZ_REPLAY_TEST(path_list)
#endif
#if defined(ZT_FUZZ_HAS_analyzer)
ZT_FUZZ_REPLAY_TEST(analyzer)
#endif
#if defined(ZT_FUZZ_HAS_fixed_fft)
ZT_FUZZ_NO_INITIALIZE(fixed_fft)
ZT_FUZZ_REPLAY_TEST(fixed_fft)
#endif
#if defined(ZT_FUZZ_HAS_bin_loudness)
ZT_FUZZ_NO_INITIALIZE(bin_loudness)
ZT_FUZZ_REPLAY_TEST(bin_loudness)
#endif
#if defined(ZT_FUZZ_HAS_wave_reader)
ZT_FUZZ_NO_INITIALIZE(wave_reader)
ZT_FUZZ_REPLAY_TEST(wave_reader)
#endif
#if defined(ZT_FUZZ_HAS_option_values)
ZT_FUZZ_NO_INITIALIZE(option_values)
ZT_FUZZ_REPLAY_TEST(option_values)
#endif
#if defined(ZT_FUZZ_HAS_update_feeder)
ZT_FUZZ_NO_INITIALIZE(update_feeder)
ZT_FUZZ_REPLAY_TEST(update_feeder)
#endif
