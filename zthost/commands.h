// zthost's three commands, as main hands them over once the command line is
// parsed. Each returns the process's exit status or throws a HostError.
#pragma once

#include <memory>
#include <string>

#include "zthost/input/audio_source.h"
#include "zthost/loop/play_loop.h"
#include "zthost/output/video_writer.h"
#include "zthost/services/plugin_host.h"

namespace zthost {

struct RenderOptions {
  PluginOptions plugin;
  InputSpec input;
  AnalyzerSettings analyzer;
  std::string outPath;    // .gif, or a video (.mp4, .mkv, .webm); empty: a GIF unless another output is chosen
  VideoSettings video;
  std::string framesDir;  // empty: none
  std::string rawPath;    // empty: none; "-": standard output
  double seconds = 0;     // > 0: at most this much of the input
  bool stats = false;     // report the render's cost on standard error
};

struct InfoOptions {
  PluginOptions plugin;
  InputSpec input;  // a file: its format replaces the three below
  int channels = 2;
  int sampleRate = 44100;
  int bitsPerSample = 16;
  AnalyzerSettings analyzer;
};

constexpr const char* kDefaultGifPath = "graph-analyzer.gif";

int RunRender(const RenderOptions& options);
int RunInfo(const InfoOptions& options);

}  // namespace zthost
