// The analyzer's two text operations. They belong to the module's resource
// connection, not to the analyzer library: the strings are the module's, and
// this file is built with the module. The destination and size are the
// host's and go through untouched; the result is 0 whether or not a text came.
#include "analyzer/graph_analyzer.h"
#include "module/resource_connection.h"

namespace {

constexpr uint32_t kMenuTextId = 1;     // "&Graph Analyzer"
constexpr uint32_t kDisplayNameId = 2;  // "Graph Analyzer"

}  // namespace

HRESULT ZT_COMCALL GraphAnalyzer::GetDisplayName(char* destination, int32_t size) {
  LoadResourceText(kDisplayNameId, destination, size);
  return S_OK;
}

HRESULT ZT_COMCALL GraphAnalyzer::GetMenuText(char* destination, int32_t size) {
  LoadResourceText(kMenuTextId, destination, size);
  return S_OK;
}
