/*
 * Finds the program's own directory, takes the plug-in there unless the options name another, and
 * loads it with that directory as its access path.
 */
#include "zthost/services/plugin_host.h"

#include <vector>

#include "hosting/call_log.h"
#include "zthost/services/host_error.h"

namespace zthost {

std::string HostDirectory() {
  std::vector<char> buffer(1024);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw HostError("cannot find zthost's own directory");
    // A result equal to the buffer's size means the path was cut off, so the buffer doubles, 1024
    // to 2048 and on, until it fits.
    if (n < buffer.size()) break;
    buffer.resize(buffer.size() * 2);
  }
  return hosting::FolderOf(buffer.data());
}

std::string DefaultPluginPath() {
  std::string directory = HostDirectory();
#if defined(_WIN32)
  return directory + "ztgraph.dll";
#else
  for (char& c : directory)
    if (c == '\\') c = '/';
  return directory + "ztgraph.so";
#endif
}

std::unique_ptr<PluginLibrary> LoadPlugin(const PluginOptions& options) {
  // Comes first, so that the log is set up before the library is loaded.
  hosting::OpenCallLog(options.debugLog);
  auto library =
      std::make_unique<PluginLibrary>(options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath);
  library->SetAccessPaths(MakePathList(HostDirectory()));
  return library;
}

}  // namespace zthost
