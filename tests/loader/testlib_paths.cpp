// A library that takes the path list as a host library does, recording it.
#include "tests/loader/testlib.h"
#include "tests/support/path_list_recorder.h"

namespace {

zt_test::PathListRecorder recorder;

}  // namespace

ZT_TESTLIB_EXPORT int32_t ZT_EXPORTCALL SetDLLAccessPath(const char* pathList) {
  recorder.Record(pathList);
  return 0;
}

ZT_TESTLIB_EXPORT int32_t ZT_CDECL TestLibCalls() { return recorder.Calls(); }

ZT_TESTLIB_EXPORT int32_t ZT_CDECL TestLibReceived(const char** bytes) { return recorder.Received(bytes); }

ZT_TESTLIB_EXPORT int32_t ZT_CDECL TestLibIdentity() { return ZT_TESTLIB_IDENTITY; }
