// zthost's side of loading the plug-in: by default the one beside the
// program, given the program's own directory as the folder of its host
// libraries, with the call log of --debug open. The loading and driving
// itself is the hosting core's (hosting/plugin_host.h).
#pragma once

#include <memory>
#include <string>

#include "hosting/plugin_host.h"

namespace zthost {

using hosting::Analyzer;
using hosting::AnalyzerSettings;
using hosting::MakePathList;
using hosting::PluginLibrary;
using hosting::UpdateRate;

// zthost's own directory, with backslashes and a trailing backslash: the
// directory of the host's libraries.
std::string HostDirectory();
// The plug-in beside zthost: ztgraph.dll on Windows, ztgraph.so natively.
std::string DefaultPluginPath();

// What every command shares.
struct PluginOptions {
  std::string pluginPath;  // empty: the plug-in beside zthost
  std::string debugLog;    // empty: no call log
};

// Opens the call log, loads the plug-in and gives it the host's directories.
std::unique_ptr<PluginLibrary> LoadPlugin(const PluginOptions& options);

}  // namespace zthost
