// The entry of zthost-sndfile.so.
#include "zthost/modules/module_interface.h"

namespace zthost {
namespace {

const SndfileModule kTable = {OpenSndfileDescriptor};

}  // namespace
}  // namespace zthost

extern "C" __attribute__((visibility("default"))) const zthost::SndfileModule* zthost_sndfile_module(
    int interfaceVersion) {
  // Null refuses a program with another interface version; Sndfile() then reports that the module
  // comes from another build.
  return interfaceVersion == zthost::kModuleInterface ? &zthost::kTable : nullptr;
}
