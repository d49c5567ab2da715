// The entry of zthost-av.so, and the program's removal of files on a stop
// as the module sees it.
#include "zthost/modules/module_interface.h"
#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

ProgramServices program = {};

const AvModule kTable = {OpenAvFile, MakeAvVideoWriter};

}  // namespace

// The video writer's temporary file (partial_file.cpp) is armed in the
// program's handler, which is the one that runs.
int ArmRemovalOnStop(const char* path) {
  return program.armRemovalOnStop != nullptr ? program.armRemovalOnStop(path) : -1;
}
void DisarmRemoval(int slot) {
  if (program.disarmRemoval != nullptr) program.disarmRemoval(slot);
}

}  // namespace zthost

extern "C" __attribute__((visibility("default"))) const zthost::AvModule* zthost_av_module(
    int interfaceVersion, const zthost::ProgramServices* program) {
  if (interfaceVersion != zthost::kModuleInterface || program == nullptr) return nullptr;
  zthost::program = *program;
  return &zthost::kTable;
}
