/*
 * Turns an address inside a loaded module into that module's folder, and picks a plug-in path from
 * the environment or from a list of places under that folder. The systems differ only in how they
 * name the module; both branches end with '/' separators, so one cut serves both.
 */
#include "hosting/plugin_location.h"

#include <cstdlib>

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace hosting {
namespace {

bool Exists(const std::string& path) {
#if defined(_WIN32)
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat status;
  return stat(path.c_str(), &status) == 0;
#endif
}

}  // namespace

std::string ModuleFolder(const void* address) {
  std::string file;
#if defined(_WIN32)
  HMODULE module = nullptr;
  // The unchanged-refcount flag matters: without it each call would add a module reference that
  // nothing here releases.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module))
    return std::string();
  char name[MAX_PATH] = {};
  if (GetModuleFileNameA(module, name, MAX_PATH) == 0) return std::string();
  file = name;
  for (char& c : file)
    if (c == '\\') c = '/';
#else
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
  file = info.dli_fname;
#endif
  const std::string::size_type slash = file.find_last_of('/');
  // "/usr/lib/a.so" gives "/usr/lib/"; a bare "a.so" gives "./", so a relative path can still be
  // appended.
  return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

std::string DefaultPluginPath(const void* address, std::initializer_list<const char*> relativePaths) {
  const char* named = std::getenv(kPluginEnvironmentVariable);
  if (named != nullptr && *named != '\0') return named;
  const std::string folder = ModuleFolder(address);
  for (const char* relative : relativePaths)
    if (Exists(folder + relative)) return folder + relative;
  return relativePaths.size() > 0 ? folder + *relativePaths.begin() : folder;
}

}  // namespace hosting
