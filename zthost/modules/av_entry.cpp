// The entry of zthost-av.so.
#include "zthost/modules/module_interface.h"

namespace zthost {
namespace {

const AvModule kTable = {OpenAvFile, MakeAvVideoWriter};

}  // namespace
}  // namespace zthost

extern "C" __attribute__((visibility("default"))) const zthost::AvModule* zthost_av_module(
    int interfaceVersion) {
  return interfaceVersion == zthost::kModuleInterface ? &zthost::kTable : nullptr;
}
