// zthost's three commands, as main hands them over once the command line is
// parsed. Each returns the process's exit status or throws a HostError.
#pragma once

#include <memory>
#include <string>

#include "zthost/input/audio_source.h"
#include "zthost/loop/plugin_host.h"
#include "zthost/output/video_writer.h"

namespace zthost {

// What every command shares.
struct PluginOptions {
  std::string pluginPath;  // empty: the plug-in beside zthost
  std::string debugLog;    // empty: no call log
};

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

struct PlayOptions {
  PluginOptions plugin;
  InputSpec input;
  AnalyzerSettings analyzer;  // the size follows the view
  bool sound = true;          // false: silent, paced by the wall clock
  // Updates counted from 1; 0: never. For tests and screenshots.
  int64_t stopAtUpdate = 0;     // freeze on this update's frame, sound stopped, until quit
  int64_t exitAfterUpdate = 0;  // end once this update is shown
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
int RunPlay(const PlayOptions& options);  // loop/play_loop.cpp
int RunInfo(const InfoOptions& options);

// Opens the call log, loads the plug-in and gives it the host's directories.
std::unique_ptr<PluginLibrary> LoadPlugin(const PluginOptions& options);

}  // namespace zthost
