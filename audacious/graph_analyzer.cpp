// "Graph Analyzer", the Audacious visualization that shows the ztgraph
// plug-in: Audacious's calls on one side, the chunk bridge and the panel on
// the other. Built twice, once per interface (ZT_AUDACIOUS_QT 1 for Qt's,
// 0 for GTK's), as Audacious's own visualizations are: each file shows only
// in the interface whose main loop it needs. Audacious calls a visualizer
// only on its main thread, so nothing here locks. No C++ exception leaves
// a call Audacious makes: each one ends in Guarded.
#include <libaudcore/drct.h>
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <exception>
#include <memory>
#include <string>

#include "audacious/chunk_bridge.h"
#include "audacious/panel.h"
#include "hosting/plugin_location.h"

#if !defined(ZT_AUDACIOUS_QT) || !defined(ZT_AUDACIOUS_PLUGIN_RELATIVE)
#error "the build says which interface and where the plug-in lies"
#endif

namespace zt_audacious {
namespace {

// visualizer.h: every render call brings 512 frames.
constexpr int kChunkFrames = 512;

std::unique_ptr<ChunkBridge> bridge;

void LogLine(const std::string& line) { AUDERR("Graph Analyzer: %s\n", line.c_str()); }

template <typename Result, typename Call>
Result Guarded(Result failed, Call call) noexcept {
  try {
    return call();
  } catch (const std::exception& error) {
    LogLine(error.what());
  } catch (...) {
    LogLine("an unknown error");
  }
  return failed;
}

}  // namespace

class GraphAnalyzer : public VisPlugin {
 public:
  static constexpr PluginInfo kInfo = {
      "Graph Analyzer", nullptr,
      "Graph Analyzer\n\nShows the bars of the ztgraph visual plug-in while a song plays.\n\n"
      "The plug-in file is found where ztgraph installs it, beside this one's folder; the "
      "environment variable ZTGRAPH_PLUGIN names another.",
      nullptr, ZT_AUDACIOUS_QT ? PluginQtOnly : PluginGLibOnly};

  constexpr GraphAnalyzer() : VisPlugin(kInfo, Visualizer::MultiPCM) {}

  bool init() override {
    return Guarded(false, [] {
      // The plug-in's folder is found from this file's: Audacious loads it
      // from a folder of its own, whatever program started it.
      const std::string path = hosting::DefaultPluginPath(&bridge, {ZT_AUDACIOUS_PLUGIN_RELATIVE, "ztgraph.so"});
      AUDINFO("Graph Analyzer: plug-in %s\n", path.c_str());
      bridge = std::make_unique<ChunkBridge>(path, std::string(), LogLine);
      return true;
    });
  }

  void cleanup() override {
    Guarded(0, [] {
      DetachPanel();
      bridge.reset();
      return 0;
    });
  }

  void clear() override {
    Guarded(0, [] {
      if (bridge) bridge->Clear();
      RefreshPanel();
      return 0;
    });
  }

  void render_multi_pcm(const float* pcm, int channels) override {
    Guarded(0, [=] {
      if (!bridge || !PanelShown()) return 0;
      // Audacious does not say the chunk's rate; the song's is the one the
      // output plays unless an effect resamples, and follows a song change.
      // The channels are the chunk's own.
      int bitrate = 0, rate = 0, songChannels = 0;
      aud_drct_get_info(bitrate, rate, songChannels);
      bridge->Chunk(pcm, kChunkFrames, channels, rate);
      RefreshPanel();
      return 0;
    });
  }

#if ZT_AUDACIOUS_QT
  void* get_qt_widget() override {
    return Guarded<void*>(nullptr, [] { return MakePanel(bridge.get()); });
  }
#else
  void* get_gtk_widget() override {
    return Guarded<void*>(nullptr, [] { return MakePanel(bridge.get()); });
  }
#endif
};

}  // namespace zt_audacious

// The one symbol Audacious looks up in a plug-in file.
__attribute__((visibility("default"))) zt_audacious::GraphAnalyzer aud_plugin_instance;
