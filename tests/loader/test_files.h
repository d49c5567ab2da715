// Where the test's files are, in the form module code takes them (with
// backslashes), and whether a library is loaded in this process.
#pragma once

#include <string>

#include "platform/win32.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace zt_test {

// The test executable's directory, with its trailing backslash. By
// characters: in code page 932 a backslash byte may be a trail byte.
inline std::string ExecutableDirectory() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* end = path;
  for (const char* p = path; *p != '\0'; p = CharNextA(p))
    if (*p == '\\') end = p + 1;
  return std::string(static_cast<const char*>(path), end);
}

// Whether a library, named by the path it was loaded with (full, with
// backslashes, Windows file name), is loaded at all. Asking takes no
// reference that outlives the call.
inline bool IsLibraryLoaded(const std::string& path) {
#if defined(_WIN32)
  return GetModuleHandleA(path.c_str()) != nullptr;
#else
  std::string file = path;
  for (char& c : file)
    if (c == '\\') c = '/';
  if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".dll") == 0)
    file.replace(file.size() - 4, 4, ".so");
  void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
#endif
}

}  // namespace zt_test
