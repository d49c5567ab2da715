// "Graph Analyzer", the Audacious visualization that shows the ztgraph
// plug-in: Audacious's calls on one side, the chunk bridge and the panel on
// the other. Built twice, once per interface (ZT_AUDACIOUS_QT 1 for Qt's,
// 0 for GTK's), as Audacious's own visualizations are: each file shows only
// in the interface whose main loop it needs. Audacious calls a visualizer
// only on its main thread, so nothing here locks. No C++ exception leaves
// a call Audacious makes: each one ends in Guarded.
#include <libaudcore/drct.h>
#include <libaudcore/hook.h>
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
// The playing song's rate, 0 while none is ready. Audacious does not say a
// chunk's rate; the song's is the one its output plays unless an effect
// resamples. A chunk of the last song that comes after the next one's rate
// is read is cut into updates sized for that rate: the bars do not change
// with the rate, only the share of the chunk drawn does.
int songRate = 0;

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

// Read in these hooks rather than in each render call: the call may wait
// for the playback's lock while a song change reopens the output, and
// Audacious's visualizer queue must not be held up then (a chunk of the old
// format comes back into it, and Audacious stops on an assertion).
void ReadSongRate(void*, void*) {
  Guarded(0, [] {
    int bitrate = 0, channels = 0;
    songRate = 0;
    if (aud_drct_get_ready()) aud_drct_get_info(bitrate, songRate, channels);
    return 0;
  });
}

constexpr const char* kRateHooks[] = {"playback ready", "info change", "playback stop"};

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
      const std::string path =
          hosting::DefaultPluginPath(&bridge, {ZT_AUDACIOUS_PLUGIN_RELATIVE, "ztgraph.so"});
      AUDINFO("Graph Analyzer: plug-in %s\n", path.c_str());
      bridge = std::make_unique<ChunkBridge>(path, std::string(), LogLine);
      for (const char* hook : kRateHooks) hook_associate(hook, ReadSongRate, nullptr);
      ReadSongRate(nullptr, nullptr);
      return true;
    });
  }

  void cleanup() override {
    Guarded(0, [] {
      for (const char* hook : kRateHooks) hook_dissociate(hook, ReadSongRate);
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
      bridge->Chunk(pcm, kChunkFrames, channels, songRate);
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
