// Builds without a view of their own have no play; --help says so.
#include "zthost/host_error.h"
#include "zthost/output/view.h"

namespace zthost {

std::unique_ptr<View> OpenView(const std::string&) {
  throw HostError("play is not part of this Windows build; use render");
}

}  // namespace zthost
