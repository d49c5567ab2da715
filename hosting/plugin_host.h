// The plug-in as a host drives it: its file loaded by path, its two exports,
// the folder of its host libraries handed over, and analyzers made and
// configured through IVisualPlugin. Each class releases what it holds when
// destroyed, so every exit path gives the analyzer and the library back in
// order. Every call goes to the call log (call_log.h) while it is open.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/visual_plugin.h"
#include "hosting/analyzer_settings.h"
#include "platform/win32.h"

namespace hosting {

// The path list of the host's directories: DT_Plugins and DT_Common, each
// "name=directory" closed by a NUL, the list closed by an empty entry.
// directory is written as the plug-in expects: backslashes, one at the end.
std::string MakePathList(const std::string& directory);
// The folder that holds file, in the form MakePathList takes: ".\" for a
// bare name.
std::string FolderOf(const std::string& file);
// A HostError naming the plug-in file when there is no such file: said
// before anything is looked for beside it.
void RequirePluginFile(const std::string& path);

class PluginLibrary {
 public:
  // Loads the file and finds ZTCreateInstance and SetDLLAccessPath; a file
  // that does not exist, does not load or lacks either export is a
  // HostError naming it.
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

// Holds one reference to an analyzer and releases it when destroyed.
class Analyzer {
 public:
  explicit Analyzer(PluginLibrary& library);
  ~Analyzer();
  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;

  // SetAudioFormat, SetSize, then SetColors and SetUpdateRate when asked.
  void Configure(int channels, int sampleRate, int bitsPerSample, const AnalyzerSettings& settings);
  void SetSize(int32_t width, int32_t height);
  void SetColors(const std::array<uint32_t, 3>& colors);
  // The update period and bytes per update change with it: ask again.
  void SetUpdateRate(const UpdateRate& rate);
  int32_t UpdatePeriodMs();
  int32_t BytesPerUpdate();
  // The update period and bytes per update of the format last configured,
  // held to the bounds of plugin_bounds.h: a HostError saying which answer
  // is refused, so that a plug-in cannot make the host allocate or wait for
  // whatever it asks.
  int32_t CheckedUpdatePeriodMs();
  int32_t CheckedBytesPerUpdate();
  // A result other than S_OK is counted (the callers log each Draw).
  HRESULT Draw(HDC deviceContext, const int16_t* samples, int32_t byteCount);
  int64_t FailedDraws() const { return failedDraws; }
  HRESULT FirstFailedDrawResult() const { return firstFailedDraw; }
  // "" when every Draw succeeded, else the one line that says how many did not.
  std::string FailedDrawsText(int64_t draws) const;
  void Freeze22();
  // Every level back to the floor, as a new analyzer has them.
  void ResetLevels();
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

}  // namespace hosting
