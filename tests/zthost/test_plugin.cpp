// Stand-ins for broken plug-ins, for the tests of zthost's failure paths:
// ZTCreateInstance fails as when memory runs out, and one variant lacks
// SetDLLAccessPath altogether. Never mistaken for the real plug-in: neither
// makes an analyzer.
#include "host/visual_plugin.h"

#if defined(_WIN32)
#define TEST_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TEST_PLUGIN_EXPORT HRESULT ZT_EXPORTCALL ZTCreateInstance(IVisualPlugin** result) {
  *result = nullptr;
  return E_OUTOFMEMORY;
}

#if !defined(ZTHOST_TEST_NO_PATH_EXPORT)
TEST_PLUGIN_EXPORT int32_t ZT_EXPORTCALL SetDLLAccessPath(const char*) { return 0; }
#endif
