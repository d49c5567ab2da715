// A process of its own, whose first loudness conversions are made by several
// analyzers on several threads at the same moment: whatever the loudness
// table needs before its first search must be ready for all of them at once.
// Each thread's spectrum must equal the one a single analyzer computes
// afterwards, on its own; under ThreadSanitizer a race on the table is a
// report. Nothing in this program converts before the threads start.
//
// Then the same for the resource connection: the first look-ups of texts,
// made by several threads while the module is not connected, connect once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/graph_analyzer.h"
#include "module/resource_connection.h"
#include "tests/loader/test_files.h"

namespace {

constexpr int kThreads = 8;

// Mono, three blocks (two analysed): a loud tone over a quiet one, so that
// both the upper and the lower reaches of the table are searched.
std::vector<int16_t> Samples() {
  std::vector<int16_t> samples(64 * 3);
  for (size_t j = 0; j < samples.size(); ++j)
    samples[j] = static_cast<int16_t>((j % 8 < 4 ? 20000 : -20000) + (j % 2 ? 40 : -40));
  return samples;
}

std::vector<int32_t> Spectrum(IVisualPlugin* plugin) {
  const GraphAnalyzer* analyzer = static_cast<const GraphAnalyzer*>(plugin);
  return std::vector<int32_t>(analyzer->spectrum, analyzer->spectrum + analyzer->spectrumSize);
}

TEST(FirstConversion, SeveralAnalyzersMakeTheFirstConversionAtOnce) {
  const std::vector<int16_t> samples = Samples();
  const int32_t byteCount = static_cast<int32_t>(samples.size() * sizeof(int16_t));
  const AudioFormat mono = {1, 16, 44100, 0};

  std::vector<IVisualPlugin*> plugins(kThreads, nullptr);
  for (auto& plugin : plugins) {
    ASSERT_EQ(ZTCreateInstance(&plugin), S_OK);
    plugin->SetAudioFormat(&mono);
    plugin->SetSize(100, 60);
  }

  // Every thread spins until all are ready, then draws at once.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      plugins[t]->Draw(nullptr, samples.data(), byteCount);
    });
  }
  for (auto& thread : threads) thread.join();

  IVisualPlugin* alone = nullptr;
  ASSERT_EQ(ZTCreateInstance(&alone), S_OK);
  alone->SetAudioFormat(&mono);
  alone->Draw(nullptr, samples.data(), byteCount);
  const std::vector<int32_t> want = Spectrum(alone);
  // Two analyses of a loud block, against the floor: clearly away from it.
  EXPECT_GT(*std::max_element(want.begin(), want.end()), -60);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(Spectrum(plugins[t]), want);
    EXPECT_EQ(plugins[t]->Release(), 0);
  }
  EXPECT_EQ(alone->Release(), 0);
}

// Linked in (no entry point runs): the module starts unconnected, and the
// resource manager beside this program is found on the first look-up.
TEST(FirstConversion, ConcurrentFirstLookUpsConnectOnce) {
  std::vector<IVisualPlugin*> plugins(kThreads, nullptr);
  for (auto& plugin : plugins) ASSERT_EQ(ZTCreateInstance(&plugin), S_OK);
  ASSERT_EQ(resource_connection_testing::State().resourceManager.load(), nullptr);

  std::atomic<int> ready{0};
  std::vector<HRESULT> results(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      char text[32];
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      results[t] = plugins[t]->GetDisplayName(text, sizeof text);
    });
  }
  for (auto& thread : threads) thread.join();
  for (HRESULT r : results) EXPECT_EQ(r, S_OK);
  const ResourceConnectionState& state = resource_connection_testing::State();
  EXPECT_NE(state.resourceManager.load(), nullptr);
  EXPECT_NE(state.resourceLoader, nullptr);

  for (auto* plugin : plugins) EXPECT_EQ(plugin->Release(), 0);
  resource_connection_testing::Reset();
  EXPECT_FALSE(zt_test::IsLibraryLoaded(zt_test::ExecutableDirectory() + "qvrs3260.dll"))
      << "one connection, given back at detach";
}

}  // namespace
