#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "hosting/call_log.h"
#include "zthost/modules/module_interface.h"
#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

// The directory of the running program, with its slash: the modules are
// found beside it, wherever the package was unpacked, as the plug-in is.
std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

const ProgramServices& TheProgramServices() {
  static const ProgramServices program = {PendingStopSignal, hosting::LogCall, ArmRemovalOnStop,
                                          DisarmRemoval};
  return program;
}

void* OptionalModuleEntry(const char* fileName, const char* entryName, std::string& why) {
  // Never closed: objects made by a module may live until the end, and a
  // failed open is remembered so that its reason is the same each time.
  struct Opened {
    void* entry = nullptr;
    std::string why;
  };
  static std::mutex lock;
  static std::map<std::string, Opened> opened;
  std::lock_guard<std::mutex> hold(lock);
  auto found = opened.find(fileName);
  if (found == opened.end()) {
    Opened result;
    const std::string path = ProgramDirectory() + fileName;
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      result.entry = dlsym(handle, entryName);
      if (result.entry == nullptr) result.why = path + " is not a zthost module";
    } else {
      const char* text = dlerror();
      result.why = text != nullptr ? text : path + ": cannot be loaded";
    }
    found = opened.emplace(fileName, result).first;
  }
  why = found->second.why;
  return found->second.entry;
}

}  // namespace zthost
