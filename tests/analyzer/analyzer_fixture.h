// Shared by the analyzer tests: one analyzer made by the creation export and
// released at the end, seen both as the host sees it and as the object.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "analyzer/graph_analyzer.h"

class AnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZTCreateInstance(&plugin), S_OK);
    ASSERT_NE(plugin, nullptr);
    analyzer = static_cast<GraphAnalyzer*>(plugin);
  }
  void TearDown() override {
    if (plugin != nullptr) {
      EXPECT_EQ(plugin->Release(), 0);
    }
  }

  void SetChannels(uint16_t channels) {
    AudioFormat format = {channels, 16, 44100, 0};
    ASSERT_EQ(plugin->SetAudioFormat(&format), S_OK);
  }
  void FillSpectrum(int32_t level) {
    for (int32_t k = 0; k < analyzer->spectrumSize; ++k) analyzer->spectrum[k] = level;
  }

  IVisualPlugin* plugin = nullptr;  // what the host holds
  GraphAnalyzer* analyzer = nullptr;
};
