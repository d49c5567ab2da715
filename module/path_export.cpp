#include "loader/access_paths.h"
#include "module/entry_points.h"

extern "C" ZT_VISIBLE int32_t ZT_EXPORTCALL SetDLLAccessPath(const char* pathList) {
  return TheAccessPaths()->ParseList(pathList);
}
