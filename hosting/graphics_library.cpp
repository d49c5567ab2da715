/*
 * Opens the graphics library at run time and fills the call table with its three functions. The
 * open handle lasts as long as the object, so a caller must not use those pointers after the
 * object is gone.
 */
#include "hosting/graphics_library.h"

#if !defined(_WIN32)

#include <dlfcn.h>

#include "hosting/host_error.h"

namespace hosting {
namespace {

template <typename Function>
Function Resolve(void* handle, const char* name, const std::string& path) {
  void* address = dlsym(handle, name);
  if (address == nullptr)
    throw HostError(Quoted(path) + " is not the host's graphics library: it has no " + name);
  return reinterpret_cast<Function>(address);
}

}  // namespace

GraphicsLibrary::GraphicsLibrary(const std::string& folder) {
  std::string path = folder;
  // An empty folder ends up as "./", so the name has a slash and dlopen skips its library search.
  if (path.empty()) path = ".";
  if (path.back() != '/') path += '/';
  path += "libqvgu3260.so";
  // Local: its names stay out of the player's way; the plug-in finds it
  // by its soname all the same.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    throw HostError("cannot load the host's graphics library " + Quoted(path) + ": " +
                    (error != nullptr ? error : "the system gave no reason"));
  }
  try {
    calls.create = Resolve<decltype(calls.create)>(handle, "QVCreateSurface", path);
    calls.destroy = Resolve<decltype(calls.destroy)>(handle, "QVDestroySurface", path);
    calls.pixels = Resolve<decltype(calls.pixels)>(handle, "QVSurfacePixels", path);
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so the handle is closed here.
    dlclose(handle);
    throw;
  }
}

GraphicsLibrary::~GraphicsLibrary() { dlclose(handle); }

}  // namespace hosting

#endif
