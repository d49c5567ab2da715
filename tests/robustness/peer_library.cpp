/*
 * Exports one library-wide recorder: SetDLLAccessPath fills it, the Peer functions read or clear
 * it.
 */
#include "tests/robustness/peer_library.h"

#include "tests/support/path_list_recorder.h"

namespace {

zt_test::PathListRecorder recorder;

}  // namespace

ZT_TEST_EXPORT int32_t ZT_EXPORTCALL SetDLLAccessPath(const char* pathList) {
  recorder.Record(pathList);
  return 0;
}

ZT_TEST_EXPORT int32_t ZT_CDECL PeerCalls() { return recorder.Calls(); }

// Hands out the recorder's own buffer, which the next non-null list overwrites.
ZT_TEST_EXPORT int32_t ZT_CDECL PeerReceived(const char** bytes) { return recorder.Received(bytes); }

ZT_TEST_EXPORT void ZT_CDECL PeerReset() { recorder.Reset(); }
