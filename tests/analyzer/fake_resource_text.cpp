/*
 * Keeps one call record and one preset result in file-level state; a look-up raises the count and
 * overwrites the last arguments, and a reset replaces both.
 */
#include "tests/analyzer/fake_resource_text.h"

#include "module/resource_connection.h"

namespace {

ResourceTextCall lastCall;
int32_t nextResult = 0;

}  // namespace

ResourceTextCall& LastResourceTextCall() { return lastCall; }

void ResetResourceTextCalls(int32_t result) {
  lastCall = ResourceTextCall();
  nextResult = result;
}

int32_t LoadResourceText(uint32_t stringId, char* destination, int32_t size) {
  ++lastCall.calls;
  lastCall.stringId = stringId;
  lastCall.destination = destination;
  lastCall.size = size;
  return nextResult;
}
