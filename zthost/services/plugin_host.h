// The plug-in as a host drives it: its file loaded by path, its two exports,
// the host's directory list handed over, and analyzers made and configured
// through IVisualPlugin. Each class releases what it holds when destroyed, so
// every exit path gives the analyzer and the library back in order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/visual_plugin.h"
#include "platform/win32.h"

namespace zthost {

// zthost's own directory, with backslashes and a trailing backslash: the
// directory of the host's libraries.
std::string HostDirectory();
// The plug-in beside zthost: ztgraph.dll on Windows, ztgraph.so natively.
std::string DefaultPluginPath();
// The path list of the host's directories: DT_Plugins and DT_Common, each
// "name=directory" closed by a NUL, the list closed by an empty entry.
std::string MakePathList(const std::string& directory);

class PluginLibrary {
 public:
  // Loads the file and finds ZTCreateInstance and SetDLLAccessPath; a file
  // that does not load or lacks either export is a HostError.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& Path() const { return path; }
  HMODULE Module() const { return module; }
  void SetAccessPaths(const std::string& pathList);
  // One new analyzer holding the caller's reference; a HostError when the
  // plug-in fails to make one.
  IVisualPlugin* CreateInstance();
  // The creation export as it is, for the checks: no log, nothing thrown.
  HRESULT CreateRaw(IVisualPlugin** result) { return createInstance(result); }

 private:
  std::string path;
  HMODULE module = nullptr;
  ZTCreateInstanceFunction createInstance = nullptr;
  SetDLLAccessPathFunction setAccessPath = nullptr;
};

struct UpdateRate {
  uint32_t position, minimum, maximum;  // as SetUpdateRate takes them
};

// What the command line chose for the analyzer.
struct AnalyzerSettings {
  int32_t width = 320;
  int32_t height = 120;
  std::optional<UpdateRate> rate;  // absent: the analyzer's own rate
  // colors[0] the top zone, [1] the middle, [2] the bottom, as SetColors
  // takes them (red in bits 0-7). Absent: the analyzer's own colours.
  std::optional<std::array<uint32_t, 3>> colors;
};

// Holds one reference to an analyzer and releases it when destroyed. Every
// call goes to the call log.
class Analyzer {
 public:
  explicit Analyzer(PluginLibrary& library);
  ~Analyzer();
  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;

  // SetAudioFormat, SetSize, then SetColors and SetUpdateRate when asked.
  void Configure(int channels, int sampleRate, int bitsPerSample, const AnalyzerSettings& settings);
  void SetSize(int32_t width, int32_t height);
  int32_t UpdatePeriodMs();
  int32_t BytesPerUpdate();
  // The update period and bytes per update of the format last configured,
  // held to the bounds of plugin_bounds.h: a HostError saying which answer
  // is refused, so that a plug-in cannot make the host allocate or wait for
  // whatever it asks.
  int32_t CheckedUpdatePeriodMs();
  int32_t CheckedBytesPerUpdate();
  // A result other than S_OK is counted (and logged when the log is on).
  HRESULT Draw(HDC deviceContext, const int16_t* samples, int32_t byteCount);
  int64_t FailedDraws() const { return failedDraws; }
  HRESULT FirstFailedDrawResult() const { return firstFailedDraw; }
  // "" when every Draw succeeded, else the one line that says how many did not.
  std::string FailedDrawsText(int64_t draws) const;
  void Freeze22();
  void ResetAndFreeze();
  void Unfreeze();
  std::string DisplayName();
  std::string MenuText();

 private:
  IVisualPlugin* plugin;
  AudioFormat format = {};
  int64_t failedDraws = 0;
  HRESULT firstFailedDraw = S_OK;
};

// What every command shares.
struct PluginOptions {
  std::string pluginPath;  // empty: the plug-in beside zthost
  std::string debugLog;    // empty: no call log
};

// Opens the call log, loads the plug-in and gives it the host's directories.
std::unique_ptr<PluginLibrary> LoadPlugin(const PluginOptions& options);

}  // namespace zthost
